#include "removal/standard_output.h"

#include <algorithm>
#include <cstdint>

namespace removal {

namespace {

// Consoles of older Windows refuse single writes of 64 KiB and more.
constexpr std::size_t kLargestWrite = 32 * 1024;

}  // namespace

void WriteToStandardOutput(platform::Services& os, const platform::Text& text) {
  const platform::Handle output = os.GetStandardOutput();
  if (output == platform::kNoHandle || output == platform::kInvalidHandle) return;
  std::size_t done = 0;
  while (done < text.size()) {
    const auto size = static_cast<std::uint32_t>(std::min(text.size() - done, kLargestWrite));
    std::uint32_t written = 0;
    if (!os.WriteFile(output, text.data() + done, size, written)) return;
    if (written == 0 || written > size) return;
    done += written;
  }
}

}  // namespace removal
