// A listing buffer of any bytes is read within its length alone; what it
// gives, laid out again as Windows writes it, reads back whole as the same
// entries; a buffer read whole holds each entry's fixed part and name.
//
// Input: one byte choosing the class (even: with file ids, odd: without),
// then the buffer as NtQueryDirectoryFile would have filled it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/listing_buffer.h"
#include "require.h"

namespace {

using platform::FolderEntry;
using platform::ListingClass;

void Put32(std::vector<unsigned char>& to, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) to[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

void Put64(std::vector<unsigned char>& to, std::size_t at, std::uint64_t value) {
  Put32(to, at, static_cast<std::uint32_t>(value));
  Put32(to, at + 4, static_cast<std::uint32_t>(value >> 32));
}

// The entries laid out as Windows writes them: each on an 8-byte boundary,
// the last one's NextEntryOffset 0.
std::vector<unsigned char> LaidOut(const std::vector<FolderEntry>& entries, ListingClass listingClass) {
  const std::size_t nameOffset = platform::ListingNameOffset(listingClass);
  std::vector<unsigned char> buffer;
  std::size_t previous = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const FolderEntry& entry = entries[i];
    const std::size_t at = (buffer.size() + 7) / 8 * 8;
    if (i > 0) Put32(buffer, previous, static_cast<std::uint32_t>(at - previous));
    buffer.resize(at + nameOffset + 2 * entry.name.size(), 0);
    Put64(buffer, at + platform::kListingEndOfFileOffset, entry.size);
    Put32(buffer, at + platform::kListingAttributesOffset, entry.attributes);
    Put32(buffer, at + platform::kListingNameLengthOffset, static_cast<std::uint32_t>(2 * entry.name.size()));
    Put32(buffer, at + platform::kListingEaSizeOffset, entry.reparseTag);
    if (listingClass == ListingClass::WithFileIds) Put64(buffer, at + platform::kListingFileIdOffset, entry.fileId);
    for (std::size_t c = 0; c < entry.name.size(); ++c) {
      buffer[at + nameOffset + 2 * c] = static_cast<unsigned char>(entry.name[c]);
      buffer[at + nameOffset + 2 * c + 1] = static_cast<unsigned char>(entry.name[c] >> 8);
    }
    previous = at;
  }
  return buffer;
}

bool Same(const FolderEntry& a, const FolderEntry& b) {
  return a.attributes == b.attributes && a.reparseTag == b.reparseTag && a.size == b.size &&
         a.hasFileId == b.hasFileId && a.fileId == b.fileId && a.name == b.name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ListingClass listingClass = (data[0] & 1) == 0 ? ListingClass::WithFileIds : ListingClass::WithoutFileIds;
  // A copy of exactly its length, so that a read past it is caught.
  const std::size_t length = size - 1;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[length == 0 ? 1 : length]);
  if (length != 0) std::memcpy(buffer.get(), data + 1, length);
  std::vector<FolderEntry> entries;
  const bool whole = platform::ReadListingBuffer(buffer.get(), length, listingClass, entries);
  std::size_t least = 0;
  for (const FolderEntry& entry : entries) {
    Require(!entry.name.empty(), "every name read has a character");
    Require(entry.hasFileId == (listingClass == ListingClass::WithFileIds), "file ids as the class gives them");
    Require(entry.reparseTag == 0 || (entry.attributes & platform::kAttributeReparsePoint) != 0,
            "a tag only for a reparse point");
    least += platform::ListingNameOffset(listingClass) + 2 * entry.name.size();
  }
  Require(least <= length, "every entry read lies within the length");
  if (!whole && entries.empty()) return 0;
  const std::vector<unsigned char> again = LaidOut(entries, listingClass);
  std::vector<FolderEntry> reread;
  Require(platform::ReadListingBuffer(again.data(), again.size(), listingClass, reread), "laid out again, read whole");
  Require(reread.size() == entries.size(), "as many entries");
  for (std::size_t i = 0; i < entries.size(); ++i) Require(Same(reread[i], entries[i]), "the same entries");
  return 0;
}
