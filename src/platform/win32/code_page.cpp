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

bool WidenUnchanged(const std::string& text, std::vector<wchar_t>& wide) {
  const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return false;
  wide.assign(static_cast<std::size_t>(length), L'\0');
  return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.c_str(), -1, wide.data(), length) == length;
}

// Only a name the code page carries unchanged: by best fit another would
// be named, or none.
bool NarrowUnchanged(const wchar_t* wide, std::string& text) {
  BOOL lost = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, nullptr, 0, nullptr, &lost);
  if (length <= 0 || lost) return false;
  std::vector<char> narrow(static_cast<std::size_t>(length), '\0');
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, narrow.data(), length, nullptr, &lost) !=
          length || lost) {
    return false;
  }
  std::vector<wchar_t> back;
  text.assign(narrow.data());
  if (!WidenUnchanged(text, back)) return false;
  for (std::size_t i = 0; i < back.size(); ++i) {
    if (back[i] != wide[i]) return false;  // back ends with its NUL, as wide does
  }
  return true;
}

}  // namespace platform
