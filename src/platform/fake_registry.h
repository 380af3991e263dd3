// The fake's registry (keys of HKEY_LOCAL_MACHINE and their values) and its
// environment, which ExpandEnvironmentStringsA reads; the keys and values
// that registering an event source creates too.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/fake_handles.h"

namespace platform {

class FakeRegistry : protected virtual FakeHandles, protected virtual FakeCallLog {
 public:
  // Copied, never moved: the shared parts are reached by more than one path.
  FakeRegistry() = default;
  FakeRegistry(const FakeRegistry&) = default;
  FakeRegistry& operator=(const FakeRegistry&) = default;

  // WINDIR=C:\WINDOWS, ProgramFiles=C:\Program Files and the registry's
  // ProgramFilesDir, as on an English Windows XP, and the Application log's key.
  void InstallTypicalSystem();

  void SetEnv(const Text& name, const Text& value);
  void RemoveEnv(const Text& name);
  void SetRegistryString(const Text& subkey, const Text& name, const Text& value);
  void SetRegistryBytes(const Text& subkey, const Text& name, const std::string& bytes);
  void RemoveRegistryValue(const Text& subkey, const Text& name);
  // A registry key with no values (the values' setters make their key too).
  void AddRegistryKey(const Text& subkey);
  bool HasRegistryKey(const Text& subkey) const;
  // The bytes of a value; empty when it or its key is missing.
  std::string RegistryValue(const Text& subkey, const Text& name) const;

  // What registering an event source meets (keys upper case, as the
  // registry names them). Keys whose RegOpenKeyForSubkeys is refused with
  // ERROR_ACCESS_DENIED:
  std::set<Text> subkeysRefused;
  // Links: a key name that leads to another key, which RegCreateKeyEx
  // reaches instead. RegOpenKey, which only reads, sees the link's own key,
  // with no values.
  std::map<Text, Text> registryLinks;
  // The type each value was set with through RegSetValue (key and name).
  std::map<std::pair<Text, Text>, std::uint32_t> valueTypes;

 protected:
  std::uint32_t ExpandEnvironmentStrings(const Text& source, char* buffer, std::uint32_t size);
  long RegOpenKey(RootKey root, const Text& subkey, Handle& key);
  long RegQueryValue(Handle key, const Text& name, unsigned char* buffer, std::uint32_t& size);
  long RegCloseKey(Handle key);
  long RegOpenKeyForSubkeys(RootKey root, const Text& subkey, Handle& key);
  long RegCreateKeyEx(Handle parent, const Text& subkey, Handle& key, bool& created);
  long RegSetValue(Handle key, const Text& name, std::uint32_t type, const std::string& bytes);

 private:
  std::map<Text, Text> env_;                              // by upper-case name
  std::map<Text, std::map<Text, std::string>> registry_;  // upper-case key, name
};

}  // namespace platform
