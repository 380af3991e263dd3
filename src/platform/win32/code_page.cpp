#include "platform/win32/code_page.h"

#include <windows.h>

#include <cstring>

namespace platform {

void ToAnsiUnchanged(const wchar_t* name, unsigned long bytes, char* to, std::size_t size) {
  const int chars = static_cast<int>(bytes / sizeof(WCHAR));
  to[0] = '\0';
  if (chars == 0) return;
  const int length = WideCharToMultiByte(CP_ACP, 0, name, chars, to, static_cast<int>(size) - 1, nullptr, nullptr);
  WCHAR back[MAX_PATH] = {};
  const int backLength = length > 0 ? MultiByteToWideChar(CP_ACP, 0, to, length, back, MAX_PATH) : 0;
  if (length <= 0 || backLength != chars || std::memcmp(back, name, bytes) != 0) {
    std::strcpy(to, "?");
    return;
  }
  to[length] = '\0';
}

}  // namespace platform
