// Paths compared as the file system compares names, never linguistically:
// byte by byte, the case of the ASCII letters alone ignored. A comparison
// in the user's locale ignores a soft hyphen and equates "ss" with "ß", so
// it would take two files for one.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

inline char AsciiUpperByte(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Below, equal to or above zero; bytes compare unsigned.
inline int ComparePaths(const std::string& a, const std::string& b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(AsciiUpperByte(a[i]));
    const auto y = static_cast<unsigned char>(AsciiUpperByte(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

inline bool SamePath(const std::string& a, const std::string& b) { return ComparePaths(a, b) == 0; }

// A path that names one file whatever the current folder and drive: a drive
// letter, a colon and a backslash, or \\server\share\ . In the ANSI code
// page or in UTF-16.
template <typename String>
bool IsFullPath(const String& path) {
  const auto letter = [](auto c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (path.size() >= 3 && letter(path[0]) && path[1] == ':' && path[2] == '\\') return true;
  if (path.size() < 2 || path[0] != '\\' || path[1] != '\\') return false;
  const std::size_t server = 2;
  const std::size_t share = path.find('\\', server);
  if (share == String::npos || share == server) return false;
  const std::size_t end = path.find('\\', share + 1);
  return end != String::npos && end > share + 1;
}

}  // namespace platform
