// How a UTF-16 path prints: the code page's bytes where it carries a
// character exactly, <U+XXXX> for every other one, control characters and
// '<'; one to one, so that the printed form reads back as the very path.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "fake/fake_file_system.h"
#include "platform/printed_path.h"

namespace {

using platform::FakeNarrowCharacter;
using platform::PrintedPath;
using platform::Text;
using platform::WideText;

Text Printed(const WideText& path) { return PrintedPath(path, FakeNarrowCharacter); }

// The printed form read back under the fake's code page (each byte the
// character of its number): what a reader of the Report can rebuild.
bool ReadBack(const Text& printed, WideText& path) {
  path.clear();
  for (std::size_t at = 0; at < printed.size();) {
    if (printed[at] != '<') {
      path += static_cast<char16_t>(static_cast<unsigned char>(printed[at++]));
      continue;
    }
    if (printed.compare(at, 3, "<U+") != 0) return false;
    const std::size_t end = printed.find('>', at);
    if (end == Text::npos || end - at - 3 < 4) return false;
    const std::uint32_t codePoint = std::stoul(printed.substr(at + 3, end - at - 3), nullptr, 16);
    platform::AppendUtf16(codePoint, path);
    at = end + 1;
  }
  return true;
}

TEST(PrintedPathTest, EachCharacterPrintsAsTheCodePageCarriesItOrEscaped) {
  struct Case {
    const char* what;
    WideText path;
    Text printed;
  };
  const Case cases[] = {
      {"ASCII as it is", u"C:\\Program Files\\a b~1 (x86)\\{GUID}%x&y?.exe",
       "C:\\Program Files\\a b~1 (x86)\\{GUID}%x&y?.exe"},
      {"a character of the code page as its byte", u"D:\\caf\u00E9\\\u00FF.exe", "D:\\caf\xE9\\\xFF.exe"},
      {"one outside it as its code point", u"D:\\x\\\u0416.exe", "D:\\x\\<U+0416>.exe"},
      {"a look-alike by best fit is no answer", u"D:\\\uFF33\uFF2B.exe", "D:\\<U+FF33><U+FF2B>.exe"},
      {"beyond U+FFFF: the pair as one code point", u"D:\\\U0001F600.exe", "D:\\<U+1F600>.exe"},
      {"a surrogate on its own as its unit", WideText(u"D:\\a") + char16_t(0xD800) + u"b", "D:\\a<U+D800>b"},
      {"a low surrogate first", WideText(u"a") + char16_t(0xDC00) + char16_t(0xD800), "a<U+DC00><U+D800>"},
      {"the escape's opening character", u"D:\\<U+0416>.exe", "D:\\<U+003C>U+0416>.exe"},
      {"a name spelled as the escape without it", u"D:\\U+0416.exe", "D:\\U+0416.exe"},
      {"control characters, C0, DEL and C1",
       WideText(u"a") + char16_t(0) + u"\t\r\n\x1B\x7F\x85\x9F" + u"b",
       "a<U+0000><U+0009><U+000D><U+000A><U+001B><U+007F><U+0085><U+009F>b"},
      {"empty", u"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Printed(c.path), c.printed);
  }
}

// Names that the ANSI calls list alike ('?' for what the code page lacks,
// best fit for look-alikes) and names spelled like escapes all print apart.
TEST(PrintedPathTest, NamesTheAnsiFormGivesAlikePrintApart) {
  const WideText names[] = {
      u"D:\\x\\\u0416.exe",       u"D:\\x\\\u0414.exe",   u"D:\\x\\?.exe",
      u"D:\\x\\U+0416.exe",       u"D:\\x\\<U+0416>.exe", u"D:\\x\\<U+003C>U+0416>.exe",
      u"D:\\x\\\uFF33.exe",       u"D:\\x\\S.exe",        u"D:\\x\\a\tb.exe",
      u"D:\\x\\a\x01" u"b.exe",   u"D:\\x\\a\x1B" u"b.exe", u"D:\\x\\a?b.exe",
      u"D:\\x\\\U0001F600.exe",   WideText(u"D:\\x\\") + char16_t(0xD83D) + u".exe",
  };
  std::set<Text> printed;
  for (const WideText& name : names) EXPECT_TRUE(printed.insert(Printed(name)).second) << Printed(name);
}

// Every character, and pairs of them, read back from their printed form as
// themselves under the fake's code page: no two print alike.
TEST(PrintedPathTest, ThePrintedFormReadsBackAsThePath) {
  for (std::uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const WideText path = WideText(u"D:\\") + static_cast<char16_t>(unit) + u"<.exe";
    WideText back;
    ASSERT_TRUE(ReadBack(Printed(path), back)) << unit;
    ASSERT_EQ(back, path) << unit;
  }
  const WideText paths[] = {WideText(u"\U0010FFFF\U00010000"),
                            WideText(u"<U+1F600>") + char16_t(0xDFFF) + char16_t(0xD800),
                            WideText(u"\u00E9<\u0416>U+\t")};
  for (const WideText& path : paths) {
    WideText back;
    ASSERT_TRUE(ReadBack(Printed(path), back));
    EXPECT_EQ(back, path);
  }
}

// Whatever the code page answers, its bytes never bring in an ASCII byte for
// a character beyond ASCII, a control byte or a '<'.
TEST(PrintedPathTest, AnAnswerThatWouldMakeTheFormAmbiguousIsEscaped) {
  struct Case {
    const char* what;
    Text answer;
    Text printed;
  };
  const Case cases[] = {
      {"a best-fit ASCII letter", "S", "<U+FF33>"},
      {"a control byte", "\x81\x09", "<U+FF33>"},
      {"a '<' as a trail byte", "\x81<", "<U+FF33>"},
      {"nothing", "", "<U+FF33>"},
      {"two bytes of a double-byte code page", "\x82\x72", "\x82\x72"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PrintedPath(WideText(u"\uFF33"),
                          [&](const WideText&, Text& bytes) {
                            bytes = c.answer;
                            return true;
                          }),
              c.printed);
  }
  EXPECT_EQ(PrintedPath(WideText(u"\u00E9"), [](const WideText&, Text&) { return false; }), "<U+00E9>");
}

}  // namespace

namespace {

bool WidenLatin1(const Text& text, WideText& wide) {
  wide.clear();
  for (char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  return true;
}

// The path as the events carry it: every character itself but control
// characters and '<', which stay as printed.
WideText AsCarried(const WideText& path) {
  WideText carried;
  for (char16_t unit : path) {
    if (!platform::AlwaysEscaped(unit)) {
      carried += unit;
      continue;
    }
    Text escape;
    platform::AppendCodePointEscape(unit, escape);
    for (char c : escape) carried += static_cast<char16_t>(c);
  }
  return carried;
}

TEST(PrintedPathTest, InUtf16EveryCharacterIsItselfButControlCharactersAndTheEscapesOpening) {
  for (std::uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const WideText path = WideText(u"D:\\\u00E9") + static_cast<char16_t>(unit) + u"U+0416>.exe";
    WideText wide;
    ASSERT_TRUE(platform::WidePrintedPath(Printed(path), WidenLatin1, wide)) << unit;
    ASSERT_EQ(wide, AsCarried(path)) << unit;
  }
  WideText wide;
  ASSERT_TRUE(platform::WidePrintedPath(Printed(u"\U0001F600<U+0416>\t"), WidenLatin1, wide));
  EXPECT_EQ(wide, WideText(u"\U0001F600<U+003C>U+0416><U+0009>"));
  // An ANSI path, never escaped, widens as it is.
  ASSERT_TRUE(platform::WidePrintedPath("C:\\WINDOWS\\caf\xE9.EXE", WidenLatin1, wide));
  EXPECT_EQ(wide, WideText(u"C:\\WINDOWS\\caf\u00E9.EXE"));
  EXPECT_FALSE(platform::WidePrintedPath("C:\\x", [](const Text&, WideText&) { return false; }, wide));
}

}  // namespace
