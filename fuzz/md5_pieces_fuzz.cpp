// MD5 fed in pieces gives the digest of the same bytes fed at once.
//
// Input: one byte k (taken modulo 33), k cut points of two bytes each (little
// endian, taken modulo the message length plus one), then the message. Cuts
// may repeat or fall on the ends, which feeds empty pieces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "digest/md5.h"
#include "require.h"

namespace {

constexpr std::size_t kMaxCuts = 32;

std::vector<std::size_t> Cuts(const std::uint8_t*& data, std::size_t& size) {
  std::size_t count = size == 0 ? 0 : data[0] % (kMaxCuts + 1);
  count = std::min(count, size == 0 ? 0 : (size - 1) / 2);
  std::vector<std::size_t> raw;
  for (std::size_t i = 0; i < count; ++i) raw.push_back(data[1 + 2 * i] | data[2 + 2 * i] << 8);
  std::size_t header = size == 0 ? 0 : 1 + 2 * count;
  data += header;
  size -= header;
  for (std::size_t& cut : raw) cut %= size + 1;
  std::sort(raw.begin(), raw.end());
  return raw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::size_t> cuts = Cuts(data, size);
  const std::string message(reinterpret_cast<const char*>(data), size);

  digest::Md5 once;
  once.Update(message.data(), message.size());

  digest::Md5 pieces;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    pieces.Update(message.data() + from, cut - from);
    from = cut;
  }
  pieces.Update(message.data() + from, message.size() - from);

  Require(once.Finish() == pieces.Finish(), "pieces digest as one feed");
  return 0;
}
