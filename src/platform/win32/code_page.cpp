#include "platform/win32/code_page.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/printed_path.h"

namespace platform {

bool NarrowCharacterExactly(const wchar_t* units, int count, std::string& bytes) {
  char narrow[8] = {};
  BOOL usedDefault = FALSE;
  int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, units, count, narrow, sizeof narrow, nullptr,
                                   &usedDefault);
  // A code page that takes neither (UTF-8 as the ANSI code page) is asked
  // plainly: the round trip below decides either way.
  if (length <= 0 && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    usedDefault = FALSE;
    length = WideCharToMultiByte(CP_ACP, 0, units, count, narrow, sizeof narrow, nullptr, nullptr);
  }
  WCHAR back[4] = {};
  if (length <= 0 || usedDefault ||
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow, length, back, 4) != count ||
      std::memcmp(back, units, static_cast<std::size_t>(count) * sizeof(WCHAR)) != 0) {
    return false;
  }
  bytes.assign(narrow, static_cast<std::size_t>(length));
  return true;
}

std::string PrintableAnsi(const wchar_t* name, unsigned long bytes) {
  return PrintedPath(reinterpret_cast<const char16_t*>(name), bytes / sizeof(WCHAR),
                     [](const WideText& character, std::string& narrow) {
                       return NarrowCharacterExactly(reinterpret_cast<const wchar_t*>(character.data()),
                                                     static_cast<int>(character.size()), narrow);
                     });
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
