// The fake's registry (keys of HKEY_LOCAL_MACHINE and their values) and its
// environment, which ExpandEnvironmentStringsA reads; the keys and values
// that registering an event source creates too.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>

#include "fake/fake_room.h"

namespace platform {

class FakeRegistry : public FakeRoom {
 public:
  FakeRegistry(FakeHandles& handles, FakeCallLog& calls, FakeSystem& system)
      : FakeRoom(handles, calls, system) {}

  static constexpr std::uint32_t kRegBinary = 3;  // REG_BINARY

  // WINDIR=C:\WINDOWS, ProgramFiles=C:\Program Files and the registry's
  // ProgramFilesDir, as on an English Windows XP, and the Application log's key.
  void InstallTypicalSystem();

  void SetEnv(const Text& name, const Text& value);
  void RemoveEnv(const Text& name);
  // The setters, HasRegistryKey and RegistryValue take key names as stored:
  // a link's own key, not what it leads to.
  void SetRegistryString(const Text& subkey, const Text& name, const Text& value);  // REG_SZ
  void SetRegistryBytes(const Text& subkey, const Text& name, const std::string& bytes,
                        std::uint32_t type = kRegBinary);
  void RemoveRegistryValue(const Text& subkey, const Text& name);
  // A registry key with no values (the values' setters make their key too).
  void AddRegistryKey(const Text& subkey);
  bool HasRegistryKey(const Text& subkey) const;
  // The bytes of a value; empty when it or its key is missing.
  std::string RegistryValue(const Text& subkey, const Text& name) const;
  // Every value of a key by upper-case name; empty when it has none or is missing.
  std::map<Text, std::string> RegistryValues(const Text& subkey) const;
  // A registry link at link that leads to target (both under
  // HKEY_LOCAL_MACHINE, which need not be there), as RegCreateKeyEx with
  // REG_OPTION_CREATE_LINK makes one: a key of its own holding
  // SymbolicLinkValue (REG_LINK, the target's NT path in UTF-16). Every call
  // follows a link on the way to a key; a link that is the last part of the
  // path is followed too unless REG_OPTION_OPEN_LINK asks for the link
  // itself. Followed to a missing key, it opens nothing, and RegCreateKeyEx
  // creates that key.
  void AddRegistryLink(const Text& link, const Text& target);
  // The name HKEY_USERS\subkey is stored under, for the setters above:
  // the users' hives are one more tree beside HKEY_LOCAL_MACHINE's keys.
  static Text UsersKey(const Text& subkey);

  // --- Its calls: the rows of calls.h that name its room -----------------
#define SWEEP_FAKE_Registry(declaration) declaration
#include "fake/fake_room_calls.h"

 private:
  // Whether a key of that stored name is there: its own entry, or a key below it.
  bool KeyExists(const Text& name) const;
  // The key a path names (upper case, as stored), its links followed as
  // above; empty when the links go round more often than Windows follows.
  Text Resolve(const Text& subkey, bool followLast) const;
  Text Resolve(const Text& subkey, bool followLast, int& followed) const;
  Handle ObtainKey(const Text& name, std::uint32_t access);

  std::map<Text, Text> env_;                              // by upper-case name
  std::map<Text, std::map<Text, std::string>> registry_;  // upper-case key, name
  std::map<Text, Text> links_;                            // a link's key: the key it leads to
  std::map<std::pair<Text, Text>, Text> valueNames_;      // each value's name as it was written
};

}  // namespace platform
