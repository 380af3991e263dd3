// How a path the system gives in UTF-16 is printed: in the Report, the log,
// standard output and the events alike. The form is one to one, so that two
// different files never print alike:
//
//   - a character the ANSI code page carries exactly (the round trip gives
//     it back, never a look-alike by best fit) is its bytes there, so an
//     ASCII path prints as it is;
//   - every other character, each control character (U+0000 to U+001F,
//     U+007F, U+0080 to U+009F) and the escape's own opening '<' are written
//     as <U+XXXX>: the code point in upper-case hexadecimal, four digits or
//     more (a character beyond U+FFFF, a surrogate pair, as one code point;
//     a surrogate on its own as its unit).
//
// '<' cannot be part of a Windows file name, so no path of a Windows volume
// changes for it; and since a '<' that was in the path is escaped too, a
// file really named "<U+0416>.exe" prints as "<U+003C>U+0416>.exe", never
// as "Ж.exe" does ("<U+0416>.exe"). Reading the form back is plain: each
// "<U+" up to its ">" is one character, every other byte is the code page's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/services.h"

namespace platform {

// Windows' answer for one character (one UTF-16 unit, or a surrogate pair):
// true with its bytes in the ANSI code page when the code page carries it
// exactly, false when it lacks it or has only a look-alike. The real one is
// NarrowCharacterExactly (win32/code_page.h), the fake's FakeNarrowCharacter
// (tests/fake/fake_file_system.h).
using NarrowCharacterCall = std::function<bool(const WideText& character, Text& bytes)>;

// A code point as UTF-16: one unit, or a surrogate pair beyond U+FFFF.
inline void AppendUtf16(std::uint32_t codePoint, WideText& path) {
  if (codePoint >= 0x10000) {
    path += static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
    path += static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
  } else {
    path += static_cast<char16_t>(codePoint);
  }
}

inline void AppendCodePointEscape(std::uint32_t codePoint, Text& out) {
  static const char kDigits[] = "0123456789ABCDEF";
  char digits[8];
  int count = 0;
  do {
    digits[count++] = kDigits[codePoint & 0xF];
    codePoint >>= 4;
  } while (codePoint != 0 || count < 4);
  out += "<U+";
  while (count > 0) out += digits[--count];
  out += '>';
}

// Characters that are escaped whatever the code page says: control
// characters, so that no line can be broken or hidden, and the escape's
// opening character.
inline bool AlwaysEscaped(std::uint32_t codePoint) {
  return codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == '<';
}

// A character beyond ASCII that the code page carries starts with a byte
// beyond ASCII (else the round trip would give an ASCII one back), and no
// byte of it can be mistaken for a control character or an escape.
inline bool CarriedBytes(const Text& bytes) {
  if (bytes.empty() || static_cast<unsigned char>(bytes[0]) < 0x80) return false;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '<') return false;
  }
  return true;
}

// The path's length units printed, as above.
inline Text PrintedPath(const char16_t* path, std::size_t length, const NarrowCharacterCall& narrow) {
  Text out;
  out.reserve(length);
  WideText character;
  Text bytes;
  for (std::size_t at = 0; at < length;) {
    const char16_t unit = path[at];
    const bool pair = unit >= 0xD800 && unit < 0xDC00 && at + 1 < length && path[at + 1] >= 0xDC00 &&
                      path[at + 1] < 0xE000;
    const std::size_t units = pair ? 2 : 1;
    const std::uint32_t codePoint =
        pair ? 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) + (path[at + 1] - 0xDC00) : unit;
    if (AlwaysEscaped(codePoint)) {
      AppendCodePointEscape(codePoint, out);
    } else if (codePoint < 0x80) {
      // The same byte in every ANSI code page: Windows need not be asked.
      out += static_cast<char>(codePoint);
    } else {
      character.assign(path + at, units);
      bytes.clear();
      if (narrow(character, bytes) && CarriedBytes(bytes)) {
        out += bytes;
      } else {
        AppendCodePointEscape(codePoint, out);
      }
    }
    at += units;
  }
  return out;
}

inline Text PrintedPath(const WideText& path, const NarrowCharacterCall& narrow) {
  return PrintedPath(path.data(), path.size(), narrow);
}

// Windows' answer for a text of the code page's bytes: true with its UTF-16.
using WidenTextCall = std::function<bool(const Text& text, WideText& wide)>;

// A printed path in UTF-16, for where UTF-16 is carried (the events): each
// character the code page lacked is itself again, while control characters
// and '<' stay escaped as printed, so this form is one to one too (and no
// control character is in it). The code page's bytes are widened by widen;
// false when that fails.
inline bool WidePrintedPath(const Text& printed, const WidenTextCall& widen, WideText& path) {
  path.clear();
  Text bytes;  // the code page's, not yet widened
  const auto flush = [&]() {
    if (bytes.empty()) return true;
    WideText wide;
    if (!widen(bytes, wide)) return false;
    path += wide;
    bytes.clear();
    return true;
  };
  for (std::size_t at = 0; at < printed.size();) {
    std::uint32_t codePoint = 0;
    std::size_t end = at + 3;
    if (printed.compare(at, 3, "<U+") == 0) {
      for (; end < printed.size() && end - at - 3 < 7; ++end) {
        const char c = printed[end];
        const bool digit = c >= '0' && c <= '9';
        if (!digit && !(c >= 'A' && c <= 'F')) break;
        codePoint = codePoint * 16 + static_cast<std::uint32_t>(digit ? c - '0' : c - 'A' + 10);
      }
    }
    const bool escape = end < printed.size() && printed[end] == '>' && end - at - 3 >= 4 && end - at - 3 <= 6 &&
                        codePoint <= 0x10FFFF;
    if (!escape || AlwaysEscaped(codePoint)) {
      bytes += printed[at++];
      continue;
    }
    if (!flush()) return false;
    AppendUtf16(codePoint, path);
    at = end + 1;
  }
  return flush();
}

}  // namespace platform
