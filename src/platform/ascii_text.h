#pragma once

#include <string>

namespace platform {

// Upper case for the ASCII letters only; every other byte, accented letters
// of any code page included, stays as it is.
inline std::string AsciiUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace platform
