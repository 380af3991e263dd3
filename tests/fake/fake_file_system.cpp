#include "fake/fake_file_system.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/ascii_text.h"
#include "platform/printed_path.h"

namespace platform {

namespace {

constexpr std::size_t kMaxPath = 260;       // MAX_PATH, with the NUL
constexpr std::uint32_t kAttributeArchive = 0x20;
constexpr std::uint32_t kErrorInvalidName = 123;
constexpr std::uint32_t kErrorNameTooLong = 206;  // ERROR_FILENAME_EXCED_RANGE
constexpr int kMostLinksFollowed = 32;

bool RefusedByAnsiCalls(const Text& name) {
  return name.find_first_of("?*") != Text::npos || name.find("{U+") != Text::npos;
}

// Where name holds a character written {U+XXXX} at `at`: its code point and
// the length of its notation; false where there is none.
bool WideNotation(const Text& name, std::size_t at, std::uint32_t& codePoint, std::size_t& length) {
  if (name.compare(at, 3, "{U+") != 0) return false;
  codePoint = 0;
  std::size_t digits = 0;
  for (std::size_t i = at + 3; i < name.size() && digits <= 6; ++i, ++digits) {
    const char c = name[i];
    if (c == '}') {
      length = i + 1 - at;
      return digits >= 4 && codePoint <= 0x10FFFF;
    }
    const bool digit = c >= '0' && c <= '9';
    if (!digit && !(c >= 'A' && c <= 'F')) return false;
    codePoint = codePoint * 16 + static_cast<std::uint32_t>(digit ? c - '0' : c - 'A' + 10);
  }
  return false;
}

// The name as the ANSI calls list it: '?' for each character the code page lacks.
Text AnsiListed(const Text& name) {
  Text listed;
  for (std::size_t at = 0; at < name.size();) {
    std::uint32_t codePoint = 0;
    std::size_t length = 0;
    if (WideNotation(name, at, codePoint, length)) {
      listed += '?';
      at += length;
    } else {
      listed += name[at++];
    }
  }
  return listed;
}

void CopyName(const Text& name, char* out, std::size_t size) {
  std::size_t n = std::min(name.size(), size - 1);
  std::memcpy(out, name.data(), n);
  out[n] = '\0';
}

std::vector<Text> Split(const Text& path) {
  std::vector<Text> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('\\', start);
    parts.push_back(path.substr(start, end - start));
    if (end == Text::npos) return parts;
    start = end + 1;
  }
}

Text LastPart(const Text& path) {
  std::size_t slash = path.rfind('\\');
  return slash == Text::npos ? path : path.substr(slash + 1);
}

// A key: a drive's root is "C:"; any other entry is its folder's number
// and its upper-case name, "#12\\NAME", so that a key stays short however
// deep the entry lies. A case twin's is the first one's with a mark and its
// number after it, "#12\\NAME|2": '|' is in no Windows name.
constexpr char kNumbered = '#';
constexpr char kTwinMark = '|';

// The key of the nth case twin of the entry at first.
Text TwinKey(const Text& first, int n) { return first + kTwinMark + std::to_string(n); }

// A key's last part as a name: without its twin's mark.
Text Unmarked(const Text& part) { return part.substr(0, part.find(kTwinMark)); }

bool IsDirectChild(const Text& key, const Text& prefix) {
  return key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0 &&
         key.find('\\', prefix.size()) == Text::npos;
}

}  // namespace

FakeFileSystem::FakeFileSystem() { AddDrive('C'); }

Text FakeFileSystem::Resolve(const Text& path) const { return AsciiUpper(ResolveAsWritten(path)); }

Text FakeFileSystem::ResolveAsWritten(const Text& path) const {
  Text full;
  bool hasDrive = path.size() >= 2 && path[1] == ':';
  if (hasDrive) {
    full = path;
  } else if (!path.empty() && path[0] == '\\') {
    full = currentDirectory.substr(0, 2) + path;
  } else {
    full = currentDirectory + "\\" + path;
  }
  while (full.size() > 2 && full.back() == '\\') full.pop_back();
  return full;
}

Text FakeFileSystem::FullPathName(const Text& path) const {
  const auto slash = [](char c) { return c == '\\' || c == '/'; };
  const bool device = path.size() >= 4 && slash(path[0]) && slash(path[1]) && (path[2] == '.' || path[2] == '?') &&
                      slash(path[3]);
  if (!device) return ResolveAsWritten(path);
  if (path.compare(0, 4, "\\\\?\\") == 0) return path;
  std::vector<Text> names;
  Text name;
  for (std::size_t at = 4; at <= path.size(); ++at) {
    if (at < path.size() && !slash(path[at])) {
      name += path[at];
      continue;
    }
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    name.clear();
  }
  Text full = Text("\\\\") + path[2] + "\\";
  for (std::size_t i = 0; i < names.size(); ++i) full += (i == 0 ? "" : "\\") + names[i];
  if (!names.empty() && slash(path.back())) full += '\\';
  return Win32Rewritten(full);
}

Text FakeFileSystem::ChildPrefix(const Text& folderKey) const {
  const auto node = folderNodes_.find(folderKey);
  if (node == folderNodes_.end()) return Text();
  return kNumbered + std::to_string(node->second) + "\\";
}

Text FakeFileSystem::ChildKey(const Text& folderKey, const Text& upperName) const {
  const Text prefix = ChildPrefix(folderKey);
  return prefix.empty() ? Text() : prefix + upperName;
}

Text FakeFileSystem::KeyOf(const Text& full) const {
  const std::vector<Text> parts = Split(full);
  Text key = parts[0];
  for (std::size_t i = 1; i < parts.size() && !key.empty(); ++i) key = ChildKey(key, parts[i]);
  return key;
}

// Each part's folder up to the root, then the root's own key.
std::vector<Text> FakeFileSystem::KeysUp(const Text& key) const {
  std::vector<Text> up;
  for (Text at = key; !at.empty();) {
    up.push_back(at);
    if (at[0] != kNumbered) break;
    const std::size_t slash = at.find('\\');
    const std::size_t node = std::stoul(at.substr(1, slash - 1));
    at = node < nodeKeys_.size() ? nodeKeys_[node] : Text();
  }
  return up;
}

Text FakeFileSystem::PathAt(const Text& key) const {
  const std::vector<Text> up = KeysUp(key);
  Text path;
  for (auto it = up.rbegin(); it != up.rend(); ++it) {
    path += it == up.rbegin() ? *it : "\\" + Unmarked(LastPart(*it));
  }
  return path;
}

Text FakeFileSystem::FolderKey(const Text& path) const {
  const Text key = KeyOf(Resolve(path));
  return folders_.count(key) != 0 ? key : Text();
}

char FakeFileSystem::DriveOf(const Text& key) const {
  if (key.empty()) return '\0';
  if (key[0] != kNumbered) return key[0];
  const std::size_t node = std::stoul(key.substr(1, key.find('\\') - 1));
  return node < nodeDrives_.size() ? nodeDrives_[node] : '\0';
}

FakeFolder& FakeFileSystem::MakeFolder(const Text& key, const Text& name) {
  auto it = folders_.find(key);
  if (it != folders_.end()) return it->second;
  FakeFolder& made = folders_[key];
  made.id = nextId_++;
  made.name = name;
  folderNodes_[key] = nodeKeys_.size();
  nodeDrives_.push_back(DriveOf(key));
  nodeKeys_.push_back(key);
  return made;
}

Text FakeFileSystem::MakeFolders(const Text& given) {
  // given: an absolute path in the case it was written; every folder on it
  // (each part before a backslash), and the key of the last part.
  const std::vector<Text> parts = Split(given);
  Text key = AsciiUpper(parts[0]);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i > 0) key = ChildKey(key, AsciiUpper(parts[i]));
    MakeFolder(key, parts[i]);
  }
  return parts.size() == 1 ? key : ChildKey(key, AsciiUpper(parts.back()));
}

Text FakeFileSystem::AddFolderChain(const Text& folderKey, const Text& name, std::size_t depth) {
  Text key = folderKey;
  for (std::size_t i = 0; i < depth && !key.empty(); ++i) {
    key = ChildKey(key, AsciiUpper(name));
    if (!key.empty()) MakeFolder(key, name);
  }
  return key;
}

FakeFile& FakeFileSystem::AddFileIn(const Text& folderKey, const Text& name, std::string contents) {
  return AddFileAtKey(ChildKey(folderKey, AsciiUpper(name)), name, std::move(contents));
}

FakeFile& FakeFileSystem::AddFileAtKey(const Text& key, const Text& name, std::string contents) {
  EraseFileAt(key);  // a file there before lives on under its other names
  auto file = std::make_shared<FakeFile>();
  file->contents = std::move(contents);
  file->id = nextId_++;
  file->name = name;
  files_[key] = file;
  fileKeys_[file->id] = key;
  return *file;
}

FakeFile& FakeFileSystem::AddFile(const Text& path, std::string contents) {
  const Text full = Resolve(path);
  const Text given = full.size() == path.size() ? path : full;
  return AddFileAtKey(MakeFolders(given), LastPart(given), std::move(contents));
}

FakeFile* FakeFileSystem::FindFile(const Text& path) { return FileAtKey(KeyOf(Resolve(path))); }

FakeFile* FakeFileSystem::FileAtKey(const Text& key) {
  auto it = files_.find(key);
  return it == files_.end() ? nullptr : it->second.get();
}

bool FakeFileSystem::EraseFileAt(const Text& key) {
  auto it = files_.find(key);
  if (it == files_.end()) return false;
  const std::shared_ptr<FakeFile> file = it->second;
  files_.erase(it);
  --file->numberOfLinks;
  if (otherNames_.erase(key) != 0) {
    if (fileKeys_[file->id] == key) fileKeys_[file->id] = NamesOf(file->id).front();
    return true;
  }
  // The first name went: the next one takes its place.
  const std::vector<Text> rest = NamesOf(file->id);
  if (rest.empty()) return true;
  const Text next = rest.front();
  file->name = otherNames_.at(next).name;
  file->shortName = otherNames_.at(next).shortName;
  otherNames_.erase(next);
  fileKeys_[file->id] = next;
  return true;
}

std::vector<Text> FakeFileSystem::NamesOf(std::uint32_t id) const {
  std::vector<Text> names;
  for (const auto& entry : files_) {
    if (entry.second->id != id) continue;
    const bool isFirst = otherNames_.count(entry.first) == 0;
    names.insert(isFirst ? names.begin() : names.end(), entry.first);
  }
  return names;
}

FakeFile& FakeFileSystem::AddSecondName(const Text& path, const Text& secondName, const Text& shortName) {
  const std::shared_ptr<FakeFile> file = files_.at(KeyOf(Resolve(path)));
  const Text full = Resolve(secondName);
  const Text given = full.size() == secondName.size() ? secondName : full;
  const Text key = MakeFolders(given);
  EraseFileAt(key);
  files_[key] = file;
  otherNames_[key] = OtherName{LastPart(given), shortName};
  ++file->numberOfLinks;
  return *file;
}

const Text& FakeFileSystem::ListedName(const Text& key, const FakeFile& file) const {
  auto other = otherNames_.find(key);
  return other == otherNames_.end() ? file.name : other->second.name;
}

const Text& FakeFileSystem::ListedShortName(const Text& key, const FakeFile& file) const {
  auto other = otherNames_.find(key);
  return other == otherNames_.end() ? file.shortName : other->second.shortName;
}

Text FakeFileSystem::ListedPathAt(const Text& key) const {
  auto it = files_.find(key);
  if (it == files_.end()) return Text();
  const std::vector<Text> up = KeysUp(key);
  Text path;
  for (auto folder = up.rbegin(); folder + 1 != up.rend(); ++folder) {
    auto listed = folders_.find(*folder);
    path += (listed == folders_.end() ? Unmarked(LastPart(*folder)) : listed->second.name) + "\\";
  }
  return path + ListedName(key, *it->second);
}

void FakeFileSystem::MoveFile(const Text& from, const Text& to) {
  const Text old = KeyOf(Resolve(from));
  auto it = files_.find(old);
  if (it == files_.end()) return;
  const std::shared_ptr<FakeFile> file = it->second;
  files_.erase(it);
  const Text key = MakeFolders(Resolve(to));
  files_[key] = file;
  auto other = otherNames_.find(old);
  if (other != otherNames_.end()) {
    OtherName moved = other->second;
    otherNames_.erase(other);
    moved.name = LastPart(to);
    otherNames_[key] = moved;
  } else {
    file->name = LastPart(to);
  }
  if (fileKeys_[file->id] == old) fileKeys_[file->id] = key;
}

void FakeFileSystem::MoveFolder(const Text& from, const Text& to) {
  // What it holds is keyed by its number, which goes along: only the
  // folder's own key changes.
  const Text old = KeyOf(Resolve(from));
  auto it = folders_.find(old);
  if (it == folders_.end()) return;
  FakeFolder folder = it->second;
  const std::size_t node = folderNodes_.at(old);
  folders_.erase(it);
  folderNodes_.erase(old);
  const Text moved = MakeFolders(Resolve(to));
  folder.name = LastPart(to);
  folders_[moved] = folder;
  folderNodes_[moved] = node;
  nodeKeys_[node] = moved;
  // A move to another drive: each folder's drive again.
  for (std::size_t n = 0; n < nodeKeys_.size(); ++n) nodeDrives_[n] = KeysUp(nodeKeys_[n]).back()[0];
}

FakeFolder& FakeFileSystem::AddFolder(const Text& path) {
  const Text full = Resolve(path);
  MakeFolders((full.size() == path.size() ? path : full) + "\\");
  FakeFolder& folder = folders_.at(KeyOf(full));
  folder.name = LastPart(path);
  return folder;
}

FakeFolder& FakeFileSystem::AddCaseTwinFolder(const Text& path) {
  const Text full = Resolve(path);
  const Text first = MakeFolders(full.size() == path.size() ? path : full);
  int n = 2;
  while (folders_.count(TwinKey(first, n)) != 0 || files_.count(TwinKey(first, n)) != 0) ++n;
  return MakeFolder(TwinKey(first, n), LastPart(path));
}

FakeFile& FakeFileSystem::AddCaseTwinFile(const Text& path, std::string contents) {
  const Text full = Resolve(path);
  const Text first = MakeFolders(full.size() == path.size() ? path : full);
  int n = 2;
  while (folders_.count(TwinKey(first, n)) != 0 || files_.count(TwinKey(first, n)) != 0) ++n;
  return AddFileAtKey(TwinKey(first, n), LastPart(path), std::move(contents));
}

Text FakeFileSystem::NameAt(const Text& key) const {
  const auto folder = folders_.find(key);
  if (folder != folders_.end()) return folder->second.name;
  const auto file = files_.find(key);
  return file == files_.end() ? Text() : ListedName(key, *file->second);
}

std::vector<Text> FakeFileSystem::CaseTwinsOf(const Text& first) const {
  std::vector<Text> twins;
  if (folders_.count(first) != 0 || files_.count(first) != 0) twins.push_back(first);
  const Text marked = first + kTwinMark;
  std::vector<Text> marks;
  for (auto it = folders_.lower_bound(marked); it != folders_.end() && it->first.compare(0, marked.size(), marked) == 0;
       ++it) {
    marks.push_back(it->first);
  }
  for (auto it = files_.lower_bound(marked); it != files_.end() && it->first.compare(0, marked.size(), marked) == 0;
       ++it) {
    marks.push_back(it->first);
  }
  // By their numbers: "|2" before "|10".
  std::sort(marks.begin(), marks.end(),
            [](const Text& a, const Text& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });
  twins.insert(twins.end(), marks.begin(), marks.end());
  return twins;
}

Text FakeFileSystem::NamedChildKey(const Text& folderKey, const Text& name) const {
  const Text first = ChildKey(folderKey, AsciiUpper(name));
  if (first.empty()) return Text();
  const std::vector<Text> twins = CaseTwinsOf(first);
  for (const Text& twin : twins) {
    if (NameAt(twin) == name) return twin;
  }
  return twins.empty() ? first : twins.front();
}

Text FakeFileSystem::ExactKey(const Text& path) const {
  const std::vector<Text> parts = Split(ResolveAsWritten(path));
  Text key = AsciiUpper(parts[0]);
  if (folders_.count(key) == 0) return Text();
  for (std::size_t i = 1; i < parts.size(); ++i) {
    key = NamedChildKey(key, parts[i]);
    if (key.empty() || NameAt(key) != parts[i]) return Text();
  }
  return key;
}

FakeFolder* FakeFileSystem::FindFolder(const Text& path) {
  auto it = folders_.find(KeyOf(Resolve(path)));
  return it == folders_.end() ? nullptr : &it->second;
}

FakeFolder& FakeFileSystem::AddFolderLink(const Text& path, const Text& target, bool reparse) {
  FakeFolder& folder = AddFolder(path);
  folder.sameAs = target;
  if (reparse) {
    folder.attributes |= kAttributeReparsePoint;
    folder.reparseTag = kReparseTagMountPoint;
  }
  return folder;
}

FakeFile& FakeFileSystem::AddFileLink(const Text& path, const Text& target, bool reparse) {
  FakeFile& file = AddFile(path, std::string());
  file.linkTo = target;
  if (reparse) {
    file.attributes |= kAttributeReparsePoint;
    file.reparseTag = kReparseTagSymlink;
  }
  return file;
}

FakeDrive& FakeFileSystem::AddDrive(char letter, std::uint32_t type, std::uint32_t serial) {
  const char upper = AsciiUpper(Text(1, letter))[0];
  FakeDrive& drive = drives_[upper];
  drive = FakeDrive{type, serial, true};
  MakeFolders(Text(1, upper) + ":\\");
  return drive;
}

void FakeFileSystem::RemoveDrive(char letter) { drives_.erase(AsciiUpper(Text(1, letter))[0]); }

FakeDrive& FakeFileSystem::AddVolumeAt(const Text& folder, char letter, bool lettered, std::uint32_t serial) {
  FakeDrive& drive = AddDrive(letter, kDriveFixed, serial);
  drive.lettered = lettered;
  FakeFolder& mount = AddFolderLink(folder, AsciiUpper(Text(1, letter)) + ":\\", true);
  mount.mountsVolume = true;
  return drive;
}

Text FakeFileSystem::VolumePathOf(const Text& path) const {
  const Text full = Resolve(path);
  const auto drive = full.size() >= 2 && full[1] == ':' ? drives_.find(full[0]) : drives_.end();
  if (drive == drives_.end() || !drive->second.lettered) return Text();
  // The folders the path names, from its root down; the deepest a volume
  // is mounted at.
  std::size_t mounted = 2;
  Text key = full.substr(0, 2);
  for (std::size_t slash = full.find('\\'); slash != Text::npos && !key.empty();) {
    const std::size_t end = full.find('\\', slash + 1);
    const Text part = full.substr(slash + 1, end == Text::npos ? Text::npos : end - slash - 1);
    key = ChildKey(key, part);
    const auto folder = folders_.find(key);
    if (folder == folders_.end()) break;
    if (folder->second.mountsVolume) mounted = end == Text::npos ? full.size() : end;
    slash = end;
  }
  return full.substr(0, mounted) + "\\";
}

Text FakeFileSystem::FinalPathOf(const Text& key) const {
  const auto drive = drives_.find(DriveOf(key));
  const Text path = PathAt(key);
  if (drive == drives_.end() || drive->second.lettered) return path;
  for (const auto& folder : folders_) {
    if (folder.second.mountsVolume && Resolve(folder.second.sameAs) == path.substr(0, 2)) {
      return PathAt(folder.first) + path.substr(2);
    }
  }
  return Text();
}

Text FakeFileSystem::DriveStrings() const {
  Text strings;
  for (const auto& drive : drives_) {
    if (!drive.second.lettered) continue;
    strings += drive.first;
    strings += ":\\";
    strings += '\0';
  }
  return strings;
}

const FakeDrive* FakeFileSystem::Drive(const Text& root) const {
  const Text key = AsciiUpper(root);
  if (key.size() != 3 || key[1] != ':' || key[2] != '\\') return nullptr;
  auto it = drives_.find(key[0]);
  return it == drives_.end() || !it->second.lettered ? nullptr : &it->second;
}

Text FakeFileSystem::ChildByShortName(const Text& folder, const Text& part) const {
  const Text prefix = ChildPrefix(folder);
  if (prefix.empty()) return Text();
  for (auto it = folders_.lower_bound(prefix); it != folders_.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    if (IsDirectChild(it->first, prefix) && !it->second.shortName.empty() &&
        AsciiUpper(it->second.shortName) == part) {
      return it->first;
    }
  }
  for (auto it = files_.lower_bound(prefix); it != files_.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    const Text& shortName = ListedShortName(it->first, *it->second);
    if (IsDirectChild(it->first, prefix) && !shortName.empty() && AsciiUpper(shortName) == part) {
      return it->first;
    }
  }
  return Text();
}

Text FakeFileSystem::Follow(const Text& full, int depth) const {
  if (depth > kMostLinksFollowed) return Text();
  const std::vector<Text> parts = Split(full);
  Text current = parts[0];
  if (folders_.count(current) == 0) return Text();
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    Text next = ChildKey(current, parts[i]);
    if (folders_.count(next) == 0 && files_.count(next) == 0) next = ChildByShortName(current, parts[i]);
    if (next.empty()) return Text();
    auto folder = folders_.find(next);
    if (folder != folders_.end()) {
      current = folder->second.sameAs.empty() ? next : Follow(Resolve(folder->second.sameAs), depth + 1);
      if (current.empty()) return Text();
      continue;
    }
    const FakeFile& file = *files_.at(next);
    if (!last) return Text();  // a file is no folder
    if (file.linkTo.empty()) return next;
    return Follow(Resolve(file.linkTo), depth + 1);
  }
  return current;
}

bool FakeFileSystem::Reach(const Text& name, Reached& reached) const {
  // "\\?\C:\..." names that drive's path as written, "\\.\C:\..." the
  // path it is once made whole; other such names are devices.
  if (name.size() >= 4 && name.compare(0, 2, "\\\\") == 0 && (name[2] == '?' || name[2] == '.') &&
      name[3] == '\\') {
    const bool literal = name[2] == '?';
    const Text rest = (literal ? name : FullPathName(name)).substr(4);
    if (rest.size() < 3 || rest[1] != ':' || rest[2] != '\\') return false;
    return literal ? ReachFull(Redirected(Resolve(rest)), reached) : Reach(rest, reached);
  }
  // A device is no file of the file system; what is so named is not reached.
  if (NamesDevice(name)) return false;
  const Text full = Redirected(Resolve(Win32Rewritten(name)));
  if (RefusedByAnsiCalls(name) || full.size() >= kMaxPath) return false;
  const auto drive = drives_.find(full[0]);
  if (drive != drives_.end() && !drive->second.lettered) return false;
  return ReachFull(full, reached);
}

// A full path as the file system takes it, as a link's target is: no Win32
// rewriting, no wildcard refused, no length limit, no redirection.
bool FakeFileSystem::ReachFull(const Text& full, Reached& reached) const {
  const Text key = Follow(full, 0);
  if (key.empty()) return false;
  reached.key = key;
  auto folder = folders_.find(key);
  reached.folder = folder != folders_.end();
  reached.id = reached.folder ? folder->second.id : files_.at(key)->id;
  auto drive = drives_.find(DriveOf(key));
  reached.serial = drive == drives_.end() ? 0 : drive->second.serial;
  return true;
}

bool FakeFileSystem::List(const Text& pattern, std::vector<FindData>& entries,
                          std::uint32_t& error) const {
  entries.clear();
  if (pattern.size() >= kMaxPath) {
    error = kErrorNameTooLong;
    return false;
  }
  if (pattern.size() < 2 || pattern.compare(pattern.size() - 2, 2, "\\*") != 0 ||
      RefusedByAnsiCalls(pattern.substr(0, pattern.size() - 2))) {
    error = kErrorInvalidName;
    return false;
  }
  Reached folder;
  if (!Reach(pattern.substr(0, pattern.size() - 2), folder) || !folder.folder) {
    error = kErrorPathNotFound;
    return false;
  }
  if (!ListFolderAt(folder.key, entries, error)) return false;
  for (FindData& data : entries) CopyName(AnsiListed(data.fileName), data.fileName, sizeof data.fileName);
  return true;
}

bool FakeFileSystem::ListFolderAt(const Text& key, std::vector<FindData>& entries, std::uint32_t& error) const {
  entries.clear();
  const auto at = folders_.find(key);
  if (at == folders_.end()) {
    error = kErrorPathNotFound;  // gone since
    return false;
  }
  if (!at->second.listable) {
    error = kErrorAccessDenied;
    return false;
  }
  std::vector<std::pair<Text, FindData>> found;
  if (key.find('\\') != Text::npos) {  // roots have no "." and ".."
    for (const char* dots : {".", ".."}) {
      FindData data;
      data.attributes = kAttributeDirectory;
      CopyName(dots, data.fileName, sizeof data.fileName);
      found.push_back({Text(), data});
    }
  }
  const Text prefix = ChildPrefix(key);
  for (auto it = folders_.lower_bound(prefix); it != folders_.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    if (!IsDirectChild(it->first, prefix)) continue;
    FindData data;
    data.attributes = it->second.attributes;
    data.reserved0 = (data.attributes & kAttributeReparsePoint) != 0 ? it->second.reparseTag : 0;
    CopyName(it->second.name, data.fileName, sizeof data.fileName);
    CopyName(it->second.shortName, data.alternateFileName, sizeof data.alternateFileName);
    found.push_back({it->first, data});
  }
  for (auto it = files_.lower_bound(prefix); it != files_.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    if (!IsDirectChild(it->first, prefix)) continue;
    const FakeFile& file = *it->second;
    FindData data;
    data.attributes = (file.archive ? kAttributeArchive : 0) | file.attributes | (file.readOnly ? kAttributeReadOnly : 0);
    data.reserved0 = (data.attributes & kAttributeReparsePoint) != 0 ? file.reparseTag : 0;
    std::uint64_t size = file.ListedSize();
    // A link that is no reparse point lists as its target, as under Wine.
    if (!file.linkTo.empty() && (file.attributes & kAttributeReparsePoint) == 0) {
      const Text target = Follow(Resolve(file.linkTo), 0);  // a key
      auto reached = files_.find(target);
      if (reached != files_.end()) size = reached->second->ListedSize();
    }
    if (file.listedSize) size = *file.listedSize;
    data.sizeHigh = static_cast<std::uint32_t>(size >> 32);
    data.sizeLow = static_cast<std::uint32_t>(size);
    CopyName(ListedName(it->first, file), data.fileName, sizeof data.fileName);
    CopyName(ListedShortName(it->first, file), data.alternateFileName, sizeof data.alternateFileName);
    found.push_back({it->first, data});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& entry : found) entries.push_back(entry.second);
  if (entries.empty()) {
    error = kErrorFileNotFound;
    return false;
  }
  return true;
}

FakeFile* FakeFileSystem::FileById(std::uint32_t id, Text* key) {
  auto where = fileKeys_.find(id);
  if (where == fileKeys_.end()) return nullptr;
  auto it = files_.find(where->second);
  // The path may since name another file, or none.
  if (it == files_.end() || it->second->id != id) return nullptr;
  if (key != nullptr) *key = it->first;
  return it->second.get();
}

// ==== Names as the NT calls see them, and opens relative to a folder ========

namespace {

// The name as the fake keeps it: its code page's bytes, and {U+XXXX} for
// every other character.
Text Narrow(const WideText& name) {
  Text narrow;
  for (std::size_t at = 0; at < name.size(); ++at) {
    const char16_t c = name[at];
    if (c < 0x100) {
      narrow += static_cast<char>(c);
      continue;
    }
    std::uint32_t codePoint = c;
    if (c >= 0xD800 && c < 0xDC00 && at + 1 < name.size() && name[at + 1] >= 0xDC00 && name[at + 1] < 0xE000) {
      codePoint = 0x10000 + ((static_cast<std::uint32_t>(c) - 0xD800) << 10) + (name[++at] - 0xDC00);
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "{U+%04X}", static_cast<unsigned>(codePoint));
    narrow += digits;
  }
  return narrow;
}

bool IsDotsName(const Text& name) { return name == "." || name == ".."; }

WideText Widen(const Text& name) {
  WideText wide;
  for (std::size_t at = 0; at < name.size();) {
    std::uint32_t codePoint = 0;
    std::size_t length = 0;
    if (!WideNotation(name, at, codePoint, length)) {
      wide += static_cast<char16_t>(static_cast<unsigned char>(name[at++]));
      continue;
    }
    if (codePoint >= 0x10000) {
      wide += static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
      wide += static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<char16_t>(codePoint);
    }
    at += length;
  }
  return wide;
}

}  // namespace

Text FakeNarrowText(const WideText& text) { return Narrow(text); }

WideText FakeWidenedText(const Text& text) {
  WideText wide;
  for (char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  return wide;
}

bool FakeNarrowCharacter(const WideText& character, Text& bytes) {
  if (character.size() != 1 || character[0] >= 0x100) return false;
  bytes.assign(1, static_cast<char>(character[0]));
  return true;
}

Text FakeFileSystem::Win32Rewritten(const Text& path) {
  Text rewritten = path;
  const std::size_t lastStart = rewritten.rfind('\\') + 1;  // npos + 1 is 0
  while (rewritten.size() > lastStart && (rewritten.back() == '.' || rewritten.back() == ' ')) {
    // "." and ".." are names of their own.
    const Text last = rewritten.substr(lastStart);
    if (last == "." || last == "..") break;
    rewritten.pop_back();
  }
  return rewritten;
}

bool FakeFileSystem::NamesDevice(const Text& path) {
  const Text last = AsciiUpper(Win32Rewritten(LastPart(path)));
  Text base = last.substr(0, last.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (base == device) return true;
  }
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

bool FakeFileSystem::ListEntriesAt(const Text& key, std::vector<FolderEntry>& entries,
                                   std::uint32_t& error) const {
  entries.clear();
  std::vector<FindData> listed;
  if (!ListFolderAt(key, listed, error)) return false;
  for (const FindData& data : listed) {
    FolderEntry entry;
    entry.attributes = data.attributes;
    entry.reparseTag = data.reserved0;
    entry.size = (static_cast<std::uint64_t>(data.sizeHigh) << 32) | data.sizeLow;
    entry.name = Widen(data.fileName);
    entry.printableName = PrintedPath(entry.name, FakeNarrowCharacter);
    // A link that is no reparse point (a bind mount, a file link under
    // Wine) lists with what it leads to, as a stat that follows it.
    Reached reached;
    entry.hasFileId = !IsDotsName(data.fileName) && ReachChild(key, entry.name, true, reached);
    entry.fileId = entry.hasFileId ? reached.id : 0;
    entries.push_back(entry);
  }
  return true;
}

bool FakeFileSystem::ReachChild(const Text& folderKey, const WideText& name, bool asLink, Reached& reached) const {
  const Text key = NamedChildKey(folderKey, Narrow(name));
  const auto folder = folders_.find(key);
  const auto file = files_.find(key);
  if (folder == folders_.end() && file == files_.end()) return false;
  const bool link = folder != folders_.end() ? !folder->second.sameAs.empty() : !file->second->linkTo.empty();
  const std::uint32_t attributes = folder != folders_.end() ? folder->second.attributes : file->second->attributes;
  if (link && !(asLink && (attributes & kAttributeReparsePoint) != 0)) {
    // Followed: what the link leads to, by its path.
    const Text target = folder != folders_.end() ? folder->second.sameAs : file->second->linkTo;
    return ReachFull(Resolve(target), reached);
  }
  reached.key = key;
  reached.folder = folder != folders_.end();
  reached.id = reached.folder ? folder->second.id : file->second->id;
  auto drive = drives_.find(DriveOf(key));
  reached.serial = drive == drives_.end() ? 0 : drive->second.serial;
  return true;
}

bool FakeFileSystem::FolderOnTheWay(const Text& folderKey, const WideText& name, Text& lastFolderKey,
                                    WideText& lastName, std::uint32_t& error) const {
  lastFolderKey = folderKey;
  std::size_t start = 0;
  for (std::size_t end = name.find(u'\\'); end != WideText::npos; start = end + 1, end = name.find(u'\\', start)) {
    if (end == start) {
      error = kErrorInvalidName;  // STATUS_OBJECT_NAME_INVALID
      return false;
    }
    Reached folder;
    if (!ReachChild(lastFolderKey, name.substr(start, end - start), false, folder) || !folder.folder) {
      error = kErrorPathNotFound;  // STATUS_OBJECT_PATH_NOT_FOUND
      return false;
    }
    lastFolderKey = folder.key;
  }
  lastName = name.substr(start);
  if (lastName.empty()) {
    error = kErrorInvalidName;
    return false;
  }
  return true;
}

bool FakeFileSystem::AttributesAt(const Text& key, std::uint32_t& attributes, std::uint32_t& tag) const {
  const auto folder = folders_.find(key);
  if (folder != folders_.end()) {
    attributes = folder->second.attributes;
    tag = (attributes & kAttributeReparsePoint) != 0 ? folder->second.reparseTag : 0;
    return true;
  }
  const auto file = files_.find(key);
  if (file == files_.end()) return false;
  attributes = (file->second->archive ? kAttributeArchive : 0) | file->second->attributes | (file->second->readOnly ? kAttributeReadOnly : 0);
  tag = (attributes & kAttributeReparsePoint) != 0 ? file->second->reparseTag : 0;
  return true;
}

// ==== WOW64: a second System32 ===============================================

bool FakeFileSystem::RedirectChild(const Text& openedFrom, Text& folderKey, WideText& name) const {
  if (!redirectSystem32) return false;
  const Text from = PathAt(openedFrom);
  if (Redirected(from) != from) return false;
  const Text upperName = AsciiUpper(Narrow(name));
  const Text path = PathAt(folderKey) + "\\" + upperName;
  const Text redirected = Redirected(path);
  if (redirected == path) return false;
  const std::size_t cut = redirected.rfind('\\');
  const Text folder = KeyOf(redirected.substr(0, cut));
  folderKey = folders_.count(folder) != 0 ? folder : Text();
  if (redirected.substr(cut + 1) != upperName) name = Widen(redirected.substr(cut + 1));
  return true;
}

Text FakeFileSystem::Redirected(const Text& key) const {
  static const Text kSystem32 = "C:\\WINDOWS\\SYSTEM32";
  if (!redirectSystem32 || key.compare(0, kSystem32.size(), kSystem32) != 0) return key;
  if (key.size() > kSystem32.size() && key[kSystem32.size()] != '\\') return key;
  return "C:\\WINDOWS\\SYSWOW64" + key.substr(kSystem32.size());
}

}  // namespace platform
