// Folders and drives, for the full scan: drive roots, listings, and each
// entry opened through its folder's handle.
// The rows of calls.h's "Folders and drives, for the full scan", in its order.
#include "platform/win32/services_class.h"
#include "platform/listing_buffer.h"
#include "platform/nt_status.h"
#include "platform/win32/code_page.h"
#include "platform/requests.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace platform {
namespace {

static_assert(sizeof(WIN32_FIND_DATAA::cFileName) == kFindNameSize, "cFileName is copied whole");
static_assert(sizeof(WIN32_FIND_DATAA::cAlternateFileName) == kAlternateNameSize,
              "cAlternateFileName is copied whole");

void CopyFindData(const WIN32_FIND_DATAA& from, FindData& to) {
  to.attributes = from.dwFileAttributes;
  to.sizeHigh = from.nFileSizeHigh;
  to.sizeLow = from.nFileSizeLow;
  to.reserved0 = from.dwReserved0;
  std::memcpy(to.fileName, from.cFileName, kFindNameSize);
  to.fileName[kFindNameSize - 1] = '\0';
  std::memcpy(to.alternateFileName, from.cAlternateFileName, kAlternateNameSize);
  to.alternateFileName[kAlternateNameSize - 1] = '\0';
}

// What ReadFolderEntries asks NtQueryDirectoryFile to fill: a few hundred entries.
constexpr ULONG kFolderBufferSize = 64 * 1024;

}  // namespace

std::uint32_t Win32Services::GetLogicalDriveStrings(std::uint32_t size, char* buffer) {
  return GetLogicalDriveStringsA(size, buffer);
}

std::uint32_t Win32Services::GetDriveType(const Text& root) { return GetDriveTypeA(root.c_str()); }

bool Win32Services::GetVolumeInformation(const Text& root, std::uint32_t& serial) {
  DWORD number = 0;
  if (!GetVolumeInformationA(root.c_str(), nullptr, 0, &number, nullptr, nullptr, nullptr, 0)) {
    return false;
  }
  serial = number;
  return true;
}

Handle Win32Services::FindFirstFile(const Text& pattern, FindData& data, std::uint32_t& error) {
  WIN32_FIND_DATAA found = {};
  const HANDLE find = FindFirstFileA(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    return kInvalidHandle;
  }
  CopyFindData(found, data);
  return FromWin(find);
}

bool Win32Services::FindNextFile(Handle find, FindData& data, std::uint32_t& error) {
  WIN32_FIND_DATAA found = {};
  if (!FindNextFileA(ToWin(find), &found)) {
    error = ::GetLastError();
    return false;
  }
  CopyFindData(found, data);
  return true;
}

bool Win32Services::FindClose(Handle find) { return ::FindClose(ToWin(find)) != FALSE; }

Handle Win32Services::OpenFolder(const Text& path) {
  const PathOpenRequest request = FolderOpen();
  return FromWin(CreateFileA(path.c_str(), request.access, request.share, nullptr, request.creation, request.flags,
                             nullptr));
}

bool Win32Services::ReadFolderEntries(Handle folder, bool restart, std::vector<FolderEntry>& entries,
                                      std::uint32_t& error, bool oneEntry) {
  entries.clear();
  if (bound_.NtQueryDirectoryFile == nullptr || bound_.RtlNtStatusToDosError == nullptr) {
    error = ERROR_CALL_NOT_IMPLEMENTED;
    return false;
  }
  const std::unique_ptr<LONGLONG[]> buffer(new LONGLONG[kFolderBufferSize / sizeof(LONGLONG)]);
  IoStatusBlock status = {};
  // The class, and the one to fall back to where Windows refuses it, are
  // listing_buffer.h's to choose.
  ListingClass listingClass = ListingClass::WithFileIds;
  const LONG result = QueryListing(
      version_,
      [&](ListingClass asked) {
        return static_cast<std::int32_t>(
            QueryFolder(folder, buffer.get(), static_cast<ULONG>(asked), restart, oneEntry, status));
      },
      listingClass);
  if (result != kStatusSuccess) {
    error = FolderListingError(result, bound_.RtlNtStatusToDosError);
    return false;
  }
  if (!ReadListingBuffer(reinterpret_cast<const unsigned char*>(buffer.get()),
                         std::min<ULONG_PTR>(status.information, kFolderBufferSize), listingClass, entries)) {
    entries.clear();
    error = ERROR_INVALID_DATA;
    return false;
  }
  for (FolderEntry& entry : entries) {
    entry.printableName = PrintableAnsi(reinterpret_cast<const wchar_t*>(entry.name.data()),
                                        static_cast<unsigned long>(entry.name.size() * sizeof(char16_t)));
  }
  return true;
}

LONG Win32Services::QueryFolder(Handle folder, LONGLONG* buffer, ULONG informationClass, bool restart, bool oneEntry,
                                IoStatusBlock& status) {
  return bound_.NtQueryDirectoryFile(ToWin(folder), nullptr, nullptr, nullptr, &status, buffer, kFolderBufferSize,
                                     informationClass, oneEntry ? TRUE : FALSE, nullptr, restart ? TRUE : FALSE);
}

Handle Win32Services::OpenRelative(Handle folder, const WideText& name, RelativeOpen kind, std::uint32_t& error) {
  error = ERROR_CALL_NOT_IMPLEMENTED;
  if (bound_.NtCreateFile == nullptr || bound_.RtlNtStatusToDosError == nullptr) return kInvalidHandle;
  error = ERROR_INVALID_NAME;
  if (name.empty() || name.size() > 32767 / 2) return kInvalidHandle;
  UnicodeString objectName = {};
  objectName.length = static_cast<USHORT>(name.size() * sizeof(WCHAR));
  objectName.maximumLength = objectName.length;
  objectName.buffer = const_cast<WCHAR*>(reinterpret_cast<const WCHAR*>(name.data()));
  ObjectAttributes attributes = {};
  attributes.length = sizeof attributes;
  attributes.rootDirectory = ToWin(folder);
  attributes.objectName = &objectName;
  const OpenRequest request = RelativeOpenRequest(kind, version_);
  const ULONG disposition = request.disposition;
  HANDLE opened = nullptr;
  IoStatusBlock status = {};
  const LONG result = bound_.NtCreateFile(&opened, request.access, &attributes, &status, nullptr, request.attributes,
                                          request.share, disposition, request.options, nullptr, 0);
  if (result != kStatusSuccess) {
    error = RelativeOpenError(result, disposition == kDispositionCreate, bound_.RtlNtStatusToDosError);
    return kInvalidHandle;
  }
  return FromWin(opened);
}

bool Win32Services::GetFileAttributeTag(Handle file, std::uint32_t& attributes, std::uint32_t& tag) {
  if (bound_.NtQueryInformationFile == nullptr) return false;
  IoStatusBlock status = {};
  FileAttributeTagInformation information = {};
  if (bound_.NtQueryInformationFile(ToWin(file), &status, &information, sizeof information,
                                    kFileAttributeTagInformation) != kStatusSuccess) {
    return false;
  }
  attributes = information.fileAttributes;
  tag = information.reparseTag;
  return true;
}

}  // namespace platform
