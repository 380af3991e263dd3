#include "platform/listing_buffer.h"

#include <utility>

namespace platform {

namespace {

// Windows writes little-endian; read byte by byte, whatever the alignment.
std::uint32_t Read32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::uint64_t Read64(const unsigned char* at) {
  return static_cast<std::uint64_t>(Read32(at)) | static_cast<std::uint64_t>(Read32(at + 4)) << 32;
}

}  // namespace

bool ReadListingBuffer(const unsigned char* buffer, std::size_t length, ListingClass listingClass,
                       std::vector<FolderEntry>& entries) {
  const std::size_t nameOffset = ListingNameOffset(listingClass);
  for (std::size_t at = 0; at < length;) {
    if (length - at < nameOffset) return false;
    const unsigned char* entry = buffer + at;
    const std::size_t nameBytes = Read32(entry + kListingNameLengthOffset);
    if (nameBytes == 0 || nameBytes % 2 != 0 || nameBytes > length - at - nameOffset) return false;
    FolderEntry listed;
    listed.attributes = Read32(entry + kListingAttributesOffset);
    listed.reparseTag = (listed.attributes & kAttributeReparsePoint) != 0 ? Read32(entry + kListingEaSizeOffset) : 0;
    listed.size = Read64(entry + kListingEndOfFileOffset);
    if (listingClass == ListingClass::WithFileIds) {
      listed.hasFileId = true;
      listed.fileId = Read64(entry + kListingFileIdOffset);
    }
    const unsigned char* name = entry + nameOffset;
    listed.name.resize(nameBytes / 2);
    for (std::size_t i = 0; i < listed.name.size(); ++i) {
      listed.name[i] = static_cast<char16_t>(name[2 * i] | name[2 * i + 1] << 8);
    }
    entries.push_back(std::move(listed));
    const std::size_t next = Read32(entry + kListingNextEntryOffset);
    if (next == 0) return true;
    if (next < nameOffset + nameBytes || next >= length - at) return false;
    at += next;
  }
  return true;
}

ListedReparse ListedReparseOf(std::uint32_t attributes, std::uint32_t tag) {
  if ((attributes & kAttributeReparsePoint) == 0) return ListedReparse::None;
  return (tag & kReparseTagNameSurrogate) != 0 ? ListedReparse::Link : ListedReparse::Filtered;
}

}  // namespace platform
