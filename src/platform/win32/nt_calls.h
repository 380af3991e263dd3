// The calls that not every Windows from 95 and NT 3.1 on has, looked up at
// run time so the program still loads where they are missing (none of them is
// in the import table), and the ntdll structures they are passed.
#pragma once

#include "platform/listing_buffer.h"
#include "platform/services.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstddef>
#include <vector>

namespace platform {

// `name` in `module`; null when the module lacks it.
template <typename Function>
Function FindCall(HMODULE module, const char* name) {
  // Through void (*)() so GCC accepts the change of function type.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// ---- ntdll, as it has them from NT 3.1 on ---------------------------------

struct IoStatusBlock {
  LONG status;
  ULONG_PTR information;
};
constexpr LONG kStatusSuccess = 0;

// NtSetInformationFile's dispositions.
struct FileDispositionInformation {
  BOOLEAN deleteFile;
};
constexpr ULONG kFileDispositionInformation = 13;
// Windows 10 1709 on; older systems answer STATUS_INVALID_INFO_CLASS.
struct FileDispositionInformationEx {
  ULONG flags;
};
constexpr ULONG kFileDispositionInformationEx = 64;
constexpr ULONG kFileDispositionDelete = 0x1;
constexpr ULONG kFileDispositionPosixSemantics = 0x2;

// NtSetInformationFile's FileBasicInformation: times of 0 leave them as
// they are.
struct FileBasicInformation {
  LARGE_INTEGER creationTime;
  LARGE_INTEGER lastAccessTime;
  LARGE_INTEGER lastWriteTime;
  LARGE_INTEGER changeTime;
  ULONG fileAttributes;
};
constexpr ULONG kFileBasicInformation = 4;

// NtQueryInformationFile's file index.
struct FileInternalInformation {
  LARGE_INTEGER indexNumber;
};
constexpr ULONG kFileInternalInformation = 6;

// NtQueryDirectoryFile's FileBothDirectoryInformation, as FindFirstFile
// reads it (before XP, and where file ids are refused); read by
// platform/listing_buffer.h, at the offsets held here.
constexpr ULONG kFileBothDirectoryInformation = static_cast<ULONG>(ListingClass::WithoutFileIds);
struct FileBothDirectoryInformation {
  ULONG nextEntryOffset;
  ULONG fileIndex;
  LARGE_INTEGER creationTime;
  LARGE_INTEGER lastAccessTime;
  LARGE_INTEGER lastWriteTime;
  LARGE_INTEGER changeTime;
  LARGE_INTEGER endOfFile;
  LARGE_INTEGER allocationSize;
  ULONG fileAttributes;
  ULONG fileNameLength;  // in bytes
  ULONG eaSize;          // a reparse point's tag
  CCHAR shortNameLength;  // in bytes
  WCHAR shortName[12];
  WCHAR fileName[1];
};
static_assert(offsetof(FileBothDirectoryInformation, fileName) == ListingNameOffset(ListingClass::WithoutFileIds),
              "the layout ntdll writes");
static_assert(offsetof(FileBothDirectoryInformation, nextEntryOffset) == kListingNextEntryOffset &&
                  offsetof(FileBothDirectoryInformation, endOfFile) == kListingEndOfFileOffset &&
                  offsetof(FileBothDirectoryInformation, fileAttributes) == kListingAttributesOffset &&
                  offsetof(FileBothDirectoryInformation, fileNameLength) == kListingNameLengthOffset &&
                  offsetof(FileBothDirectoryInformation, eaSize) == kListingEaSizeOffset,
              "the offsets the listing is read at");


using SetInformationFileFunction = LONG(NTAPI*)(HANDLE file, IoStatusBlock* status, void* information,
                                                ULONG length, ULONG informationClass);
// NtQueryInformationFile takes the same arguments.
using QueryInformationFileFunction = SetInformationFileFunction;
using QueryDirectoryFileFunction = LONG(NTAPI*)(HANDLE folder, HANDLE event, void* apc, void* apcContext,
                                                IoStatusBlock* status, void* information, ULONG length,
                                                ULONG informationClass, BOOLEAN singleEntry,
                                                void* fileName, BOOLEAN restart);
using StatusToErrorFunction = ULONG(NTAPI*)(LONG status);
// NtQueryInformationProcess's ProcessBasicInformation and, on 64-bit
// Windows, ProcessWow64Information (the 32-bit PEB of a 32-bit process, 0
// for a 64-bit one); ImageBaseAddress lies at 8 in a 32-bit PEB.
struct ProcessBasicInformation {
  LONG exitStatus;
  void* pebBaseAddress;
  ULONG_PTR affinityMask;
  LONG basePriority;
  ULONG_PTR uniqueProcessId;
  ULONG_PTR inheritedFromUniqueProcessId;
};
constexpr ULONG kProcessBasicInformation = 0;
constexpr ULONG kProcessWow64Information = 26;
constexpr ULONG kPebImageBaseOffset = 8;
using QueryInformationProcessFunction = LONG(NTAPI*)(HANDLE process, ULONG informationClass, void* information,
                                                     ULONG length, ULONG* returned);
// A counted UTF-16 string, as the ntdll calls take names.
struct CountedName {
  USHORT length;         // in bytes
  USHORT maximumLength;  // in bytes
  PWSTR buffer;
};
using UpcaseStringFunction = LONG(NTAPI*)(CountedName* upper, const CountedName* name, BOOLEAN allocate);

// ntdll is in every NT process from its start, so nothing is searched for;
// 95/98/ME have none of these and leave them null.
struct NtdllCalls {
  void Bind();  // once; later calls do nothing

  bool bound = false;
  SetInformationFileFunction setInformationFile = nullptr;
  QueryInformationFileFunction queryInformationFile = nullptr;
  QueryDirectoryFileFunction queryDirectoryFile = nullptr;
  StatusToErrorFunction statusToError = nullptr;
  UpcaseStringFunction upcaseString = nullptr;
  QueryInformationProcessFunction queryInformationProcess = nullptr;
};

// ---- ntdll: opening each entry through its folder's handle ------------------

// NtQueryDirectoryFile's FileIdBothDirectoryInformation (XP and later): the
// entry's file id besides what FileBothDirectoryInformation gives.
constexpr ULONG kFileIdBothDirectoryInformation = static_cast<ULONG>(ListingClass::WithFileIds);
struct FileIdBothDirectoryInformation {
  ULONG nextEntryOffset;
  ULONG fileIndex;
  LARGE_INTEGER creationTime;
  LARGE_INTEGER lastAccessTime;
  LARGE_INTEGER lastWriteTime;
  LARGE_INTEGER changeTime;
  LARGE_INTEGER endOfFile;
  LARGE_INTEGER allocationSize;
  ULONG fileAttributes;
  ULONG fileNameLength;  // in bytes
  ULONG eaSize;          // a reparse point's tag
  CCHAR shortNameLength;
  WCHAR shortName[12];
  LARGE_INTEGER fileId;
  WCHAR fileName[1];
};
static_assert(offsetof(FileIdBothDirectoryInformation, fileName) == ListingNameOffset(ListingClass::WithFileIds),
              "the layout ntdll writes");
static_assert(offsetof(FileIdBothDirectoryInformation, nextEntryOffset) == kListingNextEntryOffset &&
                  offsetof(FileIdBothDirectoryInformation, endOfFile) == kListingEndOfFileOffset &&
                  offsetof(FileIdBothDirectoryInformation, fileAttributes) == kListingAttributesOffset &&
                  offsetof(FileIdBothDirectoryInformation, fileNameLength) == kListingNameLengthOffset &&
                  offsetof(FileIdBothDirectoryInformation, eaSize) == kListingEaSizeOffset &&
                  offsetof(FileIdBothDirectoryInformation, fileId) == kListingFileIdOffset,
              "the offsets the listing is read at");


// NtQueryInformationFile's FileAttributeTagInformation (2000 and later).
constexpr ULONG kFileAttributeTagInformation = 35;
struct FileAttributeTagInformation {
  ULONG fileAttributes;
  ULONG reparseTag;
};

struct UnicodeString {
  USHORT length;         // in bytes
  USHORT maximumLength;  // in bytes
  WCHAR* buffer;
};
struct ObjectAttributes {
  ULONG length;
  HANDLE rootDirectory;
  UnicodeString* objectName;
  ULONG attributes;  // 0: the name exactly as given, case included where the file system keeps it
  void* securityDescriptor;
  void* securityQualityOfService;
};
constexpr ULONG kFileDirectoryFile = 0x00000001;           // FILE_DIRECTORY_FILE
constexpr ULONG kFileSequentialOnly = 0x00000004;          // FILE_SEQUENTIAL_ONLY
constexpr ULONG kFileSynchronousIoNonAlert = 0x00000020;   // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG kFileNonDirectoryFile = 0x00000040;        // FILE_NON_DIRECTORY_FILE
constexpr ULONG kFileOpenForBackupIntent = 0x00004000;     // FILE_OPEN_FOR_BACKUP_INTENT
constexpr ULONG kFileOpenReparsePoint = 0x00200000;        // FILE_OPEN_REPARSE_POINT (2000 and later)

constexpr ULONG kFileOpen = 1;    // FILE_OPEN
constexpr ULONG kFileCreate = 2;  // FILE_CREATE
using CreateFileFunction = LONG(NTAPI*)(HANDLE* file, ACCESS_MASK access, ObjectAttributes* attributes,
                                        IoStatusBlock* status, LARGE_INTEGER* allocationSize, ULONG fileAttributes,
                                        ULONG share, ULONG disposition, ULONG options, void* eaBuffer,
                                        ULONG eaLength);

// NtCreateFile, bound apart from NtdllCalls so that the block stays one.
struct RelativeOpenCalls {
  void Bind();  // once; later calls do nothing

  bool bound = false;
  CreateFileFunction createFile = nullptr;
};

// ---- kernel32: WOW64's file-system redirection ------------------------------

using RedirectionFunction = BOOL(WINAPI*)(void** previous);
using RevertRedirectionFunction = BOOL(WINAPI*)(void* previous);

// 64-bit XP and 2003 SP1 added them; 32-bit systems before Vista lack them.
struct RedirectionCalls {
  void Bind();  // once; later calls do nothing

  bool bound = false;
  RedirectionFunction disable = nullptr;
  RevertRedirectionFunction revert = nullptr;
};

// ---- kernel32 ---------------------------------------------------------------

using SnapshotFunction = decltype(&::CreateToolhelp32Snapshot);
using ProcessWalkFunction = decltype(&::Process32First);
using QueryFullProcessImageNameFunction = BOOL(WINAPI*)(HANDLE process, DWORD flags, LPWSTR name,
                                                        DWORD* size);
using GetSystemWindowsDirectoryFunction = UINT(WINAPI*)(LPSTR buffer, UINT size);
// Vista and later: the names of a file, volume-relative ("\\folder\\name").
using FindFirstFileNameFunction = HANDLE(WINAPI*)(LPCWSTR name, DWORD flags, LPDWORD length, PWSTR link);
using FindNextFileNameFunction = BOOL(WINAPI*)(HANDLE find, LPDWORD length, PWSTR link);
// 2000 and later: the path a volume is mounted at, for a path on it.
using GetVolumePathNameFunction = BOOL(WINAPI*)(LPCWSTR path, LPWSTR mountPath, DWORD size);

// Looked up once; what a system lacks stays null (NT 4.0 has no ToolHelp32,
// nothing before Vista QueryFullProcessImageNameW nor FindFirstFileNameW,
// 95/98/ME and NT 4.0 no GetSystemWindowsDirectoryA nor GetVolumePathNameW).
struct Kernel32Calls {
  void Bind();  // once; later calls do nothing

  bool bound = false;
  SnapshotFunction createSnapshot = nullptr;
  ProcessWalkFunction processFirst = nullptr;
  ProcessWalkFunction processNext = nullptr;
  QueryFullProcessImageNameFunction queryFullProcessImageName = nullptr;
  GetSystemWindowsDirectoryFunction getSystemWindowsDirectory = nullptr;
  FindFirstFileNameFunction findFirstFileName = nullptr;
  FindNextFileNameFunction findNextFileName = nullptr;
  GetVolumePathNameFunction getVolumePathName = nullptr;
};

// ---- Holding a process still: ntdll and kernel32 ----------------------------

using SuspendProcessFunction = LONG(NTAPI*)(HANDLE process);
using ThreadWalkFunction = decltype(&::Thread32First);
using OpenThreadFunction = HANDLE(WINAPI*)(DWORD access, BOOL inherit, DWORD threadId);

// XP added NtSuspendProcess and NtResumeProcess, 2000 and ME OpenThread;
// NT 4.0 has no ToolHelp32. What a system lacks stays null. The thread
// snapshot and the status's error come from Kernel32Calls and NtdllCalls.
struct SuspensionCalls {
  void Bind();  // once; later calls do nothing

  bool bound = false;
  SuspendProcessFunction suspendProcess = nullptr;
  SuspendProcessFunction resumeProcess = nullptr;
  ThreadWalkFunction threadFirst = nullptr;
  ThreadWalkFunction threadNext = nullptr;
  OpenThreadFunction openThread = nullptr;
};

// ---- advapi32 ---------------------------------------------------------------

using OpenProcessTokenFunction = BOOL(WINAPI*)(HANDLE process, DWORD access, HANDLE* token);
using LookupPrivilegeValueFunction = BOOL(WINAPI*)(LPCSTR system, LPCSTR name, LUID* luid);
using AdjustTokenPrivilegesFunction = BOOL(WINAPI*)(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* state,
                                                    DWORD length, TOKEN_PRIVILEGES* previous, DWORD* returned);

// advapi32 is imported (the registry), so already loaded; 95/98/ME's has
// no token calls that work.
struct TokenCalls {
  void Bind();  // once; later calls do nothing

  bool bound = false;
  OpenProcessTokenFunction openProcessToken = nullptr;
  LookupPrivilegeValueFunction lookupPrivilegeValue = nullptr;
  AdjustTokenPrivilegesFunction adjustTokenPrivileges = nullptr;
};

using FinalPathFunction = DWORD(WINAPI*)(HANDLE file, LPSTR path, DWORD size, DWORD flags);
constexpr DWORD kVolumeNameDos = 0;  // VOLUME_NAME_DOS
using LongPathFunction = DWORD(WINAPI*)(LPCSTR shortPath, LPSTR longPath, DWORD size);

// Vista added GetFinalPathNameByHandleA, 98 and 2000 GetLongPathNameA.
struct PathNameCalls {
  void Bind();  // once; later calls do nothing

  bool bound = false;
  FinalPathFunction finalPathName = nullptr;
  LongPathFunction longPathName = nullptr;
};

// ---- PSAPI ------------------------------------------------------------------

using EnumProcessesFunction = BOOL(WINAPI*)(DWORD* ids, DWORD bytes, DWORD* bytesReturned);
using GetModuleFileNameExFunction = DWORD(WINAPI*)(HANDLE process, HMODULE module, LPWSTR name,
                                                   DWORD size);
using EnumProcessModulesFunction = BOOL(WINAPI*)(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* needed);

// PSAPI.DLL, loaded from the system folder at the first call, tried again at
// each call while it fails, and kept loaded for the rest of the run once it
// succeeded.
struct PsapiCalls {
  bool Bind();  // whether PSAPI.DLL is loaded

  HMODULE module = nullptr;
  EnumProcessesFunction enumProcesses = nullptr;
  GetModuleFileNameExFunction getModuleFileNameEx = nullptr;
  EnumProcessModulesFunction enumProcessModules = nullptr;
};

// ---- user32 -----------------------------------------------------------------

using WindowStationFunction = HWINSTA(WINAPI*)();
using UserObjectInformationFunction = BOOL(WINAPI*)(HANDLE object, int index, void* information,
                                                    DWORD size, DWORD* needed);

// user32 is imported, so already loaded; 95/98/ME have no window stations.
struct WindowStationCalls {
  void Bind();  // once; later calls do nothing

  bool bound = false;
  WindowStationFunction processWindowStation = nullptr;
  UserObjectInformationFunction userObjectInformation = nullptr;
};

// ---- advapi32 ---------------------------------------------------------------

using RegisterEventSourceFunction = HANDLE(WINAPI*)(LPCSTR server, LPCSTR source);
using ReportEventFunction = BOOL(WINAPI*)(HANDLE source, WORD type, WORD category, DWORD eventId, PSID user,
                                          WORD count, DWORD dataSize, LPCWSTR* strings, LPVOID data);
using DeregisterEventSourceFunction = BOOL(WINAPI*)(HANDLE source);

// The Event Log's, for /eventlog. advapi32 is imported, so already loaded:
// where Windows 95's lacks these, the program still loads, and they stay null.
struct EventLogCalls {
  void Bind();  // once; later calls do nothing

  bool bound = false;
  RegisterEventSourceFunction registerSource = nullptr;
  ReportEventFunction report = nullptr;
  DeregisterEventSourceFunction deregisterSource = nullptr;
};

}  // namespace platform
