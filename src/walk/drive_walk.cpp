#include "walk/drive_walk.h"

#include <memory>
#include <unordered_set>
#include <vector>

#include "platform/listing_buffer.h"
#include "platform/requests.h"
#include "platform/scoped.h"
#include "walk/folder_listing.h"

namespace walk {

using platform::Text;

namespace {

constexpr std::size_t kMaxPath = 260;  // MAX_PATH, with its NUL
// A file's path, and a folder's with the "\*" of its listing, within MAX_PATH.
constexpr std::size_t kLongestFilePath = kMaxPath - 1;
constexpr std::size_t kLongestFolderPath = kMaxPath - 1 - 2;
constexpr std::uint32_t kDriveListSize = 26 * 4 + 1;
constexpr std::uint32_t kNotOnDisk = platform::kAttributeOffline | platform::kAttributeRecallOnOpen |
                                     platform::kAttributeRecallOnDataAccess;

// One folder being walked: only what its listing and its children need.
// On the NT family its full path is not kept here: the walk keeps one path,
// that of the deepest folder, and each level only its length.
struct Level {
  Level() = default;
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  bool root = false;
  std::size_t pathLength = 0;  // NT family: the walk's path up to this folder's name
  // 95/98/ME, bounded by MAX_PATH: long names where they can be passed, and
  // the shortest names that can be passed, 8.3 ones mostly.
  Text path;
  Text shortPath;
  // NT family: open while walked, its holder shared with candidates.
  platform::Handle handle = platform::kNoHandle;
  std::shared_ptr<const platform::ScopedHandle> held;
  std::uint64_t index = 0;  // its file index on its volume
  // Volume serial and index, read only when an index repeats one on the path.
  platform::FileIdentity identity;
  // Its listing, as its family reads it; closed before its handle.
  std::unique_ptr<Listing> listing;
  bool listedAny = false;
};

// Whether a folder is already on the path being walked.
enum class Repeat { No, Yes, Unknown };

// A name the ANSI calls can pass: not empty, no '?' for characters outside
// the code page.
bool Passable(const Text& name) { return !name.empty() && name.find('?') == Text::npos; }

bool IsDots(const Text& name) { return name == "." || name == ".."; }

// The walk keeps the folders it is in on a stack of its own, never on the
// thread's: any depth a file system allows costs the same stack.
class DriveWalk {
 public:
  DriveWalk(platform::Services& os, const Sink& take)
      : os_(os),
        take_(take),
        identifiesFolders_(os.Version().platformId == platform::kPlatformWin32Nt),
        seesReparsePoints_(platform::KnowsReparsePoints(os.Version())) {}
  ~DriveWalk() { Unwind(); }
  DriveWalk(const DriveWalk&) = delete;
  DriveWalk& operator=(const DriveWalk&) = delete;

  void Run() {
    for (const Text& root : FixedDriveRoots()) {
      if (!WalkDrive(root)) return;
    }
  }

  const Counts& counts() const { return counts_; }

 private:
  std::vector<Text> FixedDriveRoots() {
    std::vector<char> buffer(kDriveListSize, '\0');
    std::uint32_t length = 0;
    for (;;) {
      length = os_.GetLogicalDriveStrings(static_cast<std::uint32_t>(buffer.size()), buffer.data());
      if (length < buffer.size()) break;
      buffer.assign(length + 1, '\0');
    }
    counts_.drivesUnlisted = length == 0;
    std::vector<Text> roots;
    for (std::size_t at = 0; at < length && buffer[at] != '\0';) {
      const Text root(buffer.data() + at);
      at += root.size() + 1;
      if (root.size() != 3 || root[1] != ':' || root[2] != '\\') continue;
      const std::uint32_t type = os_.GetDriveType(root);
      // A drive whose type cannot be told may be a fixed one: it is named.
      if (type == platform::kDriveUnknown) ++counts_.unreadDrives;
      if (type == platform::kDriveFixed) roots.push_back(root);
    }
    return roots;
  }

  // false when the sink ended the walk.
  bool WalkDrive(const Text& root) {
    if (!os_.GetVolumeInformation(root, driveSerial_)) {
      ++counts_.unreadDrives;
      return true;
    }
    path_ = root.substr(0, 2);
    std::unique_ptr<Level> drive(new Level());
    drive->root = true;
    drive->pathLength = path_.size();
    drive->path = path_;
    drive->shortPath = path_;
    // On the NT family a folder is walked only once its index is known, so
    // that no loop can go unnoticed; 95/98/ME have no links to loop through.
    // Only a drive's root is opened by its path.
    if (identifiesFolders_) {
      auto handle = std::make_shared<const platform::ScopedHandle>(os_, os_.OpenFolder(path_ + "\\"));
      if (!handle->valid()) {
        ++counts_.unlistedFolders;
        return true;
      }
      if (!Identified(*drive, handle, nullptr)) return true;
    } else {
      drive->listing.reset(new PathListing(os_, drive->path));
    }
    Push(std::move(drive));
    const bool going = Walk();
    Unwind();
    return going;
  }

  // Lists the folder on top of the stack, entering each subfolder as it is
  // met, until the stack is empty; false when the sink ended the walk.
  bool Walk() {
    Entry entry;
    while (!levels_.empty()) {
      Level& folder = *levels_.back();
      std::uint32_t error = 0;
      if (!folder.listing->Next(entry, error)) {
        if (!folder.listedAny) {
          // An empty drive root lists nothing at all, not even "." and "..".
          if (folder.root && error == platform::kErrorFileNotFound) {
            ++counts_.folders;
          } else {
            ++counts_.unlistedFolders;
          }
        } else if (error != platform::kErrorNoMoreFiles) {
          ++counts_.unlistedFolders;
        }
        Pop();
        continue;
      }
      if (!folder.listedAny) {
        folder.listedAny = true;
        ++counts_.folders;
      }
      if (!TakeEntry(folder, entry)) return false;
    }
    return true;
  }

  void Push(std::unique_ptr<Level> level) {
    if (identifiesFolders_) indexesOnPath_.insert(level->index);
    levels_.push_back(std::move(level));
  }

  void Pop() {
    Level& folder = *levels_.back();
    if (identifiesFolders_) indexesOnPath_.erase(indexesOnPath_.find(folder.index));
    levels_.pop_back();
    if (!levels_.empty()) path_.resize(levels_.back()->pathLength);
  }

  // Innermost first, as they were opened.
  void Unwind() {
    while (!levels_.empty()) Pop();
  }

  bool FullIdentity(Level& folder) {
    return folder.identity.known || os_.GetFileIdentity(folder.handle, folder.identity);
  }

  // The index alone is cheap to read; volume serial and index together
  // decide, and are read only when an index is already on the path (the
  // same folder, or one on another volume behind a link the listing did
  // not show).
  Repeat OnPath(Level& child) {
    if (indexesOnPath_.count(child.index) == 0) return Repeat::No;
    for (const std::unique_ptr<Level>& onPath : levels_) {
      if (onPath->index != child.index) continue;
      if (!FullIdentity(*onPath) || !FullIdentity(child)) return Repeat::Unknown;
      if (platform::SameFile(onPath->identity, child.identity)) return Repeat::Yes;
    }
    return Repeat::No;
  }

  // The folder just opened through handle is the one listed (the entry
  // listed, none for a root): its index read, compared with the listed id,
  // no reparse attribute through the handle, not already on the path. False,
  // and counted, when it is not to be walked.
  bool Identified(Level& folder, const std::shared_ptr<const platform::ScopedHandle>& held,
                  const platform::FolderEntry* listed) {
    const platform::Handle handle = held->get();
    if (!os_.GetFileIndex(handle, folder.index)) {
      ++counts_.unlistedFolders;
      return false;
    }
    if (listed != nullptr && listed->hasFileId && listed->fileId != folder.index) {
      ++counts_.replacedFolders;
      return false;
    }
    if (listed != nullptr && seesReparsePoints_) {
      std::uint32_t attributes = 0, tag = 0;
      if (!os_.GetFileAttributeTag(handle, attributes, tag)) {
        ++counts_.unlistedFolders;
        return false;
      }
      if ((attributes & platform::kAttributeReparsePoint) != 0) {
        ++counts_.linkedFolders;
        return false;
      }
    }
    folder.handle = handle;
    folder.held = held;
    const Repeat repeat = OnPath(folder);
    if (repeat != Repeat::No) {
      ++(repeat == Repeat::Yes ? counts_.repeatedFolders : counts_.unlistedFolders);
      return false;
    }
    folder.listing.reset(new HandleListing(os_, handle, heldBytes_, kHeldListingBytes));
    return true;
  }

  bool TakeEntry(const Level& folder, const Entry& entry) {
    const platform::FolderEntry& listed = entry.listed;
    if (IsDots(listed.printableName)) return true;
    if ((listed.attributes & platform::kAttributeDirectory) != 0) {
      SubFolder(folder, entry);
      return true;
    }
    ++counts_.files;
    const platform::ListedReparse reparse = platform::ListedReparseOf(listed.attributes, listed.reparseTag);
    if (reparse == platform::ListedReparse::Link) {
      ++counts_.linkedFiles;
      return true;
    }
    if ((listed.attributes & kNotOnDisk) != 0) {
      ++counts_.offlineFiles;
      return true;
    }
    // A file listed as empty is handed on too: the size a folder lists is
    // updated lazily (NTFS, for a hard link's other names), only its own
    // handle tells.
    Candidate file;
    file.driveSerial = driveSerial_;
    file.size = listed.size;
    if (identifiesFolders_) {
      file.path = path_ + "\\" + listed.printableName;
      file.folder = folder.held;
      file.name = listed.name;
      file.reparsePoint = reparse == platform::ListedReparse::Filtered;
      file.hasFileId = listed.hasFileId;
      file.fileId = listed.fileId;
    } else {
      Text path, shortPath;
      if (!Child(folder, entry, kLongestFilePath, path, shortPath)) {
        ++counts_.unreachableFiles;
        return true;
      }
      file.path = std::move(path);
    }
    return take_(file);
  }

  // Enters the subfolder listed: pushes it, or counts why not.
  void SubFolder(const Level& folder, const Entry& entry) {
    if ((entry.listed.attributes & platform::kAttributeReparsePoint) != 0) {
      ++counts_.linkedFolders;
      return;
    }
    // The drive's root is level 0: this one would be at levels_.size().
    if (levels_.size() > kDeepestLevel) {
      ++counts_.tooDeepFolders;
      return;
    }
    std::unique_ptr<Level> child(new Level());
    if (!identifiesFolders_) {
      if (!Child(folder, entry, kLongestFolderPath, child->path, child->shortPath)) {
        ++counts_.unreachableFolders;
        return;
      }
      child->listing.reset(new PathListing(os_, child->path));
      Push(std::move(child));
      return;
    }
    // Relative to the folder checked, by the name listed. A file system that
    // refuses relative opens leaves its folders unlisted: never by path.
    std::uint32_t error = 0;
    auto handle = std::make_shared<const platform::ScopedHandle>(
        os_, os_.OpenRelative(folder.handle, entry.listed.name, platform::RelativeOpen::Folder, error));
    if (!handle->valid()) {
      ++counts_.unlistedFolders;
      return;
    }
    if (!Identified(*child, handle, &entry.listed)) return;
    path_ += "\\" + entry.listed.printableName;
    child->pathLength = path_.size();
    Push(std::move(child));
  }

  // The shorter of two names that can be passed (an 8.3 name may be the longer one: "A B" is "AB~1").
  static const Text& Shortest(const Text& longName, const Text& shortName) {
    if (!Passable(shortName)) return longName;
    if (!Passable(longName)) return shortName;
    return shortName.size() < longName.size() ? shortName : longName;
  }

  // How the entry is reached from folder (95/98/ME): the first of its long
  // name after the folder's path, its 8.3 name there, then the same after
  // the folder's 8.3 path, that can be passed within limit.
  static bool Child(const Level& folder, const Entry& entry, std::size_t limit, Text& path, Text& shortPath) {
    const Text& longName = entry.listed.printableName;
    const Text& shortName = entry.shortName;
    const Text* parents[] = {&folder.path, &folder.shortPath};
    for (const Text* parent : parents) {
      for (const Text* name : {&longName, &shortName}) {
        if (!Passable(*name) || parent->size() + 1 + name->size() > limit) continue;
        path = *parent + "\\" + *name;
        shortPath = folder.shortPath + "\\" + Shortest(longName, shortName);
        return true;
      }
    }
    return false;
  }

  platform::Services& os_;
  const Sink& take_;
  const bool identifiesFolders_;
  const bool seesReparsePoints_;  // 2000 and later: NT 4.0 has no reparse points
  std::uint32_t driveSerial_ = 0;
  // The folders being walked, outermost first; each level's index on the
  // NT family, for the look at whether a folder is already on the path.
  std::vector<std::unique_ptr<Level>> levels_;
  std::unordered_multiset<std::uint64_t> indexesOnPath_;
  // NT family: the listed path of the innermost folder, for the Report;
  // each level's is the part its pathLength gives.
  Text path_;
  std::size_t heldBytes_ = 0;  // entries read ahead, summed over the levels
  Counts counts_;
};

}  // namespace

platform::Handle OpenCandidate(platform::Services& os, const Candidate& file, std::uint32_t& error) {
  error = 0;
  if (file.folder == nullptr) return os.OpenFileForReading(file.path);
  // A deduplicated file's data come through its file system's filter.
  const platform::RelativeOpen kind =
      file.reparsePoint ? platform::RelativeOpen::ReparsedFileForReading : platform::RelativeOpen::FileForReading;
  return os.OpenRelative(file.folder->get(), file.name, kind, error);
}

Listed StillListed(platform::Services& os, platform::Handle handle, const Candidate& file) {
  if (!file.hasFileId) return Listed::Same;
  std::uint64_t index = 0;
  if (!os.GetFileIndex(handle, index)) return Listed::Unknown;
  return index == file.fileId ? Listed::Same : Listed::Replaced;
}

Counts WalkFixedDrives(platform::Services& os, const Sink& take) {
  DriveWalk walk(os, take);
  walk.Run();
  return walk.counts();
}

}  // namespace walk
