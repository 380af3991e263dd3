// The fake's files and folders: opening, reading, identities, attributes,
// deletion, relative opens, mappings and views, listings and the names of a
// file, over the system's file system (FakeSystem::fs, fake_file_system.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "fake/fake_processes.h"
#include "fake/fake_room.h"

namespace platform {

// Errors the fake reports through GetLastError.
constexpr std::uint32_t kErrorSharingViolation = 32;
constexpr std::uint32_t kErrorDiskFull = 112;

class FakeFiles : public FakeRoom {
 public:
  // A file a running process's image is cannot be deleted: processes knows which.
  FakeFiles(FakeHandles& handles, FakeCallLog& calls, FakeSystem& system, FakeProcesses& processes)
      : FakeRoom(handles, calls, system), processes_(processes) {}

  // --- Its calls: the rows of calls.h that name its rooms ----------------
#define SWEEP_FAKE_Files(declaration) declaration
#define SWEEP_FAKE_Folders(declaration) declaration
#include "fake/fake_room_calls.h"

  // --- For the other rooms ---------------------------------------------------
  // Gives a handle up (CloseHandle, a view, a listing); a file's last handle
  // carries out its delete disposition.
  bool Release(Handle handle, Kind kind, const char* what);
  // WriteFile to a file opened for appending.
  bool WriteToFile(Handle file, const char* bytes, std::uint32_t size, std::uint32_t& written);

  // For the tests (FakeWindows::OtherProgramLetGo, TakeBackDeletion).
  void OtherProgramLetGo(const Text& path);
  bool TakeBackDeletion(const Text& path);

 private:
  // OpenRelative of the run's log: as OpenFileForAppending, by the name in that folder.
  Handle OpenRelativeToAppend(const Text& folderKey, const WideText& name, bool create, std::uint32_t& error);
  Text Resolve(const Text& path) const { return system_->fs.Resolve(path); }
  FakeFile* FileById(std::uint32_t id, Text* key = nullptr);
  FakeFile* FindFile(const Text& path) { return system_->fs.FindFile(path); }
  bool HasFile(const Text& path) { return FindFile(path) != nullptr; }
  FakeFile& AddFile(const Text& path, std::string contents) { return system_->fs.AddFile(path, std::move(contents)); }
  bool ImageInUse(std::uint32_t fileId) const { return processes_->ImageInUse(system_->fs, fileId); }
  // The file a name leads to, as CreateFileA follows it; nullptr when none.
  FakeFile* Reach(const Text& name, FakeFileSystem::Reached& reached);
  // The file a handle opened for deletion reaches, if it may be deleted.
  FakeFile* DeletableThrough(Handle file, Text& key);
  // Whether a file, mapping or view of ours that which() accepts reaches the file.
  bool HeldHere(std::uint32_t fileId, bool (*which)(const Held&)) const;
  // Windows' sharing rule, both ways: a new open of the file (or folder)
  // with access and share is let in only when every handle open to it,
  // here or in another program (FakeFile's holders), shares what the new
  // one asks for, and the new one shares what each of them has.
  bool SharingLetsIn(std::uint32_t fileId, const FakeFile* file, std::uint32_t access, std::uint32_t share) const;
  // A delete disposition set through key on the file; its deletion once nothing holds it.
  void MarkDeletePending(FakeFile& file, const Text& key);
  void DeleteIfUnheld(std::uint32_t fileId);
  // Sets what the file's attributes say of read-only, hidden and system.
  static bool SetAttributesOf(FakeFile& file, std::uint32_t attributes);

  Bound<FakeProcesses> processes_;
  std::map<const unsigned char*, Handle> views_;  // view address -> its handle
  // File ids with a delete disposition set, and the name it deletes.
  std::map<std::uint32_t, Text> deletePending_;
  // Files whose last name went while handles were open, by id, as those handles see them.
  std::map<std::uint32_t, FakeFile> unlinked_;
};

}  // namespace platform
