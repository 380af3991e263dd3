#include "walk/drive_walk.h"

#include <cstring>
#include <vector>

#include "platform/scoped.h"

namespace walk {

using platform::FindData;
using platform::Text;

namespace {

constexpr std::size_t kMaxPath = 260;  // MAX_PATH, with its NUL
// A file's path, and a folder's with the "\*" of its listing, within MAX_PATH.
constexpr std::size_t kLongestFilePath = kMaxPath - 1;
constexpr std::size_t kLongestFolderPath = kMaxPath - 1 - 2;
constexpr std::uint32_t kDriveListSize = 26 * 4 + 1;
constexpr std::uint32_t kNotOnDisk = platform::kAttributeOffline | platform::kAttributeRecallOnOpen |
                                     platform::kAttributeRecallOnDataAccess;

// A folder or file on the walk: how it is reached, and for a folder its
// identity where the system can tell one.
struct Node {
  Text path;       // long names where they can be passed
  Text shortPath;  // the shortest names that can be passed, 8.3 ones mostly
  // A folder's, on the NT family:
  platform::Handle handle = platform::kNoHandle;  // open while walked
  std::uint64_t index = 0;  // its file index on its volume
  // Volume serial and index, read only when an index repeats one on the path.
  platform::FileIdentity identity;
};

// One folder's entries. On the NT family through the folder's own handle,
// the one its identity was read through, so that what is listed is the
// folder that was checked; 95/98/ME, which open no folders, by its path.
class Listing {
 public:
  Listing(platform::Services& os, const Node& folder) : os_(os), folder_(folder) {}
  ~Listing() {
    if (find_ != platform::kInvalidHandle) os_.FindClose(find_);
  }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  // The next entry; false when none came, error then as FindNextFile's
  // (ERROR_FILE_NOT_FOUND when not even a first one came, as in an empty root).
  bool Next(FindData& data, std::uint32_t& error) {
    if (folder_.handle != platform::kNoHandle) return NextThroughHandle(data, error);
    if (find_ != platform::kInvalidHandle) return os_.FindNextFile(find_, data, error);
    if (started_) return false;
    started_ = true;
    find_ = os_.FindFirstFile(folder_.path + "\\*", data, error);
    return find_ != platform::kInvalidHandle;
  }

 private:
  bool NextThroughHandle(FindData& data, std::uint32_t& error) {
    if (at_ == entries_.size()) {
      if (!os_.ReadFolder(folder_.handle, !started_, entries_, error)) return false;
      started_ = true;
      at_ = 0;
      if (entries_.empty()) {
        error = platform::kErrorNoMoreFiles;
        return false;
      }
    }
    data = entries_[at_++];
    return true;
  }

  platform::Services& os_;
  const Node& folder_;
  bool started_ = false;
  platform::Handle find_ = platform::kInvalidHandle;
  std::vector<FindData> entries_;
  std::size_t at_ = 0;
};

// Whether a folder is already on the path being walked.
enum class Repeat { No, Yes, Unknown };

// A name the ANSI calls can pass: not empty, no '?' for characters outside
// the code page.
bool Passable(const Text& name) { return !name.empty() && name.find('?') == Text::npos; }

bool IsDots(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

class DriveWalk {
 public:
  DriveWalk(platform::Services& os, const Sink& take)
      : os_(os), take_(take), identifiesFolders_(os.Version().platformId == platform::kPlatformWin32Nt) {}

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

  bool WalkDrive(const Text& root) {
    if (!os_.GetVolumeInformation(root, driveSerial_)) {
      ++counts_.unreadDrives;
      return true;
    }
    Node drive;
    drive.path = root.substr(0, 2);
    drive.shortPath = drive.path;
    return WalkFolder(drive, true);
  }

  bool FullIdentity(Node& folder) {
    return folder.identity.known || os_.GetFileIdentity(folder.handle, folder.identity);
  }

  // The index alone is cheap to read; volume serial and index together
  // decide, and are read only when an index is already on the path (the
  // same folder, or one on another volume behind a link the listing did
  // not show).
  Repeat OnPath(Node& child) {
    for (Node* onPath : path_) {
      if (onPath->index != child.index) continue;
      if (!FullIdentity(*onPath) || !FullIdentity(child)) return Repeat::Unknown;
      if (platform::SameFile(onPath->identity, child.identity)) return Repeat::Yes;
    }
    return Repeat::No;
  }

  // false when the sink ended the walk.
  bool WalkFolder(Node& folder, bool root) {
    // On the NT family a folder is walked only once its index is known, so
    // that no loop can go unnoticed; 95/98/ME have no links to loop through.
    platform::ScopedHandle handle;
    if (identifiesFolders_) {
      handle = platform::ScopedHandle(os_, os_.OpenFolder(root ? folder.path + "\\" : folder.path));
      if (!handle.valid() || !os_.GetFileIndex(handle.get(), folder.index)) {
        ++counts_.unlistedFolders;
        return true;
      }
      folder.handle = handle.get();
      const Repeat repeat = OnPath(folder);
      if (repeat != Repeat::No) {
        ++(repeat == Repeat::Yes ? counts_.repeatedFolders : counts_.unlistedFolders);
        return true;
      }
    }
    Listing listing(os_, folder);
    FindData data;
    std::uint32_t error = 0;
    if (!listing.Next(data, error)) {
      // An empty drive root lists nothing at all, not even "." and "..".
      if (root && error == platform::kErrorFileNotFound) {
        ++counts_.folders;
      } else {
        ++counts_.unlistedFolders;
      }
      return true;
    }
    ++counts_.folders;
    path_.push_back(&folder);
    bool going = true;
    do {
      going = Entry(folder, data);
    } while (going && listing.Next(data, error));
    path_.pop_back();
    if (going && error != platform::kErrorNoMoreFiles) ++counts_.unlistedFolders;
    return going;
  }

  bool Entry(const Node& folder, const FindData& data) {
    if (IsDots(data.fileName)) return true;
    if ((data.attributes & platform::kAttributeDirectory) != 0) return SubFolder(folder, data);
    ++counts_.files;
    const bool reparse = (data.attributes & platform::kAttributeReparsePoint) != 0;
    if (reparse && (data.reserved0 & platform::kReparseTagNameSurrogate) != 0) {
      ++counts_.linkedFiles;
    } else if ((data.attributes & kNotOnDisk) != 0) {
      ++counts_.offlineFiles;
    } else if (data.sizeHigh == 0 && data.sizeLow == 0) {
      ++counts_.emptyFiles;
    } else {
      Node file;
      if (!Child(folder, data, kLongestFilePath, file)) {
        ++counts_.unreachableFiles;
        return true;
      }
      const std::uint64_t size = (static_cast<std::uint64_t>(data.sizeHigh) << 32) | data.sizeLow;
      return take_(Candidate{file.path, driveSerial_, size});
    }
    return true;
  }

  bool SubFolder(const Node& folder, const FindData& data) {
    if ((data.attributes & platform::kAttributeReparsePoint) != 0) {
      ++counts_.linkedFolders;
      return true;
    }
    Node child;
    if (!Child(folder, data, kLongestFolderPath, child)) {
      ++counts_.unreachableFolders;
      return true;
    }
    return WalkFolder(child, false);
  }

  // The shorter of two names that can be passed (an 8.3 name may be the longer one: "A B" is "AB~1").
  static const Text& Shortest(const Text& longName, const Text& shortName) {
    if (!Passable(shortName)) return longName;
    if (!Passable(longName)) return shortName;
    return shortName.size() < longName.size() ? shortName : longName;
  }

  // How the entry is reached from folder: the first of its long name after
  // the folder's path, its 8.3 name there, then the same after the folder's
  // 8.3 path, that can be passed within limit.
  static bool Child(const Node& folder, const FindData& data, std::size_t limit, Node& child) {
    const Text longName = data.fileName;
    const Text shortName = data.alternateFileName;
    const Text* parents[] = {&folder.path, &folder.shortPath};
    for (const Text* parent : parents) {
      for (const Text* name : {&longName, &shortName}) {
        if (!Passable(*name) || parent->size() + 1 + name->size() > limit) continue;
        child.path = *parent + "\\" + *name;
        child.shortPath = folder.shortPath + "\\" + Shortest(longName, shortName);
        return true;
      }
    }
    return false;
  }

  platform::Services& os_;
  const Sink& take_;
  const bool identifiesFolders_;
  std::uint32_t driveSerial_ = 0;
  std::vector<Node*> path_;  // the folders being walked, outermost first
  Counts counts_;
};

}  // namespace

Counts WalkFixedDrives(platform::Services& os, const Sink& take) {
  DriveWalk walk(os, take);
  walk.Run();
  return walk.counts();
}

}  // namespace walk
