// The operating-system boundary. Everything outside platform/ reaches Windows
// only through Services, whose members come from the list in calls.h; the
// real implementation (win32/, a file per room) and the in-memory fake used by
// the unit tests (tests/fake/fake_services.cpp) are siblings.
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
// A name as the NT calls take it, UTF-16.
using WideText = std::u16string;
// What ReadFolderEntries gives of one entry.
struct FolderEntry {
  std::uint32_t attributes = 0;  // FileAttributes
  std::uint32_t reparseTag = 0;  // EaSize of a reparse point: its tag
  std::uint64_t size = 0;        // EndOfFile
  bool hasFileId = false;        // FileIdBothDirectoryInformation gave FileId
  std::uint64_t fileId = 0;      // the index a handle to it must show
  WideText name;                 // FileName as listed
  // The name as the Report prints it (platform/printed_path.h): the ANSI
  // code page's bytes where it carries a character exactly, <U+XXXX> for
  // every other one, each control character and '<'. For the Report only.
  Text printableName;
};
// What OpenRelative opens.
enum class RelativeOpen {
  Folder,
  FileForReading,
  FileForDeletion,
  AppendToExisting,  // the run's log, there already
  CreateToAppend,    // the run's log, new
  // A file listed as a reparse point that is no link (a deduplicated file):
  // as FileForReading, but without FILE_OPEN_REPARSE_POINT, so that the
  // file system's filter gives its data.
  ReparsedFileForReading,
};
constexpr std::uint32_t kErrorNoMoreFiles = 18;   // ERROR_NO_MORE_FILES
constexpr std::uint32_t kDriveFixed = 3;          // DRIVE_FIXED
constexpr std::uint32_t kDriveUnknown = 0;        // DRIVE_UNKNOWN

struct OsVersion {
  std::uint32_t platformId = 0;    // dwPlatformId
  std::uint32_t majorVersion = 0;  // dwMajorVersion
  std::uint32_t minorVersion = 0;  // dwMinorVersion: 2000 is 5.0, XP 5.1
};
constexpr std::uint32_t kPlatformWin32Windows = 1;  // VER_PLATFORM_WIN32_WINDOWS
constexpr std::uint32_t kPlatformWin32Nt = 2;       // VER_PLATFORM_WIN32_NT

enum class RootKey { LocalMachine, Users };  // HKEY_LOCAL_MACHINE, HKEY_USERS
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
constexpr std::uint32_t kErrorFileExists = 80;                // ERROR_FILE_EXISTS
constexpr std::uint32_t kErrorAccessDenied = 5;               // ERROR_ACCESS_DENIED
constexpr std::uint32_t kErrorInsufficientBuffer = 122;        // ERROR_INSUFFICIENT_BUFFER

constexpr std::uint32_t kMessageBoxOk = 0x00;         // MB_OK: one button, no icon
constexpr std::uint32_t kMessageBoxIconError = 0x10;  // MB_ICONERROR

// What Process32First/Process32Next hand back of a PROCESSENTRY32.
constexpr std::size_t kExeFileSize = 260;  // szExeFile
struct ProcessRecord {
  std::uint32_t processId = 0;    // th32ProcessID
  char exeFile[kExeFileSize] = {};  // szExeFile, NUL-terminated
};

// What Thread32First/Thread32Next hand back of a THREADENTRY32.
struct ThreadRecord {
  std::uint32_t threadId = 0;        // th32ThreadID
  std::uint32_t ownerProcessId = 0;  // th32OwnerProcessID
};

// Holding a process still before it is ended: the right to suspend and
// resume it whole (NtSuspendProcess), or each of its threads.
constexpr std::uint32_t kProcessSuspendResume = 0x0800;  // PROCESS_SUSPEND_RESUME
constexpr std::uint32_t kThreadSuspendResume = 0x0002;   // THREAD_SUSPEND_RESUME
constexpr std::uint32_t kErrorProcNotFound = 127;        // ERROR_PROC_NOT_FOUND: a call missing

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

// The Event Log's registry value types and event types.
constexpr std::uint32_t kRegSz = 1;                // REG_SZ
constexpr std::uint32_t kRegExpandSz = 2;          // REG_EXPAND_SZ
constexpr std::uint32_t kRegDword = 4;             // REG_DWORD
constexpr std::uint32_t kRegLink = 6;              // REG_LINK: a registry link's SymbolicLinkValue
constexpr std::uint32_t kRegOptionNonVolatile = 0x0;  // REG_OPTION_NON_VOLATILE
constexpr std::uint32_t kRegOptionOpenLink = 0x8;     // REG_OPTION_OPEN_LINK (NT family)
// A key's access rights, and the registry views of 64-bit Windows (XP x64
// and later; older systems do not know the bits).
constexpr std::uint32_t kKeyQueryValue = 0x0001;         // KEY_QUERY_VALUE
constexpr std::uint32_t kKeySetValue = 0x0002;           // KEY_SET_VALUE
constexpr std::uint32_t kKeyEnumerateSubKeys = 0x0008;   // KEY_ENUMERATE_SUB_KEYS
constexpr std::uint32_t kKeyWow64_64Key = 0x0100;        // KEY_WOW64_64KEY
constexpr std::uint32_t kKeyWow64_32Key = 0x0200;        // KEY_WOW64_32KEY
constexpr long kErrorNoMoreItems = 259;                  // ERROR_NO_MORE_ITEMS
constexpr std::uint16_t kEventError = 0x1;         // EVENTLOG_ERROR_TYPE
constexpr std::uint16_t kEventWarning = 0x2;       // EVENTLOG_WARNING_TYPE
constexpr std::uint16_t kEventInformation = 0x4;   // EVENTLOG_INFORMATION_TYPE

// ---- Every name of a matched file, read-only ones, every process -----------
constexpr std::uint32_t kAttributeReadOnly = 0x01;  // FILE_ATTRIBUTE_READONLY
constexpr std::uint32_t kAttributeHidden = 0x02;    // FILE_ATTRIBUTE_HIDDEN
constexpr std::uint32_t kAttributeSystem = 0x04;    // FILE_ATTRIBUTE_SYSTEM
// Vista and later: enough to name a process another user or a protected
// process owns; older systems refuse the unknown right.
constexpr std::uint32_t kProcessQueryLimited = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION

// An injected failure (tests/support/faults.h) leaves this as the last error.
constexpr std::uint32_t kErrorInjected = 1117;  // ERROR_IO_DEVICE

// One member per call of calls.h, where each is described.
class Services {
 public:
  virtual ~Services() = default;

#define SWEEP_CALL(room, name, result, parameters, arguments, failure, lastError) \
  virtual result name parameters = 0;
#define SWEEP_CALL_UNCOUNTED(room, name, result, parameters, arguments) virtual result name parameters = 0;
#include "platform/calls.h"
};

}  // namespace platform
