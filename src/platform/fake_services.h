// An in-memory Windows for the unit tests: files (FakeFileSystem), environment,
// registry, processes and the message box, with an audit of every handle
// handed out (FakeWindows); and FakeServices, that Windows under the one
// fault layer (tests/support/faults.h), as the unit tests use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/call_names.h"
#include "platform/fake_file_system.h"
#include "platform/services.h"
#include "faults.h"

namespace platform {

// Errors the fake reports through GetLastError.
constexpr std::uint32_t kErrorSharingViolation = 32;
constexpr std::uint32_t kErrorFileExists = 80;
constexpr std::uint32_t kErrorDiskFull = 112;

struct FakeProcess {
  std::uint32_t id = 0;
  Text imagePath;            // the image's Win32 path, as QueryFullProcessImageNameA reports it
  // What GetModuleFileNameExA reports when it is not imagePath: NT 4.0 to 7
  // name some system images in native forms (\SystemRoot\System32\smss.exe,
  // \??\C:\WINDOWS\system32\winlogon.exe).
  Text moduleFileName;
  Text exeFile;              // what ToolHelp32 reports; imagePath when empty
  bool openable = true;      // OpenProcess succeeds
  bool nameReadable = true;  // its image name can be read at all
  // Started suspended, or a 64-bit process seen from WOW64: GetModuleFileNameExA
  // fails, QueryFullProcessImageNameA does not.
  bool suspended = false;
  bool terminable = true;    // TerminateProcess succeeds
  bool running = true;
};

// The standard output the fake hands out: odd, so never one of its own handles.
constexpr Handle kFakeStandardOutput = 0x7;
constexpr Handle kFakeWindowStation = 0xB;

// What the progress window was told, one entry per SetProgressWindowTexts.
struct ProgressShown {
  Text folder;
  Text counts;
  std::uint32_t position = 0;
};

struct ShownBox {
  Text text;
  Text title;
  std::uint32_t style = 0;
};

class FakeWindows : public Services {
 public:
  FakeWindows();
  ~FakeWindows() override;

  // --- The system under test -------------------------------------------
  OsVersion version{kPlatformWin32Nt, 5};
  FakeFileSystem fs;  // drives, folders and files; relative names resolve in it
  bool psapiLoadable = true;
  bool toolhelpPresent = true;
  bool snapshotFails = false;
  // Calls that older Windows lack: QueryFullProcessImageNameA (Vista),
  // GetSystemWindowsDirectoryA (2000), POSIX deletion (10 1709).
  bool queryFullProcessImageNamePresent = false;
  bool systemWindowsDirectoryPresent = true;
  bool posixDeleteSupported = false;
  Text windowsDirectory = "C:\\WINDOWS";  // what both Windows-folder calls report

  // WINDIR=C:\WINDOWS, ProgramFiles=C:\Program Files and the registry's
  // ProgramFilesDir, as on an English Windows XP.
  void InstallTypicalSystem();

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

  void SetEnv(const Text& name, const Text& value);
  void RemoveEnv(const Text& name);
  void SetRegistryString(const Text& subkey, const Text& name, const Text& value);
  void SetRegistryBytes(const Text& subkey, const Text& name, const std::string& bytes);
  void RemoveRegistryValue(const Text& subkey, const Text& name);

  // A folder: opening it as a file for writing is refused (error 5).
  void AddFolder(const Text& path);

  // The reference stays valid for the fake's life.
  FakeProcess& AddProcess(std::uint32_t id, const Text& imagePath);
  FakeProcess* FindProcess(std::uint32_t id);

  // What GetSystemInfo reports: a single processor by default, so that a run
  // stays on one thread unless a test asks for more.
  SystemInfo systemInfo{65536, 1};
  std::uint32_t processAffinityMask = 0xFFFFFFFF;  // GetProcessAffinityMask
  // A handle obtained in one scope may be queued and released later, after
  // handles obtained before it (an executable the walk opened, digested at
  // the end of the scan by the walk's own thread): such a release is not
  // an order error. Off: each thread releases in reverse order.
  bool handlesMayBeQueued = false;
  // How many entries a ReadFolder call gives at most.
  std::size_t folderEntriesPerRead = 5;
  // Lines of a message box that fit the screen's work area (GetWorkAreaLines).
  std::uint32_t workAreaLines = 40;
  // Cancel is pressed: PeekProgressMessages says so from its next call on
  // (set it at any point with BeforeNextCall).
  bool cancelPressed = false;

  // --- How the program was started -----------------------------------------
  Text commandLine = "\"C:\\Tools\\smartkiller-sweep.exe\"";  // no arguments
  // Sets commandLine to the program's name followed by arguments.
  void SetArguments(const Text& arguments);
  // kNoHandle: started without one, as a GUI program is unless redirected.
  Handle standardOutput = kFakeStandardOutput;
  std::uint32_t largestWrite = 0;  // when not 0, one WriteFile takes at most this many bytes
  int writesTakingNothing = 0;     // the next this many WriteFile calls succeed and write no byte
  // The window station the program runs in: visible, as on a user's desktop.
  bool windowStationPresent = true;  // false: the NT calls missing, as on 95/98/ME
  std::uint32_t windowStationFlags = kWindowStationVisible;
  bool finalPathPresent = true;      // GetFinalPathNameByHandleA exists (Vista and later)
  SystemTime systemTime{2026, 12, 24, 6, 52, 50};
  Text computerName = "PC01";

  // --- What happened -------------------------------------------------------
  std::vector<ShownBox> boxes;
  std::vector<ShownBox> reportWindows;     // ShowReportWindow: text and title
  std::vector<Text> progressWindowTitles;  // one per progress window created
  std::vector<ProgressShown> progress;     // in the order told
  bool progressWindowOpen = false;
  std::string outputWritten;  // every byte written to standard output, in order
  std::vector<std::string> outputWrites;  // each WriteFile to standard output, as taken
  // One line per call that reached the fake, "Name argument" (a call the
  // fault layer failed does not, unless it is a release).
  std::vector<std::string> log;

  // Handles, views and keys still held.
  std::size_t liveHandles() const { return live_.size(); }
  // Releases of something not held, released twice, or not the most recent
  // one still held.
  std::vector<std::string> handleErrors() const;
  std::size_t handlesObtained() const { return obtained_; }

  // --- Services --------------------------------------------------------------
  // Safe to share between threads: each call holds the fake's lock, except
  // while ReadMappedBytes runs its reader and while a thread is waited for
  // (CreateThread starts a real thread).
  OsVersion Version() override { return version; }
#define SWEEP_CALL(name, result, parameters, arguments, failure, lastError) result name parameters override;
#include "platform/calls.h"

 private:
  enum class Kind { File, Mapping, View, Process, Snapshot, Key, Find, Thread, Window };
  class FakeThread;
  struct Held {
    Kind kind;
    Text file;                             // Key: its name; File: a folder's key
    std::uint32_t fileId = 0;              // File, Mapping, View: the file itself
    std::uint32_t volumeSerial = 0;        // File: the volume it is on
    std::size_t position = 0;              // File: where ReadFile goes on, or the next write goes
    bool deleteOnClose = false;            // File
    std::uint32_t processId = 0;           // Process
    std::uint32_t access = 0;              // Process; File: DELETE when opened for it
    std::shared_ptr<std::string> bytes;    // Mapping, View: the mapped contents
    std::vector<ProcessRecord> records;    // Snapshot
    bool writable = false;                 // File: opened for appending
    std::size_t next = 0;                  // Snapshot, Find, File: a folder's next entry
    std::vector<FindData> entries;         // Find; File: a folder's, once read
    std::shared_ptr<FakeThread> thread;    // Thread
    std::thread::id owner;                 // the thread that obtained it
  };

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
  // Logs a call.
  void Record(Call call, const std::string& argument);
  Handle Obtain(Held held);
  Held* Lookup(Handle handle, Kind kind);
  bool Release(Handle handle, Kind kind, const char* what);
  Text Resolve(const Text& path) const { return fs.Resolve(path); }
  FakeFile* FileById(std::uint32_t id, Text* key = nullptr) { return fs.FileById(id, key); }
  // The file a name leads to, as CreateFileA follows it; nullptr when none.
  FakeFile* Reach(const Text& name, FakeFileSystem::Reached& reached);
  bool ImageInUse(const Text& key) const;
  // The file a handle opened for deletion reaches, if it may be deleted.
  FakeFile* DeletableThrough(Handle file, Text& key);
  // The running process a handle was opened for, if it may be queried.
  FakeProcess* QueriedThrough(Handle process);
  // Whether a file, mapping or view of ours that which() accepts reaches the file.
  bool HeldHere(std::uint32_t fileId, bool (*which)(const Held&)) const;

  std::map<Text, Text> env_;                    // by upper-case name
  std::map<Text, std::map<Text, std::string>> registry_;  // upper-case key, name
  // A deque, so the reference AddProcess returns stays valid when more are added.
  std::deque<FakeProcess> processes_;
  std::map<std::uint32_t, std::size_t> processIndex_;  // id -> latest in processes_

  FakeLock lock_;
  std::map<Handle, Held> live_;
  std::vector<Handle> order_;  // handles in the order obtained, still held (per thread)
  std::vector<std::string> handleErrors_;
  // Releases out of order if the later handle still held (the key) is
  // released by its owner, or never.
  std::multimap<Handle, std::string> outOfOrder_;
  std::size_t obtained_ = 0;
  Handle nextHandle_ = 0x100;
  std::map<const unsigned char*, Handle> views_;  // view address -> its handle
  std::set<std::uint32_t> deletePending_;  // file ids with a delete disposition set

  std::uint32_t lastError_ = 0;  // what a failed call left, for the calls that report it
  std::uint32_t nextFileId_ = 1;
};


// The fake Windows under the fault layer: what a test hands the program. The
// faults, the calls counted and the actions of other programs belong to the
// layer; what the program did to the system, to the Windows beneath.
class FakeServices : public FakeWindows {
 public:
  FakeServices() : beneath_(*this), faults_(std::make_unique<sweep_test::Faults>(beneath_)) {}
  FakeServices(const FakeServices&) = delete;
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
#define SWEEP_CALL(name, result, parameters, arguments, failure, lastError) \
  result name parameters override { return faults_->name arguments; }
#include "platform/calls.h"

 private:
  // The fake's own answer to each call, beneath the layer.
  class Beneath : public Services {
   public:
    explicit Beneath(FakeWindows& fake) : fake_(fake) {}
    OsVersion Version() override { return fake_.FakeWindows::Version(); }
#define SWEEP_CALL(name, result, parameters, arguments, failure, lastError) \
  result name parameters override { return fake_.FakeWindows::name arguments; }
#include "platform/calls.h"

   private:
    FakeWindows& fake_;
  };

  Beneath beneath_;
  std::unique_ptr<sweep_test::Faults> faults_;
};

}  // namespace platform
