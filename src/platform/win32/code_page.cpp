#include "platform/win32/code_page.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace platform {

namespace {

// One UTF-16 character (a surrogate pair counts as one) in the code page:
// false when it has no such character or only a look-alike.
bool CharacterUnchanged(const wchar_t* at, int units, std::string& out) {
  char bytes[8] = {};
  const int length = WideCharToMultiByte(CP_ACP, 0, at, units, bytes, sizeof bytes, nullptr, nullptr);
  WCHAR back[4] = {};
  if (length <= 0 || MultiByteToWideChar(CP_ACP, 0, bytes, length, back, 4) != units ||
      std::memcmp(back, at, units * sizeof(WCHAR)) != 0) {
    return false;
  }
  out.append(bytes, length);
  return true;
}

}  // namespace

std::string PrintableAnsi(const wchar_t* name, unsigned long bytes) {
  const int chars = static_cast<int>(bytes / sizeof(WCHAR));
  std::string out;
  if (chars == 0) return out;
  // Most names: the whole name at once.
  std::vector<char> whole(static_cast<std::size_t>(chars) * 2 + 1);
  const int length = WideCharToMultiByte(CP_ACP, 0, name, chars, whole.data(), static_cast<int>(whole.size()),
                                         nullptr, nullptr);
  std::vector<WCHAR> back(static_cast<std::size_t>(chars) + 1);
  if (length > 0 && MultiByteToWideChar(CP_ACP, 0, whole.data(), length, back.data(), chars + 1) == chars &&
      std::memcmp(back.data(), name, bytes) == 0) {
    return std::string(whole.data(), length);
  }
  for (int at = 0; at < chars;) {
    const bool pair = at + 1 < chars && name[at] >= 0xD800 && name[at] < 0xDC00 && name[at + 1] >= 0xDC00 &&
                      name[at + 1] < 0xE000;
    const int units = pair ? 2 : 1;
    if (!CharacterUnchanged(name + at, units, out)) out += '?';
    at += units;
  }
  return out;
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
