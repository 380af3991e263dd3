#include "removal/autostart.h"

#include "platform/ascii_text.h"
#include "platform/path_text.h"
#include "platform/scoped.h"
#include "platform/windows_folder.h"
#include "process/qxProcesses.h"
#include "removal/path_calls.h"
#include "removal/printable_text.h"

namespace removal {

using platform::Text;
using platform::WideText;

namespace {

// The family, below each root's Software.
const char* const kRunKeys[] = {
    "Microsoft\\Windows\\CurrentVersion\\Run",
    "Microsoft\\Windows\\CurrentVersion\\RunOnce",
    "Microsoft\\Windows\\CurrentVersion\\RunServices",
    "Microsoft\\Windows\\CurrentVersion\\RunServicesOnce",
    "Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run",
};
const char* const kFoldersKey = "Microsoft\\Windows\\CurrentVersion";
const char* const kSymbolicLinkValue = "SymbolicLinkValue";

// A key opened by the calls that take access, closed by the one that
// opened it.
class OpenedKey {
 public:
  explicit OpenedKey(platform::Services& os) : key_(os) {}
  long Open(platform::Services& os, platform::RootKey root, const Text& subkey, std::uint32_t options,
            std::uint32_t access) {
    return key_.Took(os.RegOpenKeyWithAccess(root, subkey, options, access, key_.out()));
  }
  platform::Handle get() const { return key_.get(); }

 private:
  platform::ScopedKey key_;
};

// The name of a file as the file system compares it: in UTF-16, in
// capitals by the system's own table; where that is missing (95/98/ME) the
// ASCII letters alone.
WideText Folded(platform::Services& os, const Text& path) {
  WideText wide;
  if (os.ToWideName(path, wide)) return process::FoldedPath(os, wide);
  wide.clear();
  for (char c : path) wide += static_cast<char16_t>(static_cast<unsigned char>(platform::AsciiUpperByte(c)));
  return wide;
}

void AddName(std::vector<Text>& names, const Text& name) {
  if (name.empty() || !platform::IsFullPath(name)) return;
  for (const Text& known : names) {
    if (known == name) return;
  }
  names.push_back(name);
}

bool IsWow64(platform::Services& os) {
  bool wow64 = false;
  return os.IsWow64Process(wow64) && wow64;
}

}  // namespace

std::vector<AutostartKey> AutostartKeys(const std::vector<Text>& hives, bool wow64) {
  std::vector<AutostartKey> keys;
  const std::uint32_t view = wow64 ? platform::kKeyWow64_64Key : 0;
  std::vector<Text> machineSoftware = {"SOFTWARE\\"};
  if (wow64) machineSoftware.push_back("SOFTWARE\\WOW6432Node\\");
  for (const Text& software : machineSoftware) {
    for (const char* run : kRunKeys) {
      keys.push_back({platform::RootKey::LocalMachine, software + run, "HKLM\\" + software + run, view,
                      software + kFoldersKey, view});
    }
  }
  for (const Text& hive : hives) {
    for (const char* run : kRunKeys) {
      const Text subkey = hive + "\\Software\\" + run;
      // Started by the 64-bit shell on 64-bit Windows: its folders.
      keys.push_back({platform::RootKey::Users, subkey, "HKU\\" + Printable(subkey), 0,
                      Text("SOFTWARE\\") + kFoldersKey, view});
    }
  }
  return keys;
}

std::uint32_t AutostartKeyOptions(platform::OsVersion version) {
  return version.platformId == platform::kPlatformWin32Nt ? platform::kRegOptionOpenLink : 0;
}

Text EntryName(const AutostartKey& key, const Text& valueName) {
  Text quoted;
  for (char c : Printable(valueName)) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return key.printed + " \"" + quoted + "\"";
}

std::vector<Text> RecordedNames(platform::Services& os, platform::Handle file, const Text& path,
                                const platform::FileIdentity& digested) {
  std::vector<Text> names;
  if (file == platform::kNoHandle || file == platform::kInvalidHandle) return names;
  platform::FileIdentity identity;
  const bool identified = os.GetFileIdentity(file, identity);
  const bool nine = os.Version().platformId == platform::kPlatformWin32Windows;
  // 95/98/ME may identify no file; there a path reaches what it names.
  if (!(identified && platform::SameFile(identity, digested)) && !(nine && !digested.known)) return names;
  Text real = WithoutLongPrefix(
      PathFrom([&](char* buffer, std::uint32_t size) { return os.GetFinalPathNameByHandle(file, buffer, size); }));
  if (real.empty()) {
    if (IsWow64(os)) return names;
    real = path;
  }
  AddName(names, real);
  AddName(names, PathFrom([&](char* buffer, std::uint32_t size) { return os.GetLongPathName(real, buffer, size); }));
  AddName(names, PathFrom([&](char* buffer, std::uint32_t size) { return os.GetShortPathName(real, buffer, size); }));
  return names;
}

namespace {

// What became of a value's program.
enum class Verdict { LeftAlone, Found, Remove };

struct Value {
  Text name;
  std::uint32_t type = 0;
  std::string data;
};

class AutostartSweep {
 public:
  AutostartSweep(platform::Services& os, Run& run) : os_(os), run_(run), options_(AutostartKeyOptions(os.Version())) {
    for (const Match& match : run_.matches) {
      if (run_.detectOnly) continue;
      if (!match.gone) continue;
      for (const Text& name : match.names) removed_.push_back(Folded(os_, name));
    }
  }

  // Whether anything of this run could be what an entry starts.
  bool Pointless() const { return run_.detectOnly ? run_.matches.empty() : removed_.empty(); }

  std::vector<Text> LoadedHives() {
    std::vector<Text> hives;
    OpenedKey users(os_);
    if (users.Open(os_, platform::RootKey::Users, Text(), 0, kUsersListAccess) != platform::kErrorSuccess) {
      return hives;
    }
    for (std::uint32_t index = 0;; ++index) {
      Text name;
      const long result = os_.RegEnumKey(users.get(), index, name);
      if (result != platform::kErrorSuccess) break;
      // A hive's name that is a link (S-1-5-18 to .DEFAULT) is read where it leads.
      if (!IsLink(platform::RootKey::Users, name, 0)) hives.push_back(name);
    }
    return hives;
  }

  // Nothing is said while a key is open: a line may close the log, which
  // was opened first.
  void Sweep(const AutostartKey& key) {
    std::vector<Text> found;
    std::vector<Value> removable;
    {
      OpenedKey opened(os_);
      if (opened.Open(os_, key.root, key.subkey, options_, kAutostartReadAccess | key.view) !=
              platform::kErrorSuccess ||
          IsLinkKey(opened.get())) {
        return;
      }
      for (std::uint32_t index = 0;; ++index) {
        Value value;
        const long result =
            os_.RegEnumValue(opened.get(), index, kLongestAutostartData, value.name, value.type, value.data);
        if (result == platform::kErrorMoreData) continue;  // too long to read whole: not a program's start
        if (result != platform::kErrorSuccess) break;
        const Verdict verdict = Judge(key, value);
        if (verdict == Verdict::Found) found.push_back(value.name);
        if (verdict == Verdict::Remove) removable.push_back(value);
      }
    }
    for (const Text& name : found) AppendEntryOutcome(run_, Outcome::Found, EntryName(key, name));
    if (removable.empty()) return;
    const std::vector<std::pair<Text, bool>> removed = Remove(key, removable);
    for (const auto& entry : removed) {
      AppendEntryOutcome(run_, entry.second ? Outcome::Removed : Outcome::NotRemoved, EntryName(key, entry.first));
    }
  }

 private:
  // Whether the key at subkey is a registry link (opened as itself).
  bool IsLink(platform::RootKey root, const Text& subkey, std::uint32_t view) {
    if (options_ == 0) return false;
    OpenedKey opened(os_);
    if (opened.Open(os_, root, subkey, options_, kAutostartReadAccess | view) != platform::kErrorSuccess) {
      return false;
    }
    return IsLinkKey(opened.get());
  }

  bool IsLinkKey(platform::Handle key) {
    if (options_ == 0) return false;
    std::uint32_t type = 0;
    return os_.RegQueryValueType(key, kSymbolicLinkValue, type) == platform::kErrorSuccess &&
           type == platform::kRegLink;
  }

  const SystemFolders& FoldersOf(const AutostartKey& key) {
    for (const auto& read : folders_) {
      if (read.first == key.foldersKey + (key.foldersView != 0 ? "/64" : "")) return read.second;
    }
    SystemFolders folders;
    folders.windows = platform::WindowsFolder(os_);
    OpenedKey opened(os_);
    if (opened.Open(os_, platform::RootKey::LocalMachine, key.foldersKey, 0, kAutostartReadAccess | key.foldersView) ==
        platform::kErrorSuccess) {
      folders.programFiles = FolderValue(opened.get(), "ProgramFilesDir");
      folders.programFilesX86 = FolderValue(opened.get(), "ProgramFilesDir (x86)");
      folders.commonFiles = FolderValue(opened.get(), "CommonFilesDir");
    }
    folders_.push_back({key.foldersKey + (key.foldersView != 0 ? "/64" : ""), folders});
    return folders_.back().second;
  }

  // A folder the registry names: plain text that is a full path, else none.
  Text FolderValue(platform::Handle key, const Text& name) {
    std::uint32_t type = 0;
    std::string data;
    Text text;
    if (os_.RegQueryValueData(key, name, kLongestAutostartData, type, data) != platform::kErrorSuccess ||
        type != platform::kRegSz || !ValueText(type, data, text) || !platform::IsFullPath(text)) {
      return Text();
    }
    return text;
  }

  Verdict Judge(const AutostartKey& key, const Value& value) {
    Text command;
    if (!ValueText(value.type, value.data, command)) return Verdict::LeftAlone;
    if (value.type == platform::kRegExpandSz && !ExpandSystemFolders(command, FoldersOf(key), command)) {
      return Verdict::LeftAlone;
    }
    const std::vector<Text> candidates = ProgramCandidates(command);
    // The first path that names a file is what CreateProcess starts.
    for (const Text& candidate : candidates) {
      std::uint32_t error = 0;
      const std::uint32_t attributes = os_.GetFileAttributes(candidate, error);
      if (attributes != platform::kInvalidFileAttributes) {
        if ((attributes & platform::kAttributeDirectory) != 0) continue;
        return run_.detectOnly && IsFoundFile(candidate) ? Verdict::Found : Verdict::LeftAlone;
      }
      // Anything but a file that is not there (a name whose deletion is
      // pending, a path refused) may still start something.
      if (error != platform::kErrorFileNotFound && error != platform::kErrorPathNotFound) return Verdict::LeftAlone;
    }
    if (run_.detectOnly) return Verdict::LeftAlone;
    // Nothing is there: the entry is the removed file's when the first
    // path it would have started by is.
    for (const Text& candidate : candidates) {
      const WideText folded = Folded(os_, candidate);
      for (const WideText& removed : removed_) {
        if (folded == removed) return Verdict::Remove;
      }
    }
    return Verdict::LeftAlone;
  }

  // Whether the file at path is one this detect-only run found.
  bool IsFoundFile(const Text& path) {
    platform::ScopedHandle file(os_, os_.OpenFileForReading(path));
    platform::FileIdentity identity;
    if (!file.valid() || !os_.GetFileIdentity(file.get(), identity)) return false;
    for (const Match& match : run_.matches) {
      if (platform::SameFile(match.identity, identity)) return true;
    }
    return false;
  }

  // Each value is read again through a key opened to delete, and deleted
  // only while it holds the data that was judged: each value's name and
  // whether it went (one gone meanwhile is left out: nothing starts the
  // file any more).
  std::vector<std::pair<Text, bool>> Remove(const AutostartKey& key, const std::vector<Value>& values) {
    std::vector<std::pair<Text, bool>> removed;
    OpenedKey opened(os_);
    const bool open = opened.Open(os_, key.root, key.subkey, options_, kAutostartDeleteAccess | key.view) ==
                          platform::kErrorSuccess &&
                      !IsLinkKey(opened.get());
    for (const Value& value : values) {
      bool gone = false;
      if (open) {
        std::uint32_t type = 0;
        std::string data;
        const long read = os_.RegQueryValueData(opened.get(), value.name, kLongestAutostartData, type, data);
        if (read == static_cast<long>(platform::kErrorFileNotFound)) continue;
        gone = read == platform::kErrorSuccess && type == value.type && data == value.data &&
               os_.RegDeleteValue(opened.get(), value.name) == platform::kErrorSuccess;
      }
      removed.push_back({value.name, gone});
    }
    return removed;
  }

  platform::Services& os_;
  Run& run_;
  const std::uint32_t options_;
  std::vector<WideText> removed_;  // every name of every file removed, folded
  std::vector<std::pair<Text, SystemFolders>> folders_;
};

}  // namespace

void SweepAutostartEntries(platform::Services& os, Run& run) {
  AutostartSweep sweep(os, run);
  if (sweep.Pointless()) return;
  const std::vector<Text> hives = sweep.LoadedHives();
  const std::vector<AutostartKey> keys = AutostartKeys(hives, IsWow64(os));
  // A value's path means what it says to the 64-bit shell that starts it.
  const platform::RedirectionOff redirectionOff(os);
  for (const AutostartKey& key : keys) sweep.Sweep(key);
}

}  // namespace removal
