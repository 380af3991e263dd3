// The Event Log (/eventlog): its source's key and its events.
// The rows of calls.h's "The Event Log (/eventlog), NT family", in its order.
#include "platform/win32/services_class.h"

#include <vector>

namespace platform {

long Win32Services::RegOpenKeyForSubkeys(RootKey, const Text& subkey, Handle& key) {
  HKEY opened = nullptr;
  const LONG result =
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_CREATE_SUB_KEY, &opened);
  if (result == ERROR_SUCCESS) key = reinterpret_cast<Handle>(opened);
  return result;
}

long Win32Services::RegOpenKeyToQuery(RootKey, const Text& subkey, std::uint32_t options, Handle& key) {
  HKEY opened = nullptr;
  const LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), options, KEY_QUERY_VALUE, &opened);
  if (result == ERROR_SUCCESS) key = reinterpret_cast<Handle>(opened);
  return result;
}

long Win32Services::RegQueryValueType(Handle key, const Text& name, std::uint32_t& type) {
  DWORD found = 0;
  const LONG result =
      RegQueryValueExA(reinterpret_cast<HKEY>(key), name.c_str(), nullptr, &found, nullptr, nullptr);
  if (result == ERROR_SUCCESS) type = found;
  return result;
}

long Win32Services::RegCreateKeyEx(Handle parent, const Text& subkey, std::uint32_t options, Handle& key,
                                   bool& created) {
  HKEY opened = nullptr;
  DWORD disposition = 0;
  const LONG result =
      RegCreateKeyExA(reinterpret_cast<HKEY>(parent), subkey.c_str(), 0, nullptr, options,
                      KEY_SET_VALUE, nullptr, &opened, &disposition);
  if (result != ERROR_SUCCESS) return result;
  key = reinterpret_cast<Handle>(opened);
  created = disposition == REG_CREATED_NEW_KEY;
  return result;
}

long Win32Services::RegSetValue(Handle key, const Text& name, std::uint32_t type, const std::string& bytes) {
  return RegSetValueExA(reinterpret_cast<HKEY>(key), name.c_str(), 0, type,
                        reinterpret_cast<const BYTE*>(bytes.data()),
                        static_cast<DWORD>(bytes.size()));
}

Handle Win32Services::RegisterEventSource(const Text& source) {
  eventLog_.Bind();
  if (eventLog_.registerSource == nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return kNoHandle;
  }
  return FromWin(eventLog_.registerSource(nullptr, source.c_str()));
}

bool Win32Services::ReportEvent(Handle source, std::uint16_t type, std::uint32_t eventId,
                                const std::vector<WideText>& strings) {
  eventLog_.Bind();
  if (eventLog_.report == nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
  }
  std::vector<LPCWSTR> pointers;
  for (const WideText& text : strings) pointers.push_back(reinterpret_cast<LPCWSTR>(text.c_str()));
  return eventLog_.report(ToWin(source), type, 0, eventId, nullptr,
                          static_cast<WORD>(pointers.size()), 0,
                          pointers.empty() ? nullptr : pointers.data(), nullptr) != FALSE;
}

bool Win32Services::WidenText(const Text& text, WideText& wide) {
  wide.clear();
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return false;
  std::vector<WCHAR> buffer(static_cast<std::size_t>(length));
  if (MultiByteToWideChar(CP_ACP, 0, text.data(), size, buffer.data(), length) != length) return false;
  wide.assign(reinterpret_cast<const char16_t*>(buffer.data()), buffer.size());
  return true;
}

bool Win32Services::DeregisterEventSource(Handle source) {
  eventLog_.Bind();
  if (eventLog_.deregisterSource == nullptr) return false;
  return eventLog_.deregisterSource(ToWin(source)) != FALSE;
}

}  // namespace platform
