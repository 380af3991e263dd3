// The registry and the environment.
// The rows of calls.h's "Registry and environment", in its order.
#include "platform/win32/services_class.h"

#include <vector>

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

namespace {

HKEY RootOf(RootKey root) { return root == RootKey::Users ? HKEY_USERS : HKEY_LOCAL_MACHINE; }

constexpr DWORD kLongestValueName = 16384;  // 16,383 characters and the NUL
constexpr DWORD kLongestKeyName = 256;      // 255 characters and the NUL

}  // namespace

long Win32Services::RegOpenKeyWithAccess(RootKey root, const Text& subkey, std::uint32_t options,
                                         std::uint32_t access, Handle& key) {
  HKEY opened = nullptr;
  const LONG result = RegOpenKeyExA(RootOf(root), subkey.c_str(), options, access, &opened);
  if (result == ERROR_SUCCESS) key = FromWin(opened);
  return result;
}

long Win32Services::RegEnumKey(Handle key, std::uint32_t index, Text& name) {
  char buffer[kLongestKeyName] = {};
  DWORD size = kLongestKeyName;
  const LONG result =
      RegEnumKeyExA(reinterpret_cast<HKEY>(key), index, buffer, &size, nullptr, nullptr, nullptr, nullptr);
  if (result == ERROR_SUCCESS) name.assign(buffer, size < kLongestKeyName ? size : kLongestKeyName - 1);
  return result;
}

long Win32Services::RegEnumValue(Handle key, std::uint32_t index, std::uint32_t dataLimit, Text& name,
                                 std::uint32_t& type, std::string& data) {
  std::vector<char> nameBuffer(kLongestValueName, '\0');
  std::vector<BYTE> dataBuffer(dataLimit + 1, 0);
  DWORD nameSize = kLongestValueName;
  DWORD found = 0;
  DWORD dataSize = dataLimit;
  const LONG result = RegEnumValueA(reinterpret_cast<HKEY>(key), index, nameBuffer.data(), &nameSize, nullptr,
                                    &found, dataBuffer.data(), &dataSize);
  if (result != ERROR_SUCCESS) return result;
  if (nameSize >= kLongestValueName || dataSize > dataLimit) return ERROR_MORE_DATA;
  name.assign(nameBuffer.data(), nameSize);
  type = found;
  data.assign(reinterpret_cast<const char*>(dataBuffer.data()), dataSize);
  return result;
}

long Win32Services::RegQueryValueData(Handle key, const Text& name, std::uint32_t dataLimit, std::uint32_t& type,
                                      std::string& data) {
  std::vector<BYTE> dataBuffer(dataLimit + 1, 0);
  DWORD found = 0;
  DWORD dataSize = dataLimit;
  const LONG result =
      RegQueryValueExA(reinterpret_cast<HKEY>(key), name.c_str(), nullptr, &found, dataBuffer.data(), &dataSize);
  if (result != ERROR_SUCCESS) return result;
  if (dataSize > dataLimit) return ERROR_MORE_DATA;
  type = found;
  data.assign(reinterpret_cast<const char*>(dataBuffer.data()), dataSize);
  return result;
}

long Win32Services::RegDeleteValue(Handle key, const Text& name) {
  return RegDeleteValueA(reinterpret_cast<HKEY>(key), name.c_str());
}

}  // namespace platform
