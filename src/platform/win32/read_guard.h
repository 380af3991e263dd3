// Reading a mapped view where the storage behind it may fail.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Runs read(), which reads the `size` bytes at `view`; false when a read of
// those bytes faulted (the storage failed, or the file shrank under the view).
// The fault ends read() without unwinding it: read() may hold nothing with a
// destructor and must leave its data usable at every point. Any other fault
// or exception passes through.
bool ReadGuardingView(const unsigned char* view, std::uint32_t size, const std::function<void()>& read);

}  // namespace platform
