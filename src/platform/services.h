// The operating-system boundary. Everything outside platform/ reaches Windows
// only through Services; the real implementation (win32_services.cpp) and the
// in-memory fake used by the unit tests (fake_services.cpp) are siblings.
// Each member mirrors one Win32 call (named in its comment) and keeps its
// failure value, so the callers' handling of every failure can be tested.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// An 8-bit string in the system's ANSI code page; lengths are in bytes.
using Text = std::string;

// An opaque handle of any kind (file, mapping, process, snapshot, key).
using Handle = std::uintptr_t;
constexpr Handle kNoHandle = 0;
constexpr Handle kInvalidHandle = static_cast<Handle>(-1);  // INVALID_HANDLE_VALUE

// Which file a handle reaches, whatever path led there: the volume's serial
// number and the file's index on it (GetFileInformationByHandle).
struct FileIdentity {
  bool known = false;  // false until a GetFileIdentity call filled it
  std::uint32_t volumeSerial = 0;
  std::uint32_t indexHigh = 0;
  std::uint32_t indexLow = 0;
};
// A file that could not be identified is the same as no other.
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.volumeSerial == b.volumeSerial && a.indexHigh == b.indexHigh &&
         a.indexLow == b.indexLow;
}

// What GetFileInformationByHandle says of an open file besides its identity.
struct FileInformation {
  std::uint32_t attributes = 0;     // dwFileAttributes
  std::uint32_t numberOfLinks = 0;  // nNumberOfLinks: its names (hard links)
};
constexpr std::uint32_t kAttributeDevice = 0x40;         // FILE_ATTRIBUTE_DEVICE
constexpr std::uint32_t kFileTypeUnknown = 0;                // FILE_TYPE_UNKNOWN
constexpr std::uint32_t kFileTypeDisk = 1;                   // FILE_TYPE_DISK

// The fields of a SYSTEMTIME the log uses (UTC).
struct SystemTime {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
};

constexpr std::uint32_t kWindowStationVisible = 0x0001;  // WSF_VISIBLE
// What FindFirstFileA/FindNextFileA hand back of a WIN32_FIND_DATAA.
constexpr std::size_t kFindNameSize = 260;       // cFileName
constexpr std::size_t kAlternateNameSize = 14;   // cAlternateFileName
struct FindData {
  std::uint32_t attributes = 0;  // dwFileAttributes
  std::uint32_t sizeHigh = 0;    // nFileSizeHigh
  std::uint32_t sizeLow = 0;     // nFileSizeLow
  std::uint32_t reserved0 = 0;   // dwReserved0: the reparse tag of a reparse point
  char fileName[kFindNameSize] = {};            // NUL-terminated
  char alternateFileName[kAlternateNameSize] = {};  // the 8.3 name, empty when there is none
};
constexpr std::uint32_t kAttributeDirectory = 0x10;          // FILE_ATTRIBUTE_DIRECTORY
constexpr std::uint32_t kAttributeReparsePoint = 0x400;      // FILE_ATTRIBUTE_REPARSE_POINT
constexpr std::uint32_t kAttributeOffline = 0x1000;          // FILE_ATTRIBUTE_OFFLINE
constexpr std::uint32_t kAttributeRecallOnOpen = 0x40000;    // FILE_ATTRIBUTE_RECALL_ON_OPEN
constexpr std::uint32_t kAttributeRecallOnDataAccess = 0x400000;  // FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS
constexpr std::uint32_t kReparseTagSymlink = 0xA000000C;     // IO_REPARSE_TAG_SYMLINK
constexpr std::uint32_t kReparseTagMountPoint = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT
constexpr std::uint32_t kReparseTagNameSurrogate = 0x20000000;  // IsReparseTagNameSurrogate
constexpr std::uint32_t kErrorNoMoreFiles = 18;   // ERROR_NO_MORE_FILES
constexpr std::uint32_t kDriveFixed = 3;          // DRIVE_FIXED
constexpr std::uint32_t kDriveUnknown = 0;        // DRIVE_UNKNOWN

struct OsVersion {
  std::uint32_t platformId = 0;    // dwPlatformId
  std::uint32_t majorVersion = 0;  // dwMajorVersion
};
constexpr std::uint32_t kPlatformWin32Windows = 1;  // VER_PLATFORM_WIN32_WINDOWS
constexpr std::uint32_t kPlatformWin32Nt = 2;       // VER_PLATFORM_WIN32_NT

enum class RootKey { LocalMachine };  // HKEY_LOCAL_MACHINE
constexpr long kErrorSuccess = 0;     // ERROR_SUCCESS
constexpr long kErrorMoreData = 234;  // ERROR_MORE_DATA

constexpr std::uint32_t kProcessTerminate = 0x0001;     // PROCESS_TERMINATE
constexpr std::uint32_t kProcessQueryAndRead = 0x0410;  // PROCESS_QUERY_INFORMATION | PROCESS_VM_READ
// What termination asks for: the right to end the process and to read its
// image name through the same handle.
constexpr std::uint32_t kProcessTerminateAndQuery = kProcessTerminate | kProcessQueryAndRead;

constexpr std::uint32_t kInvalidFileAttributes = 0xFFFFFFFF;  // INVALID_FILE_ATTRIBUTES
constexpr std::uint32_t kErrorFileNotFound = 2;               // ERROR_FILE_NOT_FOUND
constexpr std::uint32_t kErrorPathNotFound = 3;               // ERROR_PATH_NOT_FOUND
constexpr std::uint32_t kErrorAccessDenied = 5;               // ERROR_ACCESS_DENIED

constexpr std::uint32_t kMessageBoxOk = 0x00;         // MB_OK: one button, no icon
constexpr std::uint32_t kMessageBoxIconError = 0x10;  // MB_ICONERROR

// What Process32First/Process32Next hand back of a PROCESSENTRY32.
constexpr std::size_t kExeFileSize = 260;  // szExeFile
struct ProcessRecord {
  std::uint32_t processId = 0;    // th32ProcessID
  char exeFile[kExeFileSize] = {};  // szExeFile, NUL-terminated
};

// What GetSystemInfo tells of the machine.
struct SystemInfo {
  std::uint32_t allocationGranularity = 0;  // dwAllocationGranularity: view offsets are multiples
  std::uint32_t numberOfProcessors = 0;     // dwNumberOfProcessors
};

// A thread's start routine (LPTHREAD_START_ROUTINE without the result).
using ThreadStart = void (*)(void* argument);
constexpr int kThreadPriorityBelowNormal = -1;  // THREAD_PRIORITY_BELOW_NORMAL
constexpr std::uint32_t kInfinite = 0xFFFFFFFF;     // INFINITE
constexpr std::uint32_t kWaitObject0 = 0;           // WAIT_OBJECT_0
constexpr std::uint32_t kWaitTimeout = 258;         // WAIT_TIMEOUT
constexpr std::uint32_t kWaitFailed = 0xFFFFFFFF;   // WAIT_FAILED

constexpr std::uint32_t kProgressRange = 1000;  // the progress bar's full length

// ---- Every name of a matched file, read-only ones, every process -----------
constexpr std::uint32_t kAttributeReadOnly = 0x01;  // FILE_ATTRIBUTE_READONLY
constexpr std::uint32_t kAttributeHidden = 0x02;    // FILE_ATTRIBUTE_HIDDEN
constexpr std::uint32_t kAttributeSystem = 0x04;    // FILE_ATTRIBUTE_SYSTEM
// Vista and later: enough to name a process another user or a protected
// process owns; older systems refuse the unknown right.
constexpr std::uint32_t kProcessQueryLimited = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION

class Services {
 public:
  virtual ~Services() = default;

  // GetVersionExA, read once when the services are created; both 0 if it failed.
  virtual OsVersion Version() = 0;

  // CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, no
  // security, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN),
  // on the NT family with FILE_SHARE_DELETE too (95/98/ME refuse it), so that
  // another handle with DELETE access cannot keep a file from being read.
  // kInvalidHandle on failure.
  virtual Handle OpenFileForReading(const Text& name) = 0;
  // GetFileInformationByHandle: which file the handle reaches (known set).
  // False on failure, identity then unchanged.
  virtual bool GetFileIdentity(Handle file, FileIdentity& identity) = 0;
  // GetFileSize: the size; false when the call failed or the file is 4 GiB or
  // more (it could not be mapped whole in a 32-bit address space).
  virtual bool GetFileSize(Handle file, std::uint32_t& size) = 0;
  // (A file's mapping and its views: CreateFileMapping and MapViewOfFile,
  // below; a view of the whole mapping has offset and length 0.)
  //
  // Runs read(), which reads bytes of the view's first size bytes. Returns
  // false when a read fault at an address inside them (a fault of the
  // storage behind the view) interrupted it; any other fault or exception
  // is passed on. A fault leaves read() by a jump that runs no destructors,
  // so read() may create nothing that has one and must leave what it works
  // on usable at every step (a hash fed from the view, a copy into memory
  // it was given).
  virtual bool ReadMappedBytes(const unsigned char* view, std::uint32_t size,
                               const std::function<void()>& read) = 0;
  // UnmapViewOfFile.
  virtual bool UnmapView(const unsigned char* view) = 0;
  // CloseHandle, for files, mappings, processes and snapshots.
  virtual bool CloseHandle(Handle handle) = 0;
  // DeleteFileA.
  virtual bool DeleteFile(const Text& path) = 0;
  // CreateFileA(path, DELETE | GENERIC_READ | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ |
  // FILE_SHARE_WRITE | FILE_SHARE_DELETE, no security, OPEN_EXISTING,
  // FILE_ATTRIBUTE_NORMAL), NT family only: the handle that checks, reads
  // again, clears a read-only attribute and deletes. kInvalidHandle on failure.
  virtual Handle OpenFileForDeletion(const Text& path) = 0;
  // NtSetInformationFile(file, FileDispositionInformation, {TRUE}), bound from
  // ntdll at first use: the file the handle reaches is deleted when the handle
  // is closed. False when refused (read-only, a running image) or unavailable.
  virtual bool SetDeleteDisposition(Handle file) = 0;

  // ExpandEnvironmentStringsA(source, buffer, size): the size the expansion
  // needs, in bytes with its NUL (larger than size when it did not fit); 0 on failure.
  virtual std::uint32_t ExpandEnvironmentStrings(const Text& source, char* buffer,
                                                 std::uint32_t size) = 0;

  // RegOpenKeyA; on success key receives the opened key.
  virtual long RegOpenKey(RootKey root, const Text& subkey, Handle& key) = 0;
  // RegQueryValueExA(key, name, no reserved, type not asked, buffer, &size).
  virtual long RegQueryValue(Handle key, const Text& name, unsigned char* buffer,
                             std::uint32_t& size) = 0;
  // RegCloseKey.
  virtual long RegCloseKey(Handle key) = 0;

  // EnumProcesses from PSAPI.dll, which is loaded by its full path in the
  // system folder at first use (and again while it cannot be loaded): false
  // when the call failed or PSAPI is missing.
  virtual bool EnumProcesses(std::uint32_t* ids, std::uint32_t bytes,
                             std::uint32_t& bytesReturned) = 0;
  // OpenProcess(access, not inheritable, id). kNoHandle on failure.
  virtual Handle OpenProcess(std::uint32_t access, std::uint32_t processId) = 0;
  // GetModuleFileNameExA(process, no module, buffer, size): characters
  // copied, 0 on failure (also when PSAPI is missing).
  virtual std::uint32_t GetModuleFileNameEx(Handle process, char* buffer,
                                            std::uint32_t size) = 0;
  // CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0), bound from kernel32 at
  // first use: kInvalidHandle on failure, kNoHandle when ToolHelp32 is missing.
  virtual Handle CreateProcessSnapshot() = 0;
  // Process32First / Process32Next with dwSize 296: false when no record came.
  virtual bool Process32First(Handle snapshot, ProcessRecord& record) = 0;
  virtual bool Process32Next(Handle snapshot, ProcessRecord& record) = 0;
  // TerminateProcess.
  virtual bool TerminateProcess(Handle process, std::uint32_t exitCode) = 0;

  // Sleep.
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  // MessageBoxA(no owner, text, title, style); returns when dismissed.
  virtual int MessageBox(const Text& text, const Text& title, std::uint32_t style) = 0;

  // GetCommandLineA: the process's own copy of its command line, the
  // program's name first, valid for the whole run. Windows never fails it;
  // nullptr is its failure value here, read as a line without arguments.
  virtual const char* GetCommandLine() = 0;
  // GetStdHandle(STD_OUTPUT_HANDLE): kNoHandle when the program was given
  // none (a GUI program started without redirection), kInvalidHandle on
  // failure. The handle belongs to the process, not to its caller: never closed.
  virtual Handle GetStandardOutput() = 0;
  // WriteFile(file, bytes, size, &written, not overlapped); written receives
  // the bytes written, which may be fewer than size.
  virtual bool WriteFile(Handle file, const char* bytes, std::uint32_t size,
                         std::uint32_t& written) = 0;

  // --- Acting only on what was checked ------------------------------------
  // QueryFullProcessImageNameA(process, 0, buffer, &size), bound from
  // kernel32 at first use (Vista and later; it reads suspended processes and,
  // from WOW64, 64-bit ones): size is the buffer's size in, the characters
  // copied out. False on failure, also when the call is missing.
  virtual bool QueryFullProcessImageName(Handle process, char* buffer, std::uint32_t& size) = 0;
  // GetSystemWindowsDirectoryA, bound from kernel32 at first use (2000 and
  // later, and NT 4.0 Terminal Server): the characters copied, 0 on failure,
  // also when the call is missing.
  virtual std::uint32_t GetSystemWindowsDirectory(char* buffer, std::uint32_t size) = 0;
  // GetWindowsDirectoryA: the characters copied, 0 on failure.
  virtual std::uint32_t GetWindowsDirectory(char* buffer, std::uint32_t size) = 0;
  // NtSetInformationFile(file, FileDispositionInformationEx, {FILE_DISPOSITION_DELETE
  // | FILE_DISPOSITION_POSIX_SEMANTICS}), bound from ntdll at first use
  // (Windows 10 1709 and later): the name goes at once, whatever other
  // handles are open. False when refused or unavailable.
  virtual bool SetPosixDeleteDisposition(Handle file) = 0;
  // GetFileAttributesA(path): kInvalidFileAttributes on failure, lastError
  // then receiving GetLastError (a file whose deletion is pending gives
  // ERROR_ACCESS_DENIED, one that is gone ERROR_FILE_NOT_FOUND).
  virtual std::uint32_t GetFileAttributes(const Text& path, std::uint32_t& lastError) = 0;
  // ---- The run's log and the desktop it may show a box on ----------------
  // CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, no security,
  // create ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, plus
  // FILE_FLAG_OPEN_REPARSE_POINT on the NT family, so a link is opened as
  // itself and never followed). kInvalidHandle on failure.
  virtual Handle OpenFileForAppending(const Text& path, bool create) = 0;
  // GetFileType: kFileTypeUnknown on failure.
  virtual std::uint32_t GetFileType(Handle file) = 0;
  // GetFileInformationByHandle: attributes and link count. False on failure.
  virtual bool GetFileInformationByHandle(Handle file, FileInformation& information) = 0;
  // GetFinalPathNameByHandleA(file, buffer, size, VOLUME_NAME_DOS), bound from
  // kernel32 at first use (Vista and later): the length copied, larger than
  // size when it did not fit, 0 on failure or where the call is missing.
  virtual std::uint32_t GetFinalPathNameByHandle(Handle file, char* buffer, std::uint32_t size) = 0;
  // GetFullPathNameA(path, size, buffer, no file part): as GetFinalPathNameByHandle.
  virtual std::uint32_t GetFullPathName(const Text& path, char* buffer, std::uint32_t size) = 0;
  // GetLongPathNameA, bound from kernel32 at first use (NT 4.0 lacks it): as
  // GetFinalPathNameByHandle.
  virtual std::uint32_t GetLongPathName(const Text& path, char* buffer, std::uint32_t size) = 0;
  // SetFilePointer(file, 0, no high part, FILE_END): false on failure.
  virtual bool SetFilePointerToEnd(Handle file) = 0;
  // GetLastError: the calling thread's last error, right after a failed call.
  virtual std::uint32_t GetLastError() = 0;
  // GetSystemTime: now, in UTC. Windows never fails it.
  virtual void GetSystemTime(SystemTime& time) = 0;
  // GetComputerNameA(buffer, &size): size receives the length without its
  // NUL. False on failure.
  virtual bool GetComputerName(char* buffer, std::uint32_t& size) = 0;
  // GetProcessWindowStation, bound from user32 at first use (95/98/ME lack
  // it): kNoHandle on failure or where it is missing. Never closed.
  virtual Handle GetProcessWindowStation() = 0;
  // GetUserObjectInformationA(object, UOI_FLAGS, USEROBJECTFLAGS): its
  // dwFlags. Bound as GetProcessWindowStation; false on failure.
  virtual bool GetUserObjectInformation(Handle object, std::uint32_t& flags) = 0;

  // ---- Drives and folders, for the full scan --------------------------------
  // GetLogicalDriveStringsA(size, buffer): the length of the list of drive
  // roots ("C:\", NUL, "D:\", NUL, ..., NUL) without its last NUL; larger
  // than size when it did not fit (nothing copied then); 0 on failure.
  virtual std::uint32_t GetLogicalDriveStrings(std::uint32_t size, char* buffer) = 0;
  // GetDriveTypeA(root): DRIVE_FIXED and the others; DRIVE_UNKNOWN on failure.
  virtual std::uint32_t GetDriveType(const Text& root) = 0;
  // GetVolumeInformationA(root, no name, no file system, serial only).
  // False on failure, serial then unchanged.
  virtual bool GetVolumeInformation(const Text& root, std::uint32_t& serial) = 0;
  // FindFirstFileA(pattern, data): kInvalidHandle on failure, and error then
  // receives GetLastError() (ERROR_FILE_NOT_FOUND when nothing matched).
  virtual Handle FindFirstFile(const Text& pattern, FindData& data, std::uint32_t& error) = 0;
  // FindNextFileA: false when no entry came, and error then receives
  // GetLastError() (ERROR_NO_MORE_FILES at the end of the listing).
  virtual bool FindNextFile(Handle find, FindData& data, std::uint32_t& error) = 0;
  // FindClose, for what FindFirstFile handed out.
  virtual bool FindClose(Handle find) = 0;
  // CreateFileA(path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE |
  // FILE_SHARE_DELETE, no security, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS):
  // a folder, for its identity and its listing (NT family). kInvalidHandle
  // on failure.
  virtual Handle OpenFolder(const Text& path) = 0;
  // NtQueryDirectoryFile(folder, FileBothDirectoryInformation, restart),
  // bound from ntdll at first use: the next entries of a folder OpenFolder
  // opened (restart: from the first), as FindFirstFileA and FindNextFileA
  // give them for "FOLDER\*", except that a name the code page does not
  // carry unchanged comes as "?" (not a look-alike by best fit). False when
  // none came, error then ERROR_NO_MORE_FILES at the end, ERROR_FILE_NOT_FOUND
  // when the folder lists nothing at all (a drive's empty root), else the
  // Windows error; and on 95/98/ME, which have no such call.
  virtual bool ReadFolder(Handle folder, bool restart, std::vector<FindData>& entries,
                          std::uint32_t& error) = 0;
  // NtQueryInformationFile(file, FileInternalInformation), bound from ntdll
  // at first use: the file's index on its volume (GetFileIdentity's index)
  // without the volume's serial, which GetFileInformationByHandle asks the
  // volume for (under Wine a round trip to its mount manager). False on
  // failure, and on 95/98/ME, which have no such call; index then unchanged.
  virtual bool GetFileIndex(Handle file, std::uint64_t& index) = 0;
  // ReadFile(file, buffer, size, &read, not overlapped); read receives the
  // bytes read, fewer than size at the end of the file.
  virtual bool ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t& read) = 0;
  // ---- The full scan at speed: bounded views, digest threads ---------------

  // GetSystemInfo. Windows never fails it; false is its failure value here,
  // and info is then left unchanged.
  virtual bool GetSystemInfo(SystemInfo& info) = 0;
  // CreateFileMappingA(file, no security, PAGE_READONLY, size's high word,
  // size's low word, no name): a mapping of the file's first size bytes, 0
  // for all of them. It fails when the file is shorter than size. kNoHandle
  // on failure.
  virtual Handle CreateFileMapping(Handle file, std::uint64_t size) = 0;
  // MapViewOfFile(mapping, FILE_MAP_READ, offset's high word, offset's low
  // word, length): offset is a multiple of the allocation granularity and the
  // view lies within the mapping; length 0 maps it to its end. nullptr on
  // failure; released with UnmapView.
  virtual const unsigned char* MapViewOfFile(Handle mapping, std::uint64_t offset,
                                             std::uint32_t length) = 0;
  // CreateThread(no security, default stack, start, argument, 0, &id): a
  // thread running start(argument). kNoHandle on failure; closed with
  // CloseHandle once it has ended.
  virtual Handle CreateThread(ThreadStart start, void* argument) = 0;
  // SetThreadPriority(thread, priority).
  virtual bool SetThreadPriority(Handle thread, int priority) = 0;
  // WaitForSingleObject(handle, milliseconds): kWaitObject0 when it is
  // signalled (a thread: it has ended), kWaitTimeout, or kWaitFailed.
  virtual std::uint32_t WaitForSingleObject(Handle handle, std::uint32_t milliseconds) = 0;
  // GetProcessAffinityMask(current process), bound from kernel32 at first
  // use: the processors this process may run on, one bit each. False on
  // failure or where the call is missing (Windows 95/98/ME).
  virtual bool GetProcessAffinityMask(std::uint32_t& processMask) = 0;

  // ---- The full scan's windows: progress with Cancel, a long Report --------

  // CreateDialogIndirectParamA of the progress window, shown at once: the
  // title, a line for the folder being walked, a line of counts, a bar and
  // a Cancel button. kNoHandle on failure (the scan then goes on without it).
  virtual Handle CreateProgressWindow(const Text& title) = 0;
  // SetDlgItemTextA of its two lines, and the bar at position of
  // kProgressRange. False on failure.
  virtual bool SetProgressWindowTexts(Handle window, const Text& folder, const Text& counts,
                                      std::uint32_t position) = 0;
  // PeekMessageA, IsDialogMessageA and DispatchMessageA of every message
  // waiting for the thread's windows: true once Cancel (or Esc, or the
  // window's close box) was pressed in this window.
  virtual bool PeekProgressMessages(Handle window) = 0;
  // DestroyWindow.
  virtual bool DestroyProgressWindow(Handle window) = 0;
  // SystemParametersInfoA(SPI_GETWORKAREA) and the message font of
  // SPI_GETNONCLIENTMETRICS: how many lines of a message box fit the
  // screen's work area. 0 on failure.
  virtual std::uint32_t GetWorkAreaLines() = 0;
  // DialogBoxIndirectParamA of a resizable window with the title, text in a
  // scrolling read-only box (selectable, for copying) and OK; returns when
  // dismissed: 1 (IDOK), or 0 when it could not be shown.
  virtual int ShowReportWindow(const Text& text, const Text& title) = 0;

  // ---- Every name of a matched file, read-only ones, every process ---------
  // (the calls added together for "removed." meaning the file is gone)

  // GetFileSize(file, &high): the whole size of the open file, 4 GiB and
  // more too, as the handle sees it now (a folder's entry may be stale).
  // False on failure (INVALID_FILE_SIZE with an error), size then unchanged.
  virtual bool GetFullFileSize(Handle file, std::uint64_t& size) = 0;
  // NtSetInformationFile(file, FileBasicInformation, {times 0 (unchanged),
  // attributes}), bound from ntdll at first use: sets the attributes of the
  // file a handle of OpenFileForDeletion reaches (only those Windows lets be
  // set; none left is sent as FILE_ATTRIBUTE_NORMAL). False when refused or
  // unavailable (95/98/ME).
  virtual bool SetFileAttributesThroughHandle(Handle file, std::uint32_t attributes) = 0;
  // SetFileAttributesA(path, attributes), as above: 95/98/ME's way, which
  // have no handles to set them through. False on failure.
  virtual bool SetFileAttributes(const Text& path, std::uint32_t attributes) = 0;
  // FindFirstFileNameW, FindNextFileNameW and FindClose, bound from kernel32
  // at first use (Vista and later): every name (hard link) of the file at
  // path, a full path on its drive ("C:\..."), in the ANSI code page. False
  // when the calls are missing or fail, when path is not on a drive letter,
  // and when a name does not survive the code page unchanged (it could not
  // be opened by it); names then undefined.
  virtual bool ListFileNames(const Text& path, std::vector<Text>& names) = 0;
  // OpenProcessToken(this process, TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY),
  // LookupPrivilegeValueA("SeDebugPrivilege"), AdjustTokenPrivileges and
  // CloseHandle, bound from advapi32 at first use (NT 3.1 and later): lets
  // an administrator open the processes of other users. False when any of
  // them fails, the privilege is not the token's (ERROR_NOT_ALL_ASSIGNED),
  // or the calls are missing (95/98/ME).
  virtual bool EnableDebugPrivilege() = 0;
};

}  // namespace platform
