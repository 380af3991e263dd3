// The Windows error a failed folder listing reports, from the status
// NtQueryDirectoryFile returned. Plain numbers, no <windows.h>, so that the
// host's unit tests check the mapping the Windows program uses.
#pragma once

#include "platform/services.h"

#include <cstdint>

namespace platform {

constexpr std::int32_t kStatusNoMoreFiles = static_cast<std::int32_t>(0x80000006);  // STATUS_NO_MORE_FILES
constexpr std::int32_t kStatusNoSuchFile = static_cast<std::int32_t>(0xC000000F);   // STATUS_NO_SUCH_FILE

// As FindFirstFile and FindNextFile tell them: the end of a listing is "no
// more files", and a folder with no entry at all (an empty drive root, which
// lacks even "." and "..") "file not found", which the walk counts as listed.
// Any other status is toError's to translate (RtlNtStatusToDosError on
// Windows).
template <typename StatusToError>
std::uint32_t FolderListingError(std::int32_t status, StatusToError toError) {
  if (status == kStatusNoMoreFiles) return kErrorNoMoreFiles;
  if (status == kStatusNoSuchFile) return kErrorFileNotFound;
  return toError(status);
}

}  // namespace platform
