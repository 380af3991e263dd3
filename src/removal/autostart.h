// The autostart entries of the Run family that start a file this run
// removed: read after the file sweeps, and deleted where nothing else could
// be what they start; with /detect listed where they start a file found.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/services.h"
#include "removal/autostart_command.h"
#include "removal/run.h"

namespace removal {

// The rights each step asks for: reading a key's values, and deleting one
// of them after reading it once more (RegDeleteValue needs KEY_SET_VALUE,
// the read KEY_QUERY_VALUE; nothing more).
constexpr std::uint32_t kAutostartReadAccess = platform::kKeyQueryValue;
constexpr std::uint32_t kAutostartDeleteAccess = platform::kKeyQueryValue | platform::kKeySetValue;
// Listing the hives loaded under HKEY_USERS.
constexpr std::uint32_t kUsersListAccess = platform::kKeyEnumerateSubKeys;
// The longest data read of a value (bytes, its NUL included): a command
// line is at most 32,767 characters; a value longer than that is no
// program's start and is left as it is.
constexpr std::uint32_t kLongestAutostartData = 32768;

// One key of the Run family as it is opened and named.
struct AutostartKey {
  platform::RootKey root = platform::RootKey::LocalMachine;
  platform::Text subkey;  // as opened, its last part the key itself
  platform::Text printed;  // how the lines name it: "HKLM\...", "HKU\SID\..."
  // KEY_WOW64_64KEY on 64-bit Windows, where every key is opened in the
  // 64-bit view and the 32-bit view's keys by their place in it
  // (SOFTWARE\WOW6432Node); 0 elsewhere, where no system knows the bits.
  std::uint32_t view = 0;
  // The key whose ProgramFilesDir, ProgramFilesDir (x86) and CommonFilesDir
  // fill the value's folders: the one of the view the value is in.
  platform::Text foldersKey;
  std::uint32_t foldersView = 0;  // the view foldersKey is read in
};

// The keys read, in order: each of the family under HKEY_LOCAL_MACHINE
// (on 64-bit Windows its 64-bit view, then its 32-bit view), then under
// each loaded hive (read once: a user's Software is the same in both views).
std::vector<AutostartKey> AutostartKeys(const std::vector<platform::Text>& hives, bool wow64);

// The options a Run key is opened with: on the NT family
// REG_OPTION_OPEN_LINK, so that a key that is a registry link opens as
// itself (and is then left alone); 95/98/ME know no options.
std::uint32_t AutostartKeyOptions(platform::OsVersion version);

// How an entry is named on its line: the key, then the value's name in
// quotes (a quote in it doubled), both printable.
platform::Text EntryName(const AutostartKey& key, const platform::Text& valueName);

// The names a matched file is known by, taken before it is deleted: the
// final path of file (open, and checked here to be the very file digested)
// and that path's long and 8.3 forms, so that an entry naming it in any of
// them is found after the file is gone. The sweep that matched it calls
// this in its own redirection: the final path is the real one, and the
// forms of a SysWOW64 path are the same either way. Where no final path can
// be had (before Vista) path stands in, except on 64-bit Windows, where it
// may be redirected: none then.
std::vector<platform::Text> RecordedNames(platform::Services& os, platform::Handle file, const platform::Text& path,
                                          const platform::FileIdentity& digested);

// Reads the Run family and acts on each entry whose program is one of the
// run's matches: removed under every name with nothing at its path now,
// the entry is deleted ("removed." or "NOT removed."); with detect-only a
// match found gives "found.". A run that matched nothing reads nothing.
void SweepAutostartEntries(platform::Services& os, Run& run);

}  // namespace removal
