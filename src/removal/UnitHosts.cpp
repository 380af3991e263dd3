#include "removal/UnitHosts.h"

#include <cstring>

#include "platform/scoped.h"

namespace removal {

namespace {
constexpr std::uint32_t kValueBufferSize = 512;
}

platform::Text ReadRegistryString(platform::Services& os, platform::RootKey root,
                                  const platform::Text& subkey, const platform::Text& name) {
  try {
    platform::ScopedKey key(os);
    if (!key.Open(root, subkey)) return {};
    // One spare byte keeps a value that fills the buffer terminated.
    unsigned char buffer[kValueBufferSize + 1] = {};
    std::uint32_t size = kValueBufferSize;
    if (os.RegQueryValue(key.get(), name, buffer, size) != platform::kErrorSuccess) return {};
    const char* text = reinterpret_cast<const char*>(buffer);
    return platform::Text(text, strnlen(text, kValueBufferSize));
  } catch (...) {
    return {};
  }
}

}  // namespace removal
