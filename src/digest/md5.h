// MD5 (RFC 1321) and the text of a digest: computation only, no reading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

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

// 32 lower-case hexadecimal digits.
std::string DigestToText(const Digest& digest);

}  // namespace digest
