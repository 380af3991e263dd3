// Paths from the calls that fill a buffer, and the forms they come in.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/services.h"

namespace removal {

// A path from a call that fills a buffer and, when it is too small, says
// what size it needs; empty on failure.
inline platform::Text PathFrom(const std::function<std::uint32_t(char*, std::uint32_t)>& call) {
  std::vector<char> buffer(261, '\0');  // MAX_PATH and its NUL, the size most paths fit
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto size = static_cast<std::uint32_t>(buffer.size());
    const std::uint32_t length = call(buffer.data(), size);
    if (length == 0) return platform::Text();
    if (length < size) return platform::Text(buffer.data(), length);
    buffer.assign(length + 1, '\0');
  }
  return platform::Text();
}

// GetFinalPathNameByHandleA's "\\?\C:\..." and "\\?\UNC\server\..." as the
// paths a user writes.
inline platform::Text WithoutLongPrefix(const platform::Text& path) {
  if (path.compare(0, 8, "\\\\?\\UNC\\") == 0) return "\\\\" + path.substr(8);
  if (path.compare(0, 4, "\\\\?\\") == 0) return path.substr(4);
  return path;
}

}  // namespace removal
