#include "walk/folder_listing.h"

#include <utility>

namespace walk {

PathListing::PathListing(platform::Services& os, platform::Text folderPath)
    : os_(os), pattern_(std::move(folderPath) + "\\*") {}

PathListing::~PathListing() {
  if (find_ != platform::kInvalidHandle) os_.FindClose(find_);
}

bool PathListing::Next(Entry& entry, std::uint32_t& error) {
  platform::FindData data;
  if (find_ != platform::kInvalidHandle) {
    if (!os_.FindNextFile(find_, data, error)) return false;
  } else {
    if (started_) return false;
    started_ = true;
    find_ = os_.FindFirstFile(pattern_, data, error);
    if (find_ == platform::kInvalidHandle) return false;
  }
  entry.listed = platform::FolderEntry{};
  entry.listed.attributes = data.attributes;
  entry.listed.reparseTag = data.reserved0;
  entry.listed.size = (static_cast<std::uint64_t>(data.sizeHigh) << 32) | data.sizeLow;
  entry.listed.printableName = data.fileName;
  entry.shortName = data.alternateFileName;
  return true;
}

namespace {

// What a batch of entries read ahead costs while it waits.
std::size_t BytesOf(const std::vector<platform::FolderEntry>& entries) {
  std::size_t bytes = entries.capacity() * sizeof(platform::FolderEntry);
  for (const platform::FolderEntry& entry : entries) {
    bytes += entry.name.capacity() * sizeof(char16_t) + entry.printableName.capacity();
  }
  return bytes;
}

}  // namespace

HandleListing::HandleListing(platform::Services& os, platform::Handle folder, std::size_t& heldBytes,
                             std::size_t limit)
    : os_(os), folder_(folder), heldBytes_(heldBytes), limit_(limit) {}

HandleListing::~HandleListing() { heldBytes_ -= aheadBytes_; }

bool HandleListing::Next(Entry& entry, std::uint32_t& error) {
  if (at_ == ahead_.size()) {
    heldBytes_ -= aheadBytes_;
    aheadBytes_ = 0;
    // What the folders above hold decides how much this read may bring.
    const bool oneEntry = heldBytes_ > limit_;
    if (oneEntry) std::vector<platform::FolderEntry>().swap(ahead_);
    const bool read = os_.ReadFolderEntries(folder_, !started_, ahead_, error, oneEntry);
    started_ = true;
    at_ = 0;
    if (!read) return false;
    if (ahead_.empty()) {
      error = platform::kErrorNoMoreFiles;
      return false;
    }
    aheadBytes_ = BytesOf(ahead_);
    heldBytes_ += aheadBytes_;
  }
  entry.listed = std::move(ahead_[at_++]);
  entry.shortName.clear();
  return true;
}

}  // namespace walk
