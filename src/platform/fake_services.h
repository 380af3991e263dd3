// An in-memory Windows for the unit tests: files (FakeFileSystem), environment,
// registry, processes and the message box, with the failure of any single
// call on demand and an audit of every handle handed out.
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
#include "platform/fake_file_system.h"
#include "platform/services.h"

namespace platform {

// One entry per Services member, named like it: for failing every call of a
// kind, and for the log. The names come from this one list (fake_services.cpp
// checks at compile time that each is a member of Services).
#define SWEEP_FAKE_CALLS(X)                                                             \
  X(OpenFileForReading) X(GetFileSize)      \
  X(ReadMappedBytes) X(UnmapView) X(CloseHandle) X(DeleteFile) X(ExpandEnvironmentStrings) \
  X(RegOpenKey) X(RegQueryValue) X(RegCloseKey)                                         \
  X(EnumProcesses) X(OpenProcess) X(GetModuleFileNameEx) X(CreateProcessSnapshot)        \
  X(Process32First) X(Process32Next) X(TerminateProcess) X(Sleep) X(MessageBox)           \
  X(GetFileIdentity) X(OpenFileForDeletion) X(SetDeleteDisposition) X(GetCommandLine)     \
  X(GetStandardOutput) X(WriteFile)                                                     \
  X(QueryFullProcessImageName) X(GetSystemWindowsDirectory) X(GetWindowsDirectory)       \
  X(SetPosixDeleteDisposition) X(GetFileAttributes)                                      \
  X(OpenFileForAppending) X(GetFileType) X(GetFileInformationByHandle)                   \
  X(GetFinalPathNameByHandle) X(GetFullPathName) X(GetLongPathName) X(SetFilePointerToEnd) \
  X(GetLastError) X(GetSystemTime) X(GetComputerName) X(GetProcessWindowStation)          \
  X(GetUserObjectInformation) X(GetLogicalDriveStrings) X(GetDriveType)                 \
  X(GetVolumeInformation) X(FindFirstFile) X(FindNextFile) X(FindClose) X(OpenFolder)       \
  X(GetFileIndex) X(ReadFolder)                                                            \
  X(ReadFile)                                                                              \
  X(GetSystemInfo) X(CreateFileMapping) X(MapViewOfFile) X(CreateThread)                   \
  X(SetThreadPriority) X(WaitForSingleObject) X(CreateProgressWindow)                      \
  X(SetProgressWindowTexts) X(PeekProgressMessages) X(DestroyProgressWindow)                \
  X(GetWorkAreaLines) X(ShowReportWindow) X(GetProcessAffinityMask)                      \
  /* every name of a matched file, read-only ones, every process */                     \
  X(GetFullFileSize) X(SetFileAttributesThroughHandle) X(SetFileAttributes) X(ListFileNames) \
  X(EnableDebugPrivilege)

enum class Call {
#define SWEEP_CALL_ENUMERATOR(name) name,
  SWEEP_FAKE_CALLS(SWEEP_CALL_ENUMERATOR)
#undef SWEEP_CALL_ENUMERATOR
};
#define SWEEP_CALL_COUNT(name) +1
constexpr int kCallKinds = 0 SWEEP_FAKE_CALLS(SWEEP_CALL_COUNT);
#undef SWEEP_CALL_COUNT
const char* CallName(Call call);

// Errors the fake reports through GetLastError.
constexpr std::uint32_t kErrorSharingViolation = 32;
constexpr std::uint32_t kErrorFileExists = 80;
constexpr std::uint32_t kErrorDiskFull = 112;
constexpr std::uint32_t kErrorInjected = 1117;  // ERROR_IO_DEVICE: an injected failure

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
  // Its security gives access to another user and SYSTEM only: the full
  // rights need SeDebugPrivilege, the limited query (Vista and later) does not.
  bool otherUser = false;
  // A protected process: only the limited query, whatever the privilege.
  bool protectedProcess = false;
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

class FakeServices : public Services {
 public:
  FakeServices();
  ~FakeServices() override;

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
  bool fileNamesListable = true;  // FindFirstFileNameW exists (Vista and later)
  bool debugPrivilegeHeld = true;  // the token has SeDebugPrivilege (an administrator's)
  bool debugPrivilegeEnabled = false;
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

  // --- Faults --------------------------------------------------------------
  // The n-th call (counting from 1, over all kinds) returns its failure value.
  void FailNthCall(std::size_t n) { failNth_ = n; }
  void FailEveryCall(Call call) { failKinds_.insert(call); }
  // The n-th call throws std::bad_alloc, as exhausted memory would.
  void ThrowOnNthCall(std::size_t n) { throwNth_ = n; }

  // --- Other programs at work ---------------------------------------------
  // Runs action once, just before the next call of that kind: another
  // program changing the system at that moment.
  void BeforeNextCall(Call call, std::function<void()> action) {
    pending_.push_back({call, std::move(action)});
  }
  std::size_t callCount() const { return calls_; }
  std::size_t failuresInjected() const { return failuresInjected_; }

  // --- What happened -------------------------------------------------------
  std::vector<ShownBox> boxes;
  std::vector<ShownBox> reportWindows;     // ShowReportWindow: text and title
  std::vector<Text> progressWindowTitles;  // one per progress window created
  std::vector<ProgressShown> progress;     // in the order told
  bool progressWindowOpen = false;
  std::string outputWritten;  // every byte written to standard output, in order
  std::vector<std::string> outputWrites;  // each WriteFile to standard output, as taken
  std::vector<std::string> log;  // one line per call: "Name argument"

  // Handles, views and keys still held.
  std::size_t liveHandles() const { return live_.size(); }
  // Releases of something not held, released twice, or not the most recent
  // one still held.
  std::vector<std::string> handleErrors() const;
  std::size_t handlesObtained() const { return obtained_; }

  // --- Services --------------------------------------------------------------
  OsVersion Version() override { return version; }
  Handle OpenFileForReading(const Text& name) override;
  bool GetFileIdentity(Handle file, FileIdentity& identity) override;
  bool GetFileSize(Handle file, std::uint32_t& size) override;
  bool ReadMappedBytes(const unsigned char* view, std::uint32_t size,
                       const std::function<void()>& read) override;
  bool UnmapView(const unsigned char* view) override;
  bool CloseHandle(Handle handle) override;
  bool DeleteFile(const Text& path) override;
  Handle OpenFileForDeletion(const Text& path) override;
  bool SetDeleteDisposition(Handle file) override;
  std::uint32_t ExpandEnvironmentStrings(const Text& source, char* buffer,
                                         std::uint32_t size) override;
  long RegOpenKey(RootKey root, const Text& subkey, Handle& key) override;
  long RegQueryValue(Handle key, const Text& name, unsigned char* buffer,
                     std::uint32_t& size) override;
  long RegCloseKey(Handle key) override;
  bool EnumProcesses(std::uint32_t* ids, std::uint32_t bytes,
                     std::uint32_t& bytesReturned) override;
  Handle OpenProcess(std::uint32_t access, std::uint32_t processId) override;
  std::uint32_t GetModuleFileNameEx(Handle process, char* buffer, std::uint32_t size) override;
  Handle CreateProcessSnapshot() override;
  bool Process32First(Handle snapshot, ProcessRecord& record) override;
  bool Process32Next(Handle snapshot, ProcessRecord& record) override;
  bool TerminateProcess(Handle process, std::uint32_t exitCode) override;
  void Sleep(std::uint32_t milliseconds) override;
  int MessageBox(const Text& text, const Text& title, std::uint32_t style) override;
  const char* GetCommandLine() override;
  Handle GetStandardOutput() override;
  bool WriteFile(Handle file, const char* bytes, std::uint32_t size,
                 std::uint32_t& written) override;
  bool QueryFullProcessImageName(Handle process, char* buffer, std::uint32_t& size) override;
  std::uint32_t GetSystemWindowsDirectory(char* buffer, std::uint32_t size) override;
  std::uint32_t GetWindowsDirectory(char* buffer, std::uint32_t size) override;
  bool SetPosixDeleteDisposition(Handle file) override;
  std::uint32_t GetFileAttributes(const Text& path, std::uint32_t& lastError) override;
  Handle OpenFileForAppending(const Text& path, bool create) override;
  std::uint32_t GetFileType(Handle file) override;
  bool GetFileInformationByHandle(Handle file, FileInformation& information) override;
  std::uint32_t GetFinalPathNameByHandle(Handle file, char* buffer, std::uint32_t size) override;
  std::uint32_t GetFullPathName(const Text& path, char* buffer, std::uint32_t size) override;
  std::uint32_t GetLongPathName(const Text& path, char* buffer, std::uint32_t size) override;
  bool SetFilePointerToEnd(Handle file) override;
  std::uint32_t GetLastError() override;
  void GetSystemTime(SystemTime& time) override;
  bool GetComputerName(char* buffer, std::uint32_t& size) override;
  Handle GetProcessWindowStation() override;
  bool GetUserObjectInformation(Handle object, std::uint32_t& flags) override;
  std::uint32_t GetLogicalDriveStrings(std::uint32_t size, char* buffer) override;
  std::uint32_t GetDriveType(const Text& root) override;
  bool GetVolumeInformation(const Text& root, std::uint32_t& serial) override;
  Handle FindFirstFile(const Text& pattern, FindData& data, std::uint32_t& error) override;
  bool FindNextFile(Handle find, FindData& data, std::uint32_t& error) override;
  bool FindClose(Handle find) override;
  Handle OpenFolder(const Text& path) override;
  bool GetFileIndex(Handle file, std::uint64_t& index) override;
  bool ReadFolder(Handle folder, bool restart, std::vector<FindData>& entries, std::uint32_t& error) override;
  bool ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t& read) override;
  // Safe to share between threads: each call holds the fake's lock, except
  // while ReadMappedBytes runs its reader and while a thread is waited for.
  bool GetSystemInfo(SystemInfo& info) override;
  Handle CreateFileMapping(Handle file, std::uint64_t size) override;
  const unsigned char* MapViewOfFile(Handle mapping, std::uint64_t offset,
                                     std::uint32_t length) override;
  Handle CreateThread(ThreadStart start, void* argument) override;  // a real thread
  bool SetThreadPriority(Handle thread, int priority) override;
  std::uint32_t WaitForSingleObject(Handle handle, std::uint32_t milliseconds) override;
  Handle CreateProgressWindow(const Text& title) override;
  bool SetProgressWindowTexts(Handle window, const Text& folder, const Text& counts,
                              std::uint32_t position) override;
  bool PeekProgressMessages(Handle window) override;
  bool DestroyProgressWindow(Handle window) override;
  std::uint32_t GetWorkAreaLines() override;
  int ShowReportWindow(const Text& text, const Text& title) override;
  bool GetProcessAffinityMask(std::uint32_t& processMask) override;
  // ---- Every name of a matched file, read-only ones, every process -------
  bool GetFullFileSize(Handle file, std::uint64_t& size) override;
  bool SetFileAttributesThroughHandle(Handle file, std::uint32_t attributes) override;
  bool SetFileAttributes(const Text& path, std::uint32_t attributes) override;
  bool ListFileNames(const Text& path, std::vector<Text>& names) override;
  bool EnableDebugPrivilege() override;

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
    Text name;                             // File: the name (key) it was opened by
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
  // Counts and logs a call; true when it must fail.
  bool Enter(Call call, const std::string& argument);
  Handle Obtain(Held held);
  Held* Lookup(Handle handle, Kind kind);
  bool Release(Handle handle, Kind kind, const char* what);
  Text Resolve(const Text& path) const { return fs.Resolve(path); }
  FakeFile* FileById(std::uint32_t id, Text* key = nullptr) { return fs.FileById(id, key); }
  // The file a name leads to, as CreateFileA follows it; nullptr when none.
  FakeFile* Reach(const Text& name, FakeFileSystem::Reached& reached);
  void RunPendingActions(Call call);
  // Whether a running process's image is the file with that identity.
  bool ImageInUse(std::uint32_t fileId) const;
  // The file a handle opened for deletion reaches, if it may be deleted.
  FakeFile* DeletableThrough(Handle file, Text& key);
  // The running process a handle was opened for, if it may be queried.
  // The running process a handle with the needed rights was opened for.
  FakeProcess* QueriedThrough(Handle process, std::uint32_t needed);
  // Whether a file, mapping or view of ours that which() accepts reaches the file.
  bool HeldHere(std::uint32_t fileId, bool (*which)(const Held&)) const;
  // Sets what the file's attributes say of read-only, hidden and system.
  static bool SetAttributesOf(FakeFile& file, std::uint32_t attributes);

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
  // File ids with a delete disposition set, and the name it deletes.
  std::map<std::uint32_t, Text> deletePending_;

  std::size_t calls_ = 0;
  std::size_t failNth_ = 0;
  std::size_t throwNth_ = 0;
  std::size_t failuresInjected_ = 0;
  std::set<Call> failKinds_;
  std::uint32_t lastError_ = 0;  // what a failed call left, for the calls that report it
  std::vector<std::pair<Call, std::function<void()>>> pending_;
  std::uint32_t nextFileId_ = 1;
};

}  // namespace platform
