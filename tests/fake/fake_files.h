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

  // --- Its calls (calls.h) ---------------------------------------------------
  Handle OpenFileForReading(const Text& name);
  bool GetFileIdentity(Handle file, FileIdentity& identity);
  bool GetFileSize(Handle file, std::uint32_t& size);
  bool GetFileInformationByHandle(Handle file, FileInformation& information);
  bool GetFileIndex(Handle file, std::uint64_t& index);
  std::uint32_t GetFileType(Handle file);
  bool ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t& read);
  Handle CreateFileMapping(Handle file, std::uint64_t size);
  const unsigned char* MapViewOfFile(Handle mapping, std::uint64_t offset, std::uint32_t length);
  // The fake's lock is given up while read() runs.
  bool ReadMappedBytes(const unsigned char* view, std::uint32_t size, const std::function<void()>& read);
  bool UnmapView(const unsigned char* view);
  bool DeleteFile(const Text& path);
  Handle OpenFileForDeletion(const Text& path);
  bool SetDeleteDisposition(Handle file);
  bool SetPosixDeleteDisposition(Handle file);
  std::uint32_t GetFileAttributes(const Text& path, std::uint32_t& lastError);
  Handle OpenFileForAppending(const Text& path, bool create);
  // The fake's code page, Latin-1, as FakeNarrowCharacter reads it.
  bool ToWideName(const Text& text, WideText& wide);
  bool SetFilePointerToEnd(Handle file);
  std::uint32_t GetFinalPathNameByHandle(Handle file, char* buffer, std::uint32_t size);
  std::uint32_t GetFullPathName(const Text& path, char* buffer, std::uint32_t size);
  std::uint32_t GetLongPathName(const Text& path, char* buffer, std::uint32_t size);
  bool GetFullFileSize(Handle file, std::uint64_t& size);
  bool SetFileAttributesThroughHandle(Handle file, std::uint32_t attributes);
  bool SetFileAttributes(const Text& path, std::uint32_t attributes);
  bool ListFileNames(const Text& path, std::vector<Text>& names);
  bool GetVolumePathName(const Text& path, Text& mountPath);
  std::uint32_t GetLogicalDriveStrings(std::uint32_t size, char* buffer);
  std::uint32_t GetDriveType(const Text& root);
  bool GetVolumeInformation(const Text& root, std::uint32_t& serial);
  Handle FindFirstFile(const Text& pattern, FindData& data, std::uint32_t& error);
  bool FindNextFile(Handle find, FindData& data, std::uint32_t& error);
  bool FindClose(Handle find);
  Handle OpenFolder(const Text& path);
  bool ReadFolderEntries(Handle folder, bool restart, std::vector<FolderEntry>& entries, std::uint32_t& error,
                         bool oneEntry);
  Handle OpenRelative(Handle folder, const WideText& name, RelativeOpen kind, std::uint32_t& error);
  bool GetFileAttributeTag(Handle file, std::uint32_t& attributes, std::uint32_t& tag);

  // --- For the other rooms ---------------------------------------------------
  // Gives a handle up (CloseHandle, a view, a listing); a file's last handle
  // carries out its delete disposition.
  bool Release(Handle handle, Kind kind, const char* what);
  // WriteFile to a file opened for appending.
  bool WriteToFile(Handle file, const char* bytes, std::uint32_t size, std::uint32_t& written);

 private:
  // OpenRelative of the run's log: as OpenFileForAppending, by the name in that folder.
  Handle OpenRelativeToAppend(const Text& folderKey, const WideText& name, bool create, std::uint32_t& error);
  Text Resolve(const Text& path) const { return system_->fs.Resolve(path); }
  FakeFile* FileById(std::uint32_t id, Text* key = nullptr) { return system_->fs.FileById(id, key); }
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
  // Sets what the file's attributes say of read-only, hidden and system.
  static bool SetAttributesOf(FakeFile& file, std::uint32_t attributes);

  Bound<FakeProcesses> processes_;
  std::map<const unsigned char*, Handle> views_;  // view address -> its handle
  // File ids with a delete disposition set, and the name it deletes.
  std::map<std::uint32_t, Text> deletePending_;
};

}  // namespace platform
