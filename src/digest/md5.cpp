#include "digest/md5.h"

#include <algorithm>
#include <cstring>

// Message words are read with plain loads; every target of this program is
// little-endian, as MD5's word order is.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "md5.cpp assumes a little-endian target"
#endif

namespace digest {

namespace {

constexpr std::size_t kBlockSize = 64;

inline std::uint32_t Word(const std::uint8_t* block, int index) {
  std::uint32_t word;
  std::memcpy(&word, block + 4 * index, sizeof word);
  return word;
}

inline std::uint32_t RotateLeft(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// One step of each round. The constant and the message word are added
// before the round function, and the functions are written so that the
// operand that arrives last (b, the previous step's result) enters as late
// as possible; this keeps the critical path of each step short.
inline void StepF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t m, std::uint32_t k, int s) {
  a += m + k;
  a += d ^ (b & (c ^ d));
  a = b + RotateLeft(a, s);
}

inline void StepG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t m, std::uint32_t k, int s) {
  // (b & d) | (c & ~d): the two halves share no bits, so they may be added.
  a += m + k;
  a += c & ~d;
  a += b & d;
  a = b + RotateLeft(a, s);
}

inline void StepH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t m, std::uint32_t k, int s) {
  a += m + k;
  a += b ^ (c ^ d);
  a = b + RotateLeft(a, s);
}

inline void StepI(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t m, std::uint32_t k, int s) {
  a += m + k;
  a += c ^ (b | ~d);
  a = b + RotateLeft(a, s);
}

void StoreLittle32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, buffer_{} {}

void Md5::Update(const void* data, std::size_t size) {
  if (size == 0) return;
  auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t used = static_cast<std::size_t>((bitCount_ >> 3) % kBlockSize);
  bitCount_ += static_cast<std::uint64_t>(size) << 3;

  if (used != 0) {
    std::size_t take = std::min(size, kBlockSize - used);
    std::memcpy(buffer_ + used, bytes, take);
    bytes += take;
    size -= take;
    if (used + take < kBlockSize) return;
    Blocks(buffer_, 1);
  }
  std::size_t whole = size / kBlockSize;
  if (whole != 0) Blocks(bytes, whole);
  bytes += whole * kBlockSize;
  size -= whole * kBlockSize;
  if (size != 0) std::memcpy(buffer_, bytes, size);
}

Digest Md5::Finish() {
  std::uint64_t bits = bitCount_;
  std::size_t used = static_cast<std::size_t>((bits >> 3) % kBlockSize);
  // 0x80, then zeros up to 56 modulo 64: 1 to 64 bytes.
  static const std::uint8_t kPadding[kBlockSize] = {0x80};
  Update(kPadding, used < 56 ? 56 - used : 120 - used);

  std::uint8_t length[8];
  StoreLittle32(length, static_cast<std::uint32_t>(bits));
  StoreLittle32(length + 4, static_cast<std::uint32_t>(bits >> 32));
  Update(length, sizeof length);

  Digest digest;
  for (int i = 0; i < 4; ++i) StoreLittle32(digest.data() + 4 * i, state_[i]);
  return digest;
}

void Md5::Blocks(const std::uint8_t* data, std::size_t count) {
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (; count != 0; --count, data += kBlockSize) {
    const std::uint8_t* x = data;
    std::uint32_t aa = a, bb = b, cc = c, dd = d;

    StepF(a, b, c, d, Word(x, 0), 0xd76aa478, 7);
    StepF(d, a, b, c, Word(x, 1), 0xe8c7b756, 12);
    StepF(c, d, a, b, Word(x, 2), 0x242070db, 17);
    StepF(b, c, d, a, Word(x, 3), 0xc1bdceee, 22);
    StepF(a, b, c, d, Word(x, 4), 0xf57c0faf, 7);
    StepF(d, a, b, c, Word(x, 5), 0x4787c62a, 12);
    StepF(c, d, a, b, Word(x, 6), 0xa8304613, 17);
    StepF(b, c, d, a, Word(x, 7), 0xfd469501, 22);
    StepF(a, b, c, d, Word(x, 8), 0x698098d8, 7);
    StepF(d, a, b, c, Word(x, 9), 0x8b44f7af, 12);
    StepF(c, d, a, b, Word(x, 10), 0xffff5bb1, 17);
    StepF(b, c, d, a, Word(x, 11), 0x895cd7be, 22);
    StepF(a, b, c, d, Word(x, 12), 0x6b901122, 7);
    StepF(d, a, b, c, Word(x, 13), 0xfd987193, 12);
    StepF(c, d, a, b, Word(x, 14), 0xa679438e, 17);
    StepF(b, c, d, a, Word(x, 15), 0x49b40821, 22);

    StepG(a, b, c, d, Word(x, 1), 0xf61e2562, 5);
    StepG(d, a, b, c, Word(x, 6), 0xc040b340, 9);
    StepG(c, d, a, b, Word(x, 11), 0x265e5a51, 14);
    StepG(b, c, d, a, Word(x, 0), 0xe9b6c7aa, 20);
    StepG(a, b, c, d, Word(x, 5), 0xd62f105d, 5);
    StepG(d, a, b, c, Word(x, 10), 0x02441453, 9);
    StepG(c, d, a, b, Word(x, 15), 0xd8a1e681, 14);
    StepG(b, c, d, a, Word(x, 4), 0xe7d3fbc8, 20);
    StepG(a, b, c, d, Word(x, 9), 0x21e1cde6, 5);
    StepG(d, a, b, c, Word(x, 14), 0xc33707d6, 9);
    StepG(c, d, a, b, Word(x, 3), 0xf4d50d87, 14);
    StepG(b, c, d, a, Word(x, 8), 0x455a14ed, 20);
    StepG(a, b, c, d, Word(x, 13), 0xa9e3e905, 5);
    StepG(d, a, b, c, Word(x, 2), 0xfcefa3f8, 9);
    StepG(c, d, a, b, Word(x, 7), 0x676f02d9, 14);
    StepG(b, c, d, a, Word(x, 12), 0x8d2a4c8a, 20);

    StepH(a, b, c, d, Word(x, 5), 0xfffa3942, 4);
    StepH(d, a, b, c, Word(x, 8), 0x8771f681, 11);
    StepH(c, d, a, b, Word(x, 11), 0x6d9d6122, 16);
    StepH(b, c, d, a, Word(x, 14), 0xfde5380c, 23);
    StepH(a, b, c, d, Word(x, 1), 0xa4beea44, 4);
    StepH(d, a, b, c, Word(x, 4), 0x4bdecfa9, 11);
    StepH(c, d, a, b, Word(x, 7), 0xf6bb4b60, 16);
    StepH(b, c, d, a, Word(x, 10), 0xbebfbc70, 23);
    StepH(a, b, c, d, Word(x, 13), 0x289b7ec6, 4);
    StepH(d, a, b, c, Word(x, 0), 0xeaa127fa, 11);
    StepH(c, d, a, b, Word(x, 3), 0xd4ef3085, 16);
    StepH(b, c, d, a, Word(x, 6), 0x04881d05, 23);
    StepH(a, b, c, d, Word(x, 9), 0xd9d4d039, 4);
    StepH(d, a, b, c, Word(x, 12), 0xe6db99e5, 11);
    StepH(c, d, a, b, Word(x, 15), 0x1fa27cf8, 16);
    StepH(b, c, d, a, Word(x, 2), 0xc4ac5665, 23);

    StepI(a, b, c, d, Word(x, 0), 0xf4292244, 6);
    StepI(d, a, b, c, Word(x, 7), 0x432aff97, 10);
    StepI(c, d, a, b, Word(x, 14), 0xab9423a7, 15);
    StepI(b, c, d, a, Word(x, 5), 0xfc93a039, 21);
    StepI(a, b, c, d, Word(x, 12), 0x655b59c3, 6);
    StepI(d, a, b, c, Word(x, 3), 0x8f0ccc92, 10);
    StepI(c, d, a, b, Word(x, 10), 0xffeff47d, 15);
    StepI(b, c, d, a, Word(x, 1), 0x85845dd1, 21);
    StepI(a, b, c, d, Word(x, 8), 0x6fa87e4f, 6);
    StepI(d, a, b, c, Word(x, 15), 0xfe2ce6e0, 10);
    StepI(c, d, a, b, Word(x, 6), 0xa3014314, 15);
    StepI(b, c, d, a, Word(x, 13), 0x4e0811a1, 21);
    StepI(a, b, c, d, Word(x, 4), 0xf7537e82, 6);
    StepI(d, a, b, c, Word(x, 11), 0xbd3af235, 10);
    StepI(c, d, a, b, Word(x, 2), 0x2ad7d2bb, 15);
    StepI(b, c, d, a, Word(x, 9), 0xeb86d391, 21);

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state_[0] = a;
  state_[1] = b;
  state_[2] = c;
  state_[3] = d;
}

std::string DigestToText(const Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest.size());
  for (std::uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
  }
  return text;
}

}  // namespace digest
