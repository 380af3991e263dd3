// The fake's Event Log and the registry calls that register a source: the
// members of FakeServices declared in its Event Log block.
#include "platform/fake_services.h"

namespace platform {

namespace {

constexpr long kRegistryNotFound = 2;       // ERROR_FILE_NOT_FOUND
constexpr long kRegistryDenied = 5;         // ERROR_ACCESS_DENIED
constexpr long kRegistryInvalidHandle = 6;  // ERROR_INVALID_HANDLE
constexpr std::uint32_t kKeySetValue = 0x0002;     // KEY_SET_VALUE
constexpr std::uint32_t kKeyCreateSubKey = 0x0004;  // KEY_CREATE_SUB_KEY

// As the fake's registry names keys: upper case, no trailing backslash.
Text RegistryKeyName(const Text& subkey) {
  Text key = AsciiUpper(subkey);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

}  // namespace

void FakeServices::AddRegistryKey(const Text& subkey) { registry_[RegistryKeyName(subkey)]; }

bool FakeServices::HasRegistryKey(const Text& subkey) const {
  return registry_.count(RegistryKeyName(subkey)) != 0;
}

std::string FakeServices::RegistryValue(const Text& subkey, const Text& name) const {
  const auto key = registry_.find(RegistryKeyName(subkey));
  if (key == registry_.end()) return std::string();
  const auto value = key->second.find(AsciiUpper(name));
  return value == key->second.end() ? std::string() : value->second;
}

long FakeServices::RegOpenKeyForSubkeys(RootKey, const Text& subkey, Handle& key) {
  auto hold = Lock();
  if (Enter(Call::RegOpenKeyForSubkeys, subkey)) return kRegistryDenied;
  const Text name = RegistryKeyName(subkey);
  if (registry_.count(name) == 0) return kRegistryNotFound;
  if (eventLog.subkeysRefused.count(name) != 0) return kRegistryDenied;
  Held held{Kind::Key};
  held.file = name;
  held.access = kKeyCreateSubKey;
  key = Obtain(std::move(held));
  return kErrorSuccess;
}

long FakeServices::RegCreateKeyEx(Handle parent, const Text& subkey, Handle& key, bool& created) {
  auto hold = Lock();
  if (Enter(Call::RegCreateKeyEx, subkey)) return kRegistryDenied;
  const Held* opened = Lookup(parent, Kind::Key);
  if (opened == nullptr) return kRegistryInvalidHandle;
  if ((opened->access & kKeyCreateSubKey) == 0) return kRegistryDenied;
  Text name = opened->file + "\\" + RegistryKeyName(subkey);
  const auto link = eventLog.registryLinks.find(name);
  if (link != eventLog.registryLinks.end()) name = link->second;
  created = registry_.count(name) == 0 && link == eventLog.registryLinks.end();
  registry_[name];
  Held held{Kind::Key};
  held.file = name;
  held.access = kKeySetValue;
  key = Obtain(std::move(held));
  return kErrorSuccess;
}

long FakeServices::RegSetValue(Handle key, const Text& name, std::uint32_t type,
                               const std::string& bytes) {
  auto hold = Lock();
  if (Enter(Call::RegSetValue, name)) return kRegistryDenied;
  const Held* opened = Lookup(key, Kind::Key);
  if (opened == nullptr) return kRegistryInvalidHandle;
  if ((opened->access & kKeySetValue) == 0) return kRegistryDenied;
  registry_[opened->file][AsciiUpper(name)] = bytes;
  eventLog.valueTypes[{opened->file, AsciiUpper(name)}] = type;
  return kErrorSuccess;
}

Handle FakeServices::RegisterEventSource(const Text& source) {
  auto hold = Lock();
  if (Enter(Call::RegisterEventSource, source)) return kNoHandle;
  if (version.platformId != kPlatformWin32Nt) {
    lastError_ = kErrorCallNotImplemented;
    return kNoHandle;
  }
  if (!eventLog.serviceRunning) {
    lastError_ = kRpcServerUnavailable;
    return kNoHandle;
  }
  Held held{Kind::EventSource};
  held.file = source;
  ++eventLog.sourcesOpen;
  return Obtain(std::move(held));
}

bool FakeServices::ReportEvent(Handle source, std::uint16_t type, std::uint32_t eventId,
                               const std::vector<Text>& strings) {
  auto hold = Lock();
  if (Enter(Call::ReportEvent, std::to_string(eventId))) return false;
  const Held* opened = Lookup(source, Kind::EventSource);
  if (opened == nullptr) {
    lastError_ = kRegistryInvalidHandle;
    return false;
  }
  if (eventLog.reportError != 0) {
    lastError_ = eventLog.reportError;
    return false;
  }
  eventLog.events.push_back({opened->file, type, eventId, strings});
  return true;
}

bool FakeServices::DeregisterEventSource(Handle source) {
  auto hold = Lock();
  const bool fail = Enter(Call::DeregisterEventSource, "");
  if (!Release(source, Kind::EventSource, "DeregisterEventSource")) return false;
  --eventLog.sourcesOpen;
  return !fail;
}

}  // namespace platform
