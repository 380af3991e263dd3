/*
 * Answers registry and environment calls from two in-memory maps that tests fill through the
 * setters. Names are folded to upper case on the way in and on lookup, so matching ignores case. A
 * reader opens a key to get a handle, queries values through it and closes it. The handle carries
 * the key's folded name, not a copy of its values, so a query sees what was set after the opening.
 */
#include "platform/fake_registry.h"

#include <cstring>

#include "platform/ascii_text.h"

namespace platform {

namespace {

constexpr long kRegistryNotFound = 2;  // ERROR_FILE_NOT_FOUND

// Registry paths compare ignoring case and a trailing backslash.
Text KeyName(const Text& subkey) {
  Text key = AsciiUpper(subkey);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

}  // namespace

void FakeRegistry::InstallTypicalSystem() {
  SetEnv("WINDIR", "C:\\WINDOWS");
  SetEnv("ProgramFiles", "C:\\Program Files");
  SetRegistryString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                    "C:\\Program Files");
}

void FakeRegistry::SetEnv(const Text& name, const Text& value) { env_[AsciiUpper(name)] = value; }

void FakeRegistry::RemoveEnv(const Text& name) { env_.erase(AsciiUpper(name)); }

void FakeRegistry::SetRegistryString(const Text& subkey, const Text& name, const Text& value) {
  // The stored bytes include the terminating NUL: "C:\Program Files" has 16 characters and a query
  // reports 17 bytes.
  SetRegistryBytes(subkey, name, value + '\0');
}

void FakeRegistry::SetRegistryBytes(const Text& subkey, const Text& name,
                                    const std::string& bytes) {
  registry_[KeyName(subkey)][AsciiUpper(name)] = bytes;
}

void FakeRegistry::RemoveRegistryValue(const Text& subkey, const Text& name) {
  // Only the value goes. The key stays, and operator[] even creates one that was absent, so
  // RegOpenKey succeeds on it afterwards.
  registry_[KeyName(subkey)].erase(AsciiUpper(name));
}

std::uint32_t FakeRegistry::ExpandEnvironmentStrings(const Text& source, char* buffer,
                                                     std::uint32_t size) {
  Record(Call::ExpandEnvironmentStrings, source);
  Text out;
  std::size_t i = 0;
  while (i < source.size()) {
    // A '%' with no partner is copied like an ordinary character.
    std::size_t close = source[i] == '%' ? source.find('%', i + 1) : Text::npos;
    if (close == Text::npos) {
      out += source[i++];
      continue;
    }
    auto var = env_.find(AsciiUpper(source.substr(i + 1, close - i - 1)));
    if (close > i + 1 && var != env_.end()) {
      out += var->second;
      i = close + 1;
    } else {
      // Left as written; its closing '%' may open the next reference.
      out += source.substr(i, close - i);
      // In "a%b%WINDIR%" with b unset, "%b" is copied and the scan resumes at the second '%',
      // which then opens %WINDIR%.
      i = close;
    }
  }
  auto needed = static_cast<std::uint32_t>(out.size() + 1);
  // A short buffer is left untouched; the result counts the NUL either way.
  if (needed <= size) std::memcpy(buffer, out.c_str(), needed);
  return needed;
}

long FakeRegistry::RegOpenKey(RootKey, const Text& subkey, Handle& key) {
  Record(Call::RegOpenKey, subkey);
  Text name = KeyName(subkey);
  if (registry_.count(name) == 0) return kRegistryNotFound;
  Held held{Kind::Key};
  held.file = name;
  key = Obtain(std::move(held));
  return kErrorSuccess;
}

long FakeRegistry::RegQueryValue(Handle key, const Text& name, unsigned char* buffer,
                                 std::uint32_t& size) {
  Record(Call::RegQueryValue, name);
  Held* opened = Lookup(key, Kind::Key);
  if (opened == nullptr) return 6;  // ERROR_INVALID_HANDLE
  const auto& values = registry_.at(opened->file);
  auto value = values.find(AsciiUpper(name));
  if (value == values.end()) return kRegistryNotFound;
  const std::string& data = value->second;
  // On kErrorMoreData nothing is copied and size tells the caller what to allocate.
  if (data.size() > size) {
    size = static_cast<std::uint32_t>(data.size());
    return kErrorMoreData;
  }
  std::memcpy(buffer, data.data(), data.size());
  size = static_cast<std::uint32_t>(data.size());
  return kErrorSuccess;
}

long FakeRegistry::RegCloseKey(Handle key) {
  Record(Call::RegCloseKey, "");
  return GiveUp(key, Kind::Key, "RegCloseKey") ? kErrorSuccess : 6;
}

}  // namespace platform
