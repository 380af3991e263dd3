// Where the walk's entries come from: one listing source per family, so
// that the walk itself only decides what to enter and what to count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/services.h"

namespace walk {

// One entry as the walk reads it, from either family's listing.
struct Entry {
  platform::FolderEntry listed;  // name empty on 95/98/ME
  platform::Text shortName;      // 95/98/ME: the 8.3 name, empty when there is none
};

// One folder's listing, from its first entry on.
class Listing {
 public:
  virtual ~Listing() = default;
  // The next entry; false when none came, error then as FindNextFile's
  // (ERROR_FILE_NOT_FOUND when not even a first one came, as in an empty
  // root, ERROR_NO_MORE_FILES at the end).
  virtual bool Next(Entry& entry, std::uint32_t& error) = 0;
};

// 95/98/ME, which open no folders: FindFirstFileA and FindNextFileA on the
// folder's path (within MAX_PATH), closed with it.
class PathListing final : public Listing {
 public:
  PathListing(platform::Services& os, platform::Text folderPath);
  ~PathListing() override;
  PathListing(const PathListing&) = delete;
  PathListing& operator=(const PathListing&) = delete;
  bool Next(Entry& entry, std::uint32_t& error) override;

 private:
  platform::Services& os_;
  const platform::Text pattern_;
  bool started_ = false;
  platform::Handle find_ = platform::kInvalidHandle;
};

// The NT family: ReadFolderEntries through the folder's own handle, the one
// its identity was read through, so that what is listed is the folder that
// was checked, each entry with its UTF-16 name and, where Windows gave one,
// its file id. A batch is read ahead; how much, the sum held by every
// listing the walk is in decides (heldBytes, shared by them): past limit,
// one entry per read.
class HandleListing final : public Listing {
 public:
  HandleListing(platform::Services& os, platform::Handle folder, std::size_t& heldBytes, std::size_t limit);
  ~HandleListing() override;
  HandleListing(const HandleListing&) = delete;
  HandleListing& operator=(const HandleListing&) = delete;
  bool Next(Entry& entry, std::uint32_t& error) override;

 private:
  platform::Services& os_;
  const platform::Handle folder_;
  std::size_t& heldBytes_;
  const std::size_t limit_;
  bool started_ = false;
  std::vector<platform::FolderEntry> ahead_;
  std::size_t at_ = 0;
  std::size_t aheadBytes_ = 0;
};

}  // namespace walk
