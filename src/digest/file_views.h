// The digest of a file read through successive views of a bounded size, so
// that several threads digesting files of gigabytes never exhaust a 32-bit
// address space, and files of 4 GiB and more are digested too.
#pragma once

#include <cstdint>
#include <functional>

#include "digest/md5.h"
#include "platform/services.h"

namespace digest {

// How large each view is, and what its offsets are multiples of.
struct ViewLimits {
  std::uint32_t granularity = 0;  // the allocation granularity
  std::uint32_t viewSize = 0;     // a multiple of granularity
};

constexpr std::uint32_t kDefaultViewSize = 8u << 20;
constexpr std::uint32_t kDefaultGranularity = 64u << 10;  // every Windows so far

// Views of about wanted bytes (rounded up to whole granules) on a machine
// of that allocation granularity; a granularity of 0 (unknown) is taken as
// 64 KiB.
ViewLimits ViewLimitsFor(std::uint32_t granularity, std::uint32_t wanted = kDefaultViewSize);

enum class ViewedDigest {
  Digested,    // digest holds the MD5 of the file's first size bytes
  Unreadable,  // it could not be mapped (now shorter than size) or a read failed
  Stopped,     // stop() said so between two views
};

// Digests the first size bytes of an opened file (the full scan gives the
// size the handle reports): a file that has grown since is digested as it
// was, one that has shrunk cannot be mapped and is unreadable.
// stop, when given, is asked before each view. Every mapping and view is
// released before it returns.
ViewedDigest DigestThroughViews(platform::Services& os, platform::Handle file, std::uint64_t size,
                                const ViewLimits& limits, Digest& digest,
                                const std::function<bool()>& stop = {});

}  // namespace digest
