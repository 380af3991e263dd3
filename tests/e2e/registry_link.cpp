// Makes, shows and takes away a registry link under HKEY_LOCAL_MACHINE, as an
// administrator can (Wine's reg command makes none):
//   registry_link make LINK TARGET  a key LINK made with REG_OPTION_CREATE_LINK,
//                                   its SymbolicLinkValue (REG_LINK) the NT
//                                   path \Registry\Machine\TARGET
//   registry_link show LINK         each value of LINK's own key, opened with
//                                   REG_OPTION_OPEN_LINK: "NAME TYPE HEX" a line
//   registry_link delete LINK       deletes LINK's own key, never its target
// LINK and TARGET are paths under HKEY_LOCAL_MACHINE. Exit code 0 when done,
// 1 when Windows refused, 2 for a usage error.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::wstring Wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

int Make(const char* link, const char* target) {
  const std::wstring path = L"\\Registry\\Machine\\" + Wide(target);
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(link).c_str(), 0, nullptr, REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS,
                      nullptr, &key, &disposition) != ERROR_SUCCESS) {
    return 1;
  }
  const LONG set = RegSetValueExW(key, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(path.data()),
                                  static_cast<DWORD>(path.size() * sizeof(wchar_t)));
  RegCloseKey(key);
  return disposition == REG_CREATED_NEW_KEY && set == ERROR_SUCCESS ? 0 : 1;
}

int Show(const char* link) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(link).c_str(), REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return 1;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD nameLength = 256;
    BYTE data[1024];
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    std::printf("%ls %lu ", name, static_cast<unsigned long>(type));
    for (DWORD i = 0; i < size; ++i) std::printf("%02x", data[i]);
    std::printf("\n");
  }
  RegCloseKey(key);
  return 0;
}

int Delete(const char* link) {
  using NtDeleteKeyCall = LONG(WINAPI*)(HANDLE);
  const auto deleteKey =
      reinterpret_cast<NtDeleteKeyCall>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDeleteKey"));
  HKEY key = nullptr;
  if (deleteKey == nullptr || RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(link).c_str(), REG_OPTION_OPEN_LINK, DELETE,
                                            &key) != ERROR_SUCCESS) {
    return 1;
  }
  const LONG status = deleteKey(key);
  RegCloseKey(key);
  return status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "make") == 0) return Make(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "show") == 0) return Show(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "delete") == 0) return Delete(argv[2]);
  return 2;
}
