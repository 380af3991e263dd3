// The entry points that not every Windows from 95 and NT 3.1 on has, bound
// at run time from one table (entry_points.h) so the program still loads
// where they are missing (none of them is in the import table), and the
// ntdll structures they are passed.
#pragma once

#include "platform/listing_buffer.h"
#include "platform/services.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstddef>
#include <vector>

namespace platform {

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

// A counted UTF-16 string, as the ntdll calls take names.
struct CountedName {
  USHORT length;         // in bytes
  USHORT maximumLength;  // in bytes
  PWSTR buffer;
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

// GetFinalPathNameByHandleA's flags for a path with its drive letter.
constexpr DWORD kVolumeNameDos = 0;  // VOLUME_NAME_DOS

// Which module an entry point is looked up in.
enum Module { kNtdll, kKernel32, kAdvapi32, kUser32, kPsapi, kModuleCount };

// One member per row of entry_points.h, named as the module exports it;
// null where the system lacks it (or its module is not loaded).
template <typename Type>
using EntryPoint = Type;
struct EntryPoints {
#define SWEEP_ENTRY_POINT(module, name, type) EntryPoint<type> name = nullptr;
#include "platform/win32/entry_points.h"
  HMODULE modules[kModuleCount] = {};  // null where not loaded
};

// The rows of the modules in the process from its start, looked up once:
// ntdll's, kernel32's, advapi32's and user32's (the last three imported).
EntryPoints BindEntryPoints();

// Loads PSAPI.DLL by its full path in the system folder and looks up its
// rows; false, and nothing bound, while it cannot be loaded. Once loaded it
// stays loaded for the rest of the run.
bool BindPsapi(EntryPoints& bound);

}  // namespace platform
