// A path printed one to one reads back as the very path, under a single-byte
// code page (the fake's Latin-1) and under a double-byte one; the printed
// form holds no control byte, and a '<' only where an escape starts; in
// UTF-16 it is the path but for control characters and '<'.
//
// Input: one byte choosing the code page (even: single-byte, odd: double-
// byte), then the path's UTF-16 units, two bytes each (little endian).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fake/fake_file_system.h"
#include "platform/printed_path.h"
#include "require.h"

namespace {

using platform::Text;
using platform::WideText;

// A double-byte code page of a toy kind: Latin-1 below U+0080, and U+4E00 to
// U+4EFF as a lead byte 0x88 or 0x89 and a trail byte 0x40 to 0xBF.
bool NarrowDoubleByte(const WideText& character, Text& bytes) {
  if (character.size() != 1) return false;
  const char16_t c = character[0];
  if (c < 0x80) {
    bytes.assign(1, static_cast<char>(c));
    return true;
  }
  if (c < 0x4E00 || c > 0x4EFF) return false;
  bytes = {static_cast<char>(0x88 + ((c - 0x4E00) >> 7)), static_cast<char>(0x40 + ((c - 0x4E00) & 0x7F))};
  return true;
}

// The code page's bytes as UTF-16, as MultiByteToWideChar gives them.
bool Widen(const Text& bytes, bool doubleByte, WideText& wide) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (!doubleByte || byte < 0x80) {
      wide += static_cast<char16_t>(byte);
    } else if ((byte == 0x88 || byte == 0x89) && at + 1 < bytes.size()) {
      wide += static_cast<char16_t>(0x4E00 + ((byte - 0x88) << 7) + (static_cast<unsigned char>(bytes[++at]) - 0x40));
    } else {
      return false;
    }
  }
  return true;
}

bool ReadBack(const Text& printed, bool doubleByte, WideText& path) {
  for (std::size_t at = 0; at < printed.size();) {
    const auto byte = static_cast<unsigned char>(printed[at]);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (byte == '<') {
      if (printed.compare(at, 3, "<U+") != 0) return false;
      const std::size_t end = printed.find('>', at);
      if (end == Text::npos || end - at - 3 < 4 || end - at - 3 > 6) return false;
      const std::uint32_t codePoint = std::stoul(printed.substr(at + 3, end - at - 3), nullptr, 16);
      platform::AppendUtf16(codePoint, path);
      at = end + 1;
    } else if (doubleByte && byte >= 0x80) {
      if (at + 1 >= printed.size() || (byte != 0x88 && byte != 0x89)) return false;
      const auto trail = static_cast<unsigned char>(printed[at + 1]);
      path += static_cast<char16_t>(0x4E00 + ((byte - 0x88) << 7) + (trail - 0x40));
      at += 2;
    } else {
      path += static_cast<char16_t>(byte);
      ++at;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool doubleByte = (data[0] & 1) != 0;
  WideText path;
  for (std::size_t at = 1; at + 1 < size; at += 2) path += static_cast<char16_t>(data[at] | data[at + 1] << 8);
  const Text printed = doubleByte ? platform::PrintedPath(path, NarrowDoubleByte)
                                  : platform::PrintedPath(path, platform::FakeNarrowCharacter);
  WideText back;
  Require(ReadBack(printed, doubleByte, back), "the printed form reads back");
  Require(back == path, "what it reads back as is the path");
  // In UTF-16 (the events) every character is itself but control characters
  // and '<', which stay as printed.
  WideText wide, carried;
  const auto widen = [doubleByte](const Text& bytes, WideText& out) { return Widen(bytes, doubleByte, out); };
  Require(platform::WidePrintedPath(printed, widen, wide), "the printed form widens");
  for (const char16_t unit : path) {
    if (!platform::AlwaysEscaped(unit)) {
      carried += unit;
      continue;
    }
    Text escape;
    platform::AppendCodePointEscape(unit, escape);
    carried.append(escape.begin(), escape.end());
  }
  Require(wide == carried, "in UTF-16 each character is itself but those escaped");
  return 0;
}
