// MD5 (RFC 1321) and the signature of a file's contents.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/services.h"

namespace digest {

using Digest = std::array<std::uint8_t, 16>;

// The RFC 1321 computation: start with a fresh Md5, Update any number of
// times, Finish once.
class Md5 {
 public:
  Md5();
  void Update(const void* data, std::size_t size);
  Digest Finish();

 private:
  // Runs the compression function over count whole 64-byte blocks.
  void Blocks(const std::uint8_t* data, std::size_t count);

  std::uint32_t state_[4];
  std::uint64_t bitCount_ = 0;
  std::uint8_t buffer_[64];
};

// The digest of a file's bytes; the digest of empty input when the file
// cannot be read. When identity is given (not yet known) and the file
// opened, it receives which file was read, if that could be told.
Digest DigestFile(platform::Services& os, const platform::Text& fileName,
                  platform::FileIdentity* identity = nullptr);

// The digest of the bytes of a file opened with read access, read through
// that handle; the digest of empty input when they cannot be read.
Digest DigestOpenFile(platform::Services& os, platform::Handle file);

// Feeds the bytes of an open file into md5, as DigestFile does; false when
// they could not all be read (md5 then starts over). With head, the same
// read copies the file's first headSize bytes (all, when it is shorter) there.
bool FeedOpenFile(platform::Services& os, platform::Handle file, Md5& md5, std::string* head = nullptr,
                  std::size_t headSize = 0);

// 32 lower-case hexadecimal digits.
platform::Text DigestToText(const Digest& digest);

}  // namespace digest
