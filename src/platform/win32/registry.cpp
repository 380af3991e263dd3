// The registry and the environment.
// The rows of calls.h's "Registry and environment", in its order.
#include "platform/win32/services_class.h"

namespace platform {

std::uint32_t Win32Services::ExpandEnvironmentStrings(const Text& source, char* buffer, std::uint32_t size) {
  return ExpandEnvironmentStringsA(source.c_str(), buffer, size);
}

long Win32Services::RegOpenKey(RootKey, const Text& subkey, Handle& key) {
  HKEY opened = nullptr;
  const LONG result = RegOpenKeyA(HKEY_LOCAL_MACHINE, subkey.c_str(), &opened);
  if (result == ERROR_SUCCESS) key = FromWin(opened);
  return result;
}

long Win32Services::RegQueryValue(Handle key, const Text& name, unsigned char* buffer, std::uint32_t& size) {
  DWORD inOut = size;
  const LONG result = RegQueryValueExA(reinterpret_cast<HKEY>(key), name.c_str(), nullptr,
                                       nullptr, buffer, &inOut);
  size = inOut;
  return result;
}

long Win32Services::RegCloseKey(Handle key) { return ::RegCloseKey(reinterpret_cast<HKEY>(key)); }

}  // namespace platform
