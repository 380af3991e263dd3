#include "fake/fake_registry.h"

#include <cstring>
#include <iterator>
#include <string>

#include "platform/ascii_text.h"
#include "platform/system_requests.h"

namespace platform {

namespace {

constexpr long kRegistryNotFound = 2;       // ERROR_FILE_NOT_FOUND
constexpr long kRegistryDenied = 5;         // ERROR_ACCESS_DENIED
constexpr long kRegistryInvalidHandle = 6;  // ERROR_INVALID_HANDLE
constexpr long kRegistryInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
// What the users' hives are stored under (no key of HKEY_LOCAL_MACHINE has that name).
const char kUsersRoot[] = "HKEY_USERS";
const char kWow64Node[] = "SOFTWARE\\WOW6432NODE";
// How many links one open follows before it gives up, as the registry's
// own limit on reparsing does.
constexpr int kLinksFollowedAtMost = 32;
const char kSymbolicLinkValue[] = "SYMBOLICLINKVALUE";

// Registry paths compare ignoring case and a trailing backslash.
Text KeyName(const Text& subkey) {
  Text key = AsciiUpper(subkey);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

// The link's value as Windows holds it: UTF-16 without a terminating NUL.
std::string NtPathBytes(const Text& target) {
  const Text users = Text(kUsersRoot) + "\\";
  const Text path = target.compare(0, users.size(), users) == 0 ? "\\REGISTRY\\USER\\" + target.substr(users.size())
                                                                : "\\REGISTRY\\MACHINE\\" + target;
  std::string bytes;
  for (char c : path) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

}  // namespace

void FakeRegistry::InstallTypicalSystem() {
  SetEnv("WINDIR", "C:\\WINDOWS");
  SetEnv("ProgramFiles", "C:\\Program Files");
  SetRegistryString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                    "C:\\Program Files");
  AddRegistryKey("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application");
}

void FakeRegistry::SetEnv(const Text& name, const Text& value) { env_[AsciiUpper(name)] = value; }

void FakeRegistry::RemoveEnv(const Text& name) { env_.erase(AsciiUpper(name)); }

void FakeRegistry::SetRegistryString(const Text& subkey, const Text& name, const Text& value) {
  SetRegistryBytes(subkey, name, value + '\0', kRegSz);
}

void FakeRegistry::SetRegistryBytes(const Text& subkey, const Text& name, const std::string& bytes,
                                    std::uint32_t type) {
  registry_[KeyName(subkey)][AsciiUpper(name)] = bytes;
  valueNames_[{KeyName(subkey), AsciiUpper(name)}] = name;
  system_->valueTypes[{KeyName(subkey), AsciiUpper(name)}] = type;
}

void FakeRegistry::RemoveRegistryValue(const Text& subkey, const Text& name) {
  registry_[KeyName(subkey)].erase(AsciiUpper(name));
  system_->valueTypes.erase({KeyName(subkey), AsciiUpper(name)});
  valueNames_.erase({KeyName(subkey), AsciiUpper(name)});
}

Text FakeRegistry::UsersKey(const Text& subkey) { return subkey.empty() ? Text(kUsersRoot) : kUsersRoot + ("\\" + subkey); }

bool FakeRegistry::KeyExists(const Text& name) const {
  if (registry_.count(name) != 0) return true;
  const auto below = registry_.lower_bound(name + "\\");
  return below != registry_.end() && below->first.compare(0, name.size() + 1, name + "\\") == 0;
}

void FakeRegistry::AddRegistryLink(const Text& link, const Text& target) {
  links_[KeyName(link)] = KeyName(target);
  SetRegistryBytes(link, kSymbolicLinkValue, NtPathBytes(KeyName(target)), kRegLink);
}

void FakeRegistry::AddRegistryKey(const Text& subkey) { registry_[KeyName(subkey)]; }

bool FakeRegistry::HasRegistryKey(const Text& subkey) const { return registry_.count(KeyName(subkey)) != 0; }

std::string FakeRegistry::RegistryValue(const Text& subkey, const Text& name) const {
  const auto key = registry_.find(KeyName(subkey));
  if (key == registry_.end()) return std::string();
  const auto value = key->second.find(AsciiUpper(name));
  return value == key->second.end() ? std::string() : value->second;
}

std::map<Text, std::string> FakeRegistry::RegistryValues(const Text& subkey) const {
  const auto key = registry_.find(KeyName(subkey));
  return key == registry_.end() ? std::map<Text, std::string>() : key->second;
}

std::uint32_t FakeRegistry::ExpandEnvironmentStrings(const Text& source, char* buffer,
                                                     std::uint32_t size) {
  Text out;
  std::size_t i = 0;
  while (i < source.size()) {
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
      i = close;
    }
  }
  auto needed = static_cast<std::uint32_t>(out.size() + 1);
  if (needed <= size) std::memcpy(buffer, out.c_str(), needed);
  return needed;
}

Text FakeRegistry::Resolve(const Text& subkey, bool followLast) const {
  int followed = 0;
  return Resolve(subkey, followLast, followed);
}

Text FakeRegistry::Resolve(const Text& subkey, bool followLast, int& followed) const {
  const Text name = KeyName(subkey);
  Text resolved;
  for (std::size_t from = 0; from <= name.size();) {
    std::size_t end = name.find('\\', from);
    const bool last = end == Text::npos;
    if (last) end = name.size();
    const Text part = name.substr(from, end - from);
    resolved = resolved.empty() ? part : resolved + "\\" + part;
    // A target is a path of its own, whose own links are followed in turn.
    for (auto link = links_.find(resolved); (!last || followLast) && link != links_.end();
         link = links_.find(resolved)) {
      if (++followed > kLinksFollowedAtMost) return Text();
      resolved = Resolve(link->second, true, followed);
      if (resolved.empty()) return Text();
    }
    from = end + 1;
  }
  return resolved;
}

Handle FakeRegistry::ObtainKey(const Text& name, std::uint32_t access) {
  Held held{Kind::Key};
  held.file = name;
  held.access = access;
  return Obtain(std::move(held));
}

long FakeRegistry::RegOpenKey(RootKey, const Text& subkey, Handle& key) {
  const Text name = Resolve(subkey, true);
  if (registry_.count(name) == 0) return kRegistryNotFound;
  key = ObtainKey(name, QueryKeyAccess());
  return kErrorSuccess;
}

long FakeRegistry::RegQueryValue(Handle key, const Text& name, unsigned char* buffer,
                                 std::uint32_t& size) {
  Held* opened = Lookup(key, Kind::Key);
  if (opened == nullptr) return 6;  // ERROR_INVALID_HANDLE
  if ((opened->access & kKeyQueryValue) == 0) return kRegistryDenied;
  const auto& values = registry_.at(opened->file);
  auto value = values.find(AsciiUpper(name));
  if (value == values.end()) return kRegistryNotFound;
  const std::string& data = value->second;
  if (data.size() > size) {
    size = static_cast<std::uint32_t>(data.size());
    return kErrorMoreData;
  }
  std::memcpy(buffer, data.data(), data.size());
  size = static_cast<std::uint32_t>(data.size());
  return kErrorSuccess;
}

long FakeRegistry::RegCloseKey(Handle key) {
  return GiveUp(key, Kind::Key, "RegCloseKey") ? kErrorSuccess : 6;
}

long FakeRegistry::RegOpenKeyForSubkeys(RootKey, const Text& subkey, Handle& key) {
  const Text name = Resolve(subkey, true);
  if (registry_.count(name) == 0) return kRegistryNotFound;
  if (system_->subkeysRefused.count(name) != 0) return kRegistryDenied;
  key = ObtainKey(name, SubkeyParentAccess());
  return kErrorSuccess;
}

long FakeRegistry::RegOpenKeyToQuery(RootKey, const Text& subkey, std::uint32_t options, Handle& key) {
  const Text name = Resolve(subkey, (options & kRegOptionOpenLink) == 0);
  if (registry_.count(name) == 0) return kRegistryNotFound;
  key = ObtainKey(name, QueryKeyAccess());
  return kErrorSuccess;
}

long FakeRegistry::RegQueryValueType(Handle key, const Text& name, std::uint32_t& type) {
  const Held* opened = Lookup(key, Kind::Key);
  if (opened == nullptr) return kRegistryInvalidHandle;
  if ((opened->access & kKeyQueryValue) == 0) return kRegistryDenied;
  const auto found = system_->valueTypes.find({opened->file, AsciiUpper(name)});
  if (found == system_->valueTypes.end()) return kRegistryNotFound;
  type = found->second;
  return kErrorSuccess;
}

long FakeRegistry::RegCreateKeyEx(Handle parent, const Text& subkey, std::uint32_t options, Handle& key,
                                  bool& created) {
  const Held* opened = Lookup(parent, Kind::Key);
  if (opened == nullptr) return kRegistryInvalidHandle;
  if ((opened->access & kKeyCreateSubKey) == 0) return kRegistryDenied;
  const Text name = Resolve(opened->file + "\\" + subkey, (options & kRegOptionOpenLink) == 0);
  if (name.empty()) return kRegistryNotFound;
  created = registry_.count(name) == 0;
  registry_[name];
  key = ObtainKey(name, CreatedKeyAccess());
  return kErrorSuccess;
}

long FakeRegistry::RegSetValue(Handle key, const Text& name, std::uint32_t type, const std::string& bytes) {
  const Held* opened = Lookup(key, Kind::Key);
  if (opened == nullptr) return kRegistryInvalidHandle;
  if ((opened->access & kKeySetValue) == 0) return kRegistryDenied;
  SetRegistryBytes(opened->file, name, bytes, type);
  return kErrorSuccess;
}

long FakeRegistry::RegOpenKeyWithAccess(RootKey root, const Text& subkey, std::uint32_t options,
                                        std::uint32_t access, Handle& key) {
  const std::uint32_t views = kKeyWow64_64Key | kKeyWow64_32Key;
  if ((access & views) != 0 && !system_->registryViews) return kRegistryInvalidParameter;
  if ((access & views) == views) return kRegistryInvalidParameter;
  Text path = KeyName(subkey);
  // A 32-bit program's HKLM\SOFTWARE is the 32-bit view's, unless it asks for the 64-bit one.
  const Text software = "SOFTWARE";
  const bool underSoftware =
      path == software || path.compare(0, software.size() + 1, software + "\\") == 0;
  const bool inWow64Node = path == kWow64Node || path.compare(0, sizeof kWow64Node, Text(kWow64Node) + "\\") == 0;
  if (root == RootKey::LocalMachine && system_->registryViews && (access & kKeyWow64_64Key) == 0 && underSoftware &&
      !inWow64Node) {
    path = kWow64Node + path.substr(software.size());
  }
  if (root == RootKey::Users) path = UsersKey(path);
  const Text name = Resolve(path, (options & kRegOptionOpenLink) == 0);
  // HKEY_USERS itself is always there.
  if (name.empty() || (!KeyExists(name) && name != kUsersRoot)) return kRegistryNotFound;
  if ((access & kKeySetValue) != 0 && system_->setValueRefused.count(name) != 0) return kRegistryDenied;
  key = ObtainKey(name, access & ~views);
  return kErrorSuccess;
}

long FakeRegistry::RegEnumKey(Handle key, std::uint32_t index, Text& name) {
  Detail(std::to_string(index));
  const Held* opened = Lookup(key, Kind::Key);
  if (opened == nullptr) return kRegistryInvalidHandle;
  if ((opened->access & kKeyEnumerateSubKeys) == 0) return kRegistryDenied;
  const Text prefix = opened->file + "\\";
  std::set<Text> children;
  for (auto at = registry_.lower_bound(prefix); at != registry_.end() && at->first.compare(0, prefix.size(), prefix) == 0;
       ++at) {
    children.insert(at->first.substr(prefix.size(), at->first.find('\\', prefix.size()) - prefix.size()));
  }
  for (const auto& link : links_) {
    if (link.first.compare(0, prefix.size(), prefix) == 0) {
      children.insert(link.first.substr(prefix.size(), link.first.find('\\', prefix.size()) - prefix.size()));
    }
  }
  if (index >= children.size()) return kErrorNoMoreItems;
  auto child = children.begin();
  std::advance(child, index);
  name = *child;
  return kErrorSuccess;
}

long FakeRegistry::RegEnumValue(Handle key, std::uint32_t index, std::uint32_t dataLimit, Text& name,
                                std::uint32_t& type, std::string& data) {
  Detail(std::to_string(index));
  const Held* opened = Lookup(key, Kind::Key);
  if (opened == nullptr) return kRegistryInvalidHandle;
  if ((opened->access & kKeyQueryValue) == 0) return kRegistryDenied;
  const auto values = registry_.find(opened->file);
  if (values == registry_.end() || index >= values->second.size()) return kErrorNoMoreItems;
  auto value = values->second.begin();
  std::advance(value, index);
  if (value->second.size() > dataLimit) return kErrorMoreData;
  const std::pair<Text, Text> stored{opened->file, value->first};
  name = valueNames_.count(stored) != 0 ? valueNames_.at(stored) : value->first;
  type = system_->valueTypes.count(stored) != 0 ? system_->valueTypes.at(stored) : kRegBinary;
  data = value->second;
  return kErrorSuccess;
}

long FakeRegistry::RegQueryValueData(Handle key, const Text& name, std::uint32_t dataLimit, std::uint32_t& type,
                                     std::string& data) {
  const Held* opened = Lookup(key, Kind::Key);
  if (opened == nullptr) return kRegistryInvalidHandle;
  if ((opened->access & kKeyQueryValue) == 0) return kRegistryDenied;
  const auto values = registry_.find(opened->file);
  if (values == registry_.end()) return kRegistryNotFound;
  const auto value = values->second.find(AsciiUpper(name));
  if (value == values->second.end()) return kRegistryNotFound;
  if (value->second.size() > dataLimit) return kErrorMoreData;
  const std::pair<Text, Text> stored{opened->file, value->first};
  type = system_->valueTypes.count(stored) != 0 ? system_->valueTypes.at(stored) : kRegBinary;
  data = value->second;
  return kErrorSuccess;
}

long FakeRegistry::RegDeleteValue(Handle key, const Text& name) {
  const Held* opened = Lookup(key, Kind::Key);
  if (opened == nullptr) return kRegistryInvalidHandle;
  if ((opened->access & kKeySetValue) == 0) return kRegistryDenied;
  const auto values = registry_.find(opened->file);
  if (values == registry_.end() || values->second.count(AsciiUpper(name)) == 0) return kRegistryNotFound;
  if (system_->deletionsRefused.count({opened->file, AsciiUpper(name)}) != 0) return kRegistryDenied;
  RemoveRegistryValue(opened->file, name);
  return kErrorSuccess;
}

}  // namespace platform
