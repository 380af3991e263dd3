// The fake's registry (keys of HKEY_LOCAL_MACHINE and their values) and its
// environment, which ExpandEnvironmentStringsA reads.
#pragma once

#include <map>
#include <string>

#include "platform/fake_handles.h"

namespace platform {

class FakeRegistry : protected virtual FakeHandles, protected virtual FakeCallLog {
 public:
  // Copied, never moved: the shared parts are reached by more than one path.
  FakeRegistry() = default;
  FakeRegistry(const FakeRegistry&) = default;
  FakeRegistry& operator=(const FakeRegistry&) = default;

  // WINDIR=C:\WINDOWS, ProgramFiles=C:\Program Files and the registry's
  // ProgramFilesDir, as on an English Windows XP.
  void InstallTypicalSystem();

  void SetEnv(const Text& name, const Text& value);
  void RemoveEnv(const Text& name);
  void SetRegistryString(const Text& subkey, const Text& name, const Text& value);
  void SetRegistryBytes(const Text& subkey, const Text& name, const std::string& bytes);
  void RemoveRegistryValue(const Text& subkey, const Text& name);

 protected:
  std::uint32_t ExpandEnvironmentStrings(const Text& source, char* buffer, std::uint32_t size);
  long RegOpenKey(RootKey root, const Text& subkey, Handle& key);
  long RegQueryValue(Handle key, const Text& name, unsigned char* buffer, std::uint32_t& size);
  long RegCloseKey(Handle key);

 private:
  std::map<Text, Text> env_;                              // by upper-case name
  std::map<Text, std::map<Text, std::string>> registry_;  // upper-case key, name
};

}  // namespace platform
