// How a folder's entries are asked for through its handle on the NT family
// (NtQueryDirectoryFile's information class, and the one to fall back to
// where Windows refuses it), how the buffer it fills is read, and what a
// listed reparse point is to the walk. Plain host code, no <windows.h>: the
// real services only carry out what is decided here, the fake answers the
// same requests under Windows' rules, and the native tests read hand-built
// buffers through the very code the Windows program reads Windows' with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/services.h"

namespace platform {

// NtQueryDirectoryFile's information classes the listings use.
enum class ListingClass : std::uint32_t {
  WithoutFileIds = 3,  // FileBothDirectoryInformation: FindFirstFile's fields
  WithFileIds = 37,    // FileIdBothDirectoryInformation: and each entry's file id
};

// Windows' own rule, as the fake keeps it: FileIdBothDirectoryInformation
// exists from XP (5.1) on; NT 4.0 and 2000 refuse it.
inline bool HasFileIdListing(const OsVersion& version) {
  return version.platformId == kPlatformWin32Nt &&
         (version.majorVersion > 5 || (version.majorVersion == 5 && version.minorVersion >= 1));
}

// The class a listing is first asked in: with file ids from 2000 on (a
// 2000 with a later service pack, or a file system's driver, may know it:
// Windows' answer tells), without them on NT 4.0, which never had it.
inline ListingClass FirstListingClass(const OsVersion& version) {
  return version.majorVersion >= 5 ? ListingClass::WithFileIds : ListingClass::WithoutFileIds;
}

// The statuses that say a class is not known here.
constexpr std::int32_t kStatusNotImplemented = static_cast<std::int32_t>(0xC0000002);    // STATUS_NOT_IMPLEMENTED
constexpr std::int32_t kStatusInvalidInfoClass = static_cast<std::int32_t>(0xC0000003);  // STATUS_INVALID_INFO_CLASS
constexpr std::int32_t kStatusInvalidParameter = static_cast<std::int32_t>(0xC000000D);  // STATUS_INVALID_PARAMETER
constexpr std::int32_t kStatusNotSupported = static_cast<std::int32_t>(0xC00000BB);      // STATUS_NOT_SUPPORTED

// Windows refused a read in class `refused` with `status`: whether it is
// asked again in another class, and in which. Only a class Windows does
// not know (NT 4.0, 2000) or a file system that keeps no file ids is
// asked again, without file ids; any other status is the listing's failure.
inline bool FallbackListingClass(ListingClass refused, std::int32_t status, ListingClass& fallback) {
  if (refused != ListingClass::WithFileIds) return false;
  if (status != kStatusInvalidInfoClass && status != kStatusInvalidParameter && status != kStatusNotImplemented &&
      status != kStatusNotSupported) {
    return false;
  }
  fallback = ListingClass::WithoutFileIds;
  return true;
}

// Asks query(listingClass) for one read, which returns Windows' status
// (0 for success): first in FirstListingClass, then, for as long as Windows
// refuses a class and FallbackListingClass names another, in that one. The
// last status comes back, and in listingClass the class it answered; the
// real services and the fake both read through here.
template <typename Query>
std::int32_t QueryListing(const OsVersion& version, Query query, ListingClass& listingClass) {
  listingClass = FirstListingClass(version);
  for (;;) {
    const std::int32_t status = query(listingClass);
    ListingClass fallback = listingClass;
    if (status == 0 || !FallbackListingClass(listingClass, status, fallback)) return status;
    listingClass = fallback;
  }
}

// Where each class keeps what is read of an entry (the layout ntdll writes;
// win32/nt_calls.h holds its structures to these offsets).
constexpr std::size_t kListingNextEntryOffset = 0;   // NextEntryOffset, from this entry's start
constexpr std::size_t kListingEndOfFileOffset = 40;  // EndOfFile
constexpr std::size_t kListingAttributesOffset = 56;  // FileAttributes
constexpr std::size_t kListingNameLengthOffset = 60;  // FileNameLength, in bytes
constexpr std::size_t kListingEaSizeOffset = 64;      // EaSize: a reparse point's tag
constexpr std::size_t kListingFileIdOffset = 96;      // FileId (with file ids only)
// FileName: where the fixed part of an entry ends.
constexpr std::size_t ListingNameOffset(ListingClass listingClass) {
  return listingClass == ListingClass::WithFileIds ? 104 : 94;
}

// Appends the entries of the first `length` bytes of buffer, which a read in
// listingClass filled: each with its attributes, size, UTF-16 name, the tag
// of a reparse point and, with file ids, its file id; printableName is left
// to the caller. False, with what came before the fault appended, when the
// chain is not what Windows writes: an entry or its name past length, a
// name empty or of an odd byte count, a NextEntryOffset that does not lead
// past the entry's name to another entry within length. No entry of such a
// buffer is to be trusted.
bool ReadListingBuffer(const unsigned char* buffer, std::size_t length, ListingClass listingClass,
                       std::vector<FolderEntry>& entries);

// What a listed reparse point is to the walk.
enum class ListedReparse {
  None,      // no reparse point
  Link,      // a name surrogate (symbolic link, junction, mount point...): never followed
  Filtered,  // any other (deduplication, single-instance storage, HSM...): its data come
             // through its file system's filter, so it is opened without FILE_OPEN_REPARSE_POINT
};
ListedReparse ListedReparseOf(std::uint32_t attributes, std::uint32_t tag);

}  // namespace platform
