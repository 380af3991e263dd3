// An in-memory Windows for the unit tests: files (FakeFileSystem), environment,
// registry, processes, the message box and the Event Log, with an audit of every handle
// handed out (FakeWindows); and FakeServices, that Windows under the one
// fault layer (tests/support/faults.h), as the unit tests use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ascii_text.h"
#include "call_names.h"
#include "fake/fake_desktop.h"
#include "fake/fake_event_log.h"
#include "fake/fake_file_system.h"
#include "fake/fake_handles.h"
#include "fake/fake_processes.h"
#include "fake/fake_registry.h"
#include "platform/services.h"
#include "faults.h"

namespace platform {

// Errors the fake reports through GetLastError.
constexpr std::uint32_t kErrorSharingViolation = 32;
constexpr std::uint32_t kErrorDiskFull = 112;

// Composes the parts into one Services: processes, registry, desktop and
// Event Log are rooms of their own (fake_processes.h, fake_registry.h,
// fake_desktop.h, fake_event_log.h),
// the files are the file system's (fake_file_system.h), and all share one
// table of handles and one call log (fake_handles.h). Files, folders and
// views are answered in fake_files.cpp, the system itself (version, time,
// threads) here.
class FakeWindows : public Services,
                    public virtual FakeHandles,
                    public virtual FakeCallLog,
                    public FakeProcesses,
                    public FakeRegistry,
                    public FakeDesktop,
                    public FakeEventLog {
 public:
  FakeWindows();
  ~FakeWindows() override;

  // --- The system under test -------------------------------------------
  OsVersion version{kPlatformWin32Nt, 5, 1};  // XP
  FakeFileSystem fs;  // drives, folders and files; relative names resolve in it
  // Calls that older Windows lack: GetSystemWindowsDirectoryA (2000),
  // POSIX deletion (10 1709); QueryFullProcessImageNameW is the processes'.
  bool systemWindowsDirectoryPresent = true;
  bool posixDeleteSupported = false;
  bool fileNamesListable = true;  // FindFirstFileNameW exists (Vista and later)
  Text windowsDirectory = "C:\\WINDOWS";  // what both Windows-folder calls report

  // The file system's own, for short.
  FakeFile& AddFile(const Text& path, std::string contents) {
    return fs.AddFile(path, std::move(contents));
  }
  FakeFile* FindFile(const Text& path) { return fs.FindFile(path); }
  bool HasFile(const Text& path) { return FindFile(path) != nullptr; }
  FakeFile& AddSecondName(const Text& path, const Text& secondName) {
    return fs.AddSecondName(path, secondName);
  }
  void MoveFile(const Text& from, const Text& to) { fs.MoveFile(from, to); }
  void MoveFolder(const Text& from, const Text& to) { fs.MoveFolder(from, to); }

  // Another program that held the file at path open (its flags in
  // FakeFile) closes its handle: a deletion pending on the file takes it
  // now, unless a handle of ours still holds it.
  void OtherProgramLetGo(const Text& path);
  // That program, holding the file with DELETE access, clears the delete
  // disposition set through another handle (FileDispositionInformation
  // FALSE through its own): the file stays when the last handle closes.
  // False when no such program holds it or no deletion is pending.
  bool TakeBackDeletion(const Text& path);

  // A folder: opening it as a file for writing is refused (error 5).
  void AddFolder(const Text& path);

  // What GetSystemInfo reports: a single processor by default, so that a run
  // stays on one thread unless a test asks for more.
  SystemInfo systemInfo{65536, 1};
  std::uint32_t processAffinityMask = 0xFFFFFFFF;  // GetProcessAffinityMask
  // How many entries a ReadFolderEntries call gives at most.
  std::size_t folderEntriesPerRead = 5;

  // --- How the program was started -----------------------------------------
  Text commandLine = "\"C:\\Tools\\smartkiller-sweep.exe\"";  // no arguments
  // Sets commandLine to the program's name followed by arguments.
  void SetArguments(const Text& arguments);
  bool finalPathPresent = true;      // GetFinalPathNameByHandleA exists (Vista and later)
  SystemTime systemTime{2026, 12, 24, 6, 52, 50};
  Text computerName = "PC01";

  // --- Services --------------------------------------------------------------
  // Safe to share between threads: each call holds the fake's lock, except
  // while ReadMappedBytes runs its reader and while a thread is waited for
  // (CreateThread starts a real thread).
  OsVersion Version() override { return version; }
#define SWEEP_CALL(room, name, result, parameters, arguments, failure, lastError) result name parameters override;
#include "platform/calls.h"

  // A 32-bit program on 64-bit Windows: paths under the Windows folder's
  // System32 reach SysWOW64 unless the redirection is off (one switch for
  // every thread: the digest threads go by handles only).
  void SetWow64() { fs.redirectSystem32 = wow64_ = registryViews = true; }
  bool wow64ProcessPresent = true;  // IsWow64Process exists (XP SP2 and later)

 protected:
  // Waits for the threads never closed: they end before the fake goes.
  void JoinThreads();

 private:
  // A lock that a copy or an assignment of the fake does not take along.
  struct FakeLock {
    std::recursive_mutex mutex;
    FakeLock() = default;
    FakeLock(const FakeLock&) {}
    FakeLock& operator=(const FakeLock&) { return *this; }
  };
  std::unique_lock<std::recursive_mutex> Lock() {
    return std::unique_lock<std::recursive_mutex>(lock_.mutex);
  }

  // WriteFile to a file opened for appending.
  bool WriteToFile(Handle file, const char* bytes, std::uint32_t size, std::uint32_t& written);
  bool Release(Handle handle, Kind kind, const char* what);
  // OpenRelative of the run's log: as OpenFileForAppending, by the name in that folder.
  Handle OpenRelativeToAppend(const Text& folderKey, const WideText& name, bool create, std::uint32_t& error);
  Text Resolve(const Text& path) const { return fs.Resolve(path); }
  FakeFile* FileById(std::uint32_t id, Text* key = nullptr);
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

  FakeLock lock_;
  std::map<const unsigned char*, Handle> views_;  // view address -> its handle
  // File ids with a delete disposition set, and the name it deletes.
  std::map<std::uint32_t, Text> deletePending_;
  // Files whose last name went while handles were open, by id, as those handles see them.
  std::map<std::uint32_t, FakeFile> unlinked_;

  std::uint32_t nextFileId_ = 1;
  bool wow64_ = false;  // SetWow64
};

// The fake Windows under the fault layer: what a test hands the program. The
// faults, the calls counted and the actions of other programs belong to the
// layer; what the program did to the system, to the Windows beneath.
class FakeServices : public FakeWindows {
 public:
  FakeServices() : beneath_(*this), faults_(std::make_unique<sweep_test::Faults>(beneath_)) {}
  FakeServices(const FakeServices&) = delete;
  // Threads still running call through the layer: they end first.
  ~FakeServices() override { JoinThreads(); }
  // Takes the other's Windows along, under a fault layer of its own with no
  // fault set.
  FakeServices& operator=(const FakeServices& other) {
    FakeWindows::operator=(other);
    faults_ = std::make_unique<sweep_test::Faults>(beneath_);
    return *this;
  }

  // The n-th call (counting from 1, over all kinds) returns its failure value.
  void FailNthCall(std::size_t n) { faults_->FailNthCall(n); }
  void FailEveryCall(Call call) { faults_->FailEveryCall(call); }
  // The n-th call throws std::bad_alloc, as exhausted memory would.
  void ThrowOnNthCall(std::size_t n) { faults_->ThrowOnNthCall(n); }
  // Runs action once, just before the next call of that kind: another
  // program changing the system at that moment.
  void BeforeNextCall(Call call, std::function<void()> action) {
    faults_->BeforeNextCall(call, std::move(action));
  }
  std::size_t callCount() const { return faults_->calls(); }
  // The name of every call, failed ones too, in order.
  const std::vector<const char*>& callNames() const { return faults_->log(); }
  std::size_t failuresInjected() const { return faults_->failuresInjected(); }

  OsVersion Version() override { return faults_->Version(); }
#define SWEEP_CALL(room, name, result, parameters, arguments, failure, lastError) \
  result name parameters override { return faults_->name arguments; }
#include "platform/calls.h"

 private:
  // The fake's own answer to each call, beneath the layer.
  class Beneath : public Services {
   public:
    explicit Beneath(FakeWindows& fake) : fake_(fake) {}
    OsVersion Version() override { return fake_.FakeWindows::Version(); }
#define SWEEP_CALL(room, name, result, parameters, arguments, failure, lastError) \
  result name parameters override { return fake_.FakeWindows::name arguments; }
#include "platform/calls.h"

   private:
    FakeWindows& fake_;
  };

  Beneath beneath_;
  std::unique_ptr<sweep_test::Faults> faults_;
};

}  // namespace platform
