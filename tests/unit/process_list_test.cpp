#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_services.h"
#include "platform/scoped.h"
#include "process/qxProcesses.h"

namespace {

using platform::Call;
using platform::FakeServices;
using process::ProcessList;


constexpr auto kPlain = ProcessList::Mode::Plain;
constexpr auto kSorted = ProcessList::Mode::Sorted;

struct Listed {
  std::string text;
  std::uint32_t id;
  bool operator==(const Listed& other) const { return text == other.text && id == other.id; }
};

std::ostream& operator<<(std::ostream& out, const Listed& entry) {
  return out << entry.text << "#" << entry.id;
}

// The fake's code page is Latin-1: each unit below 0x100 is that byte.
platform::WideText Widen(const std::string& text) {
  platform::WideText wide;
  for (char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  return wide;
}

std::string Narrow(const platform::WideText& wide) {
  std::string text;
  for (char16_t c : wide) text += c < 0x100 ? static_cast<char>(c) : '?';
  return text;
}

// An entry's path as text: the NT family's UTF-16 one narrowed, or 95/98/ME's.
std::string TextOf(const process::ProcessEntry& entry) {
  return entry.path.empty() ? entry.ansiPath : Narrow(entry.path);
}

std::vector<Listed> Entries(const ProcessList& list) {
  std::vector<Listed> entries;
  for (std::size_t i = 0; i < list.Count(); ++i) entries.push_back({TextOf(list.At(i)), list.At(i).id});
  return entries;
}

// The entry a listing on that family would give for path.
process::ProcessEntry EntryFor(FakeServices& os, const std::string& path, std::uint32_t id) {
  return process::IsNt4OrLater(os) ? process::NtEntry(os, Widen(path), id) : process::AnsiEntry(path, id);
}

long IndexOf(FakeServices& os, const ProcessList& list, const std::string& path) {
  return list.IndexOf(EntryFor(os, path, 0).key);
}

// The calls the entry's own making logged are not the termination's.
// One process held and ended, as the sweep ends each process of a match.
bool Terminate(FakeServices& os, const process::ProcessEntry& listed) {
  process::ProcessStop stop(os);
  if (!stop.Hold(listed, listed.id)) return false;
  stop.TerminateAll();
  return stop.Terminated(listed.id);
}

bool Terminate(FakeServices& os, const std::string& path, std::uint32_t id) {
  const process::ProcessEntry listed = EntryFor(os, path, id);
  os.log.clear();
  return Terminate(os, listed);
}

class ProcessListTest : public ::testing::TestWithParam<platform::OsVersion> {
 protected:
  void SetUp() override { os.version = GetParam(); }
  FakeServices os;
};

// Each listing case runs on both routes: PSAPI (NT) and ToolHelp32 (9x).
INSTANTIATE_TEST_SUITE_P(BothFamilies, ProcessListTest,
                         ::testing::Values(platform::OsVersion{platform::kPlatformWin32Nt, 5},
                                           platform::OsVersion{platform::kPlatformWin32Windows, 4}),
                         [](const auto& info) {
                           return info.param.platformId == platform::kPlatformWin32Nt ? "Psapi"
                                                                                      : "Toolhelp";
                         });

TEST_P(ProcessListTest, SameImageInTwoCasesGivesOneSortedEntryWithTheFirstId) {
  os.AddProcess(40, "C:\\Apps\\Tool.exe");
  os.AddProcess(12, "C:\\Windows\\explorer.exe");
  os.AddProcess(30, "c:\\apps\\TOOL.EXE");
  ProcessList sorted(kSorted);
  EXPECT_TRUE(process::ListProcesses(os, sorted));
  EXPECT_EQ(Entries(sorted), (std::vector<Listed>{{"C:\\Apps\\Tool.exe", 40},
                                                  {"C:\\Windows\\explorer.exe", 12}}));

  ProcessList plain(kPlain);
  EXPECT_TRUE(process::ListProcesses(os, plain));
  EXPECT_EQ(Entries(plain), (std::vector<Listed>{{"C:\\Apps\\Tool.exe", 40},
                                                 {"C:\\Windows\\explorer.exe", 12},
                                                 {"c:\\apps\\TOOL.EXE", 30}}));
  EXPECT_EQ(IndexOf(os, plain, "C:\\APPS\\tool.exe"), 0);
  EXPECT_EQ(IndexOf(os, sorted, "c:\\windows\\EXPLORER.exe"), 1);
  EXPECT_EQ(IndexOf(os, plain, "C:\\Apps\\Other.exe"), -1);
  EXPECT_EQ(IndexOf(os, sorted, "C:\\Apps\\Other.exe"), -1);
}

TEST_P(ProcessListTest, ListingReplacesWhatTheListHeld) {
  os.AddProcess(8, "C:\\A.EXE");
  ProcessList list(kPlain);
  list.Add(process::AnsiEntry("stale", 99));
  process::ListProcesses(os, list);
  EXPECT_EQ(Entries(list), (std::vector<Listed>{{"C:\\A.EXE", 8}}));
  EXPECT_EQ(os.liveHandles(), 0u);
  EXPECT_TRUE(os.handleErrors().empty());
}

TEST(PsapiListTest, UnreadableNamesBecomeThePlaceholderAndUnopenableProcessesAreLeftOut) {
  FakeServices os;
  os.AddProcess(0, "");  // the idle process
  os.AddProcess(4, "System").nameReadable = false;
  os.AddProcess(8, "C:\\WINDOWS\\system32\\smss.exe").nameReadable = false;
  os.AddProcess(16, "C:\\WINDOWS\\system32\\csrss.exe").openable = false;
  os.AddProcess(20, "C:\\WINDOWS\\explorer.exe");
  ProcessList sorted(kSorted);
  EXPECT_TRUE(process::ListProcesses(os, sorted));
  EXPECT_EQ(Entries(sorted), (std::vector<Listed>{{"C:\\WINDOWS\\explorer.exe", 20},
                                                  {"[System]", process::kPlaceholderId}}));
  ProcessList plain(kPlain);
  EXPECT_TRUE(process::ListProcesses(os, plain));
  EXPECT_EQ(Entries(plain), (std::vector<Listed>{{"[System]", process::kPlaceholderId},
                                                 {"[System]", process::kPlaceholderId},
                                                 {"C:\\WINDOWS\\explorer.exe", 20}}));
  for (const std::string& line : os.log) {
    EXPECT_NE(line, "OpenProcess 0 query");
  }
  EXPECT_EQ(os.liveHandles(), 0u);
}

// The name comes whole, not cut to MAX_PATH, whichever call gives it.
TEST(PsapiListTest, LongNameArrivesWhole) {
  FakeServices os;
  std::string longPath = "C:\\" + std::string(400, 'p') + ".exe";
  os.AddProcess(8, longPath);
  ProcessList list(kPlain);
  process::ListProcesses(os, list);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(TextOf(list.At(0)), longPath);
}

TEST(PsapiListTest, EveryOneOfThreeThousandProcessesIsListed) {
  FakeServices os;
  for (std::uint32_t id = 1; id <= 3000; ++id) {
    os.AddProcess(id * 4, "C:\\P\\" + std::to_string(id) + ".exe");
  }
  ProcessList list(kPlain);
  EXPECT_TRUE(process::ListProcesses(os, list));
  ASSERT_EQ(list.Count(), 3000u);
  EXPECT_EQ(list.At(2999).id, 12000u);
}

// With 1026 processes the first array of 1025 slots comes back exactly full
// and the last process is cut off: only asking again finds it.
TEST(PsapiListTest, ExactlyFullFirstArrayIsAskedAgain) {
  FakeServices os;
  for (std::uint32_t id = 1; id <= 1025; ++id) os.AddProcess(id, "C:\\P.exe");
  os.AddProcess(1026, "C:\\Temp\\last.exe");
  ProcessList list(kPlain);
  process::ListProcesses(os, list);
  ASSERT_EQ(list.Count(), 1026u);
  EXPECT_EQ(TextOf(list.At(1025)), "C:\\Temp\\last.exe");
  EXPECT_EQ(os.log.front(), "EnumProcesses 4100");
}

TEST(FakeProcessTest, ReferenceFromAddProcessOutlivesLaterAdditions) {
  FakeServices os;
  platform::FakeProcess& first = os.AddProcess(8, "C:\\A.EXE");
  for (std::uint32_t id = 1; id <= 100; ++id) os.AddProcess(100 + id, "C:\\B.EXE");
  first.terminable = false;
  EXPECT_FALSE(Terminate(os, "C:\\A.EXE", 8));
  EXPECT_NE(os.FindProcess(8), nullptr);
}

struct FailureCase {
  const char* name;
  platform::OsVersion version;
  void (*arrange)(FakeServices&);
  bool expected;
};

TEST(ListFailureTest, EachFailureGivesItsResultAndAnEmptyList) {
  const FailureCase cases[] = {
      {"PSAPI.dll cannot be loaded", {2, 5}, [](FakeServices& os) { os.psapiLoadable = false; },
       false},
      {"EnumProcesses fails", {2, 4}, [](FakeServices& os) { os.FailEveryCall(Call::EnumProcesses); },
       false},
      {"ToolHelp32 is missing", {1, 4}, [](FakeServices& os) { os.toolhelpPresent = false; }, true},
      {"the snapshot fails", {1, 4}, [](FakeServices& os) { os.snapshotFails = true; }, false},
  };
  for (const FailureCase& c : cases) {
    FakeServices os;
    os.version = c.version;
    os.AddProcess(8, "C:\\A.EXE");
    c.arrange(os);
    ProcessList list(kSorted);
    list.Add(process::AnsiEntry("stale", 1));
    EXPECT_EQ(process::ListProcesses(os, list), c.expected) << c.name;
    EXPECT_EQ(list.Count(), 0u) << c.name;
    EXPECT_EQ(os.liveHandles(), 0u) << c.name;
  }
}

TEST(RouteTest, RouteFollowsTheVersionReadAtStartUp) {
  struct Case {
    platform::OsVersion version;
    bool nt;
  } cases[] = {
      {{2, 4}, true}, {{2, 5}, true}, {{2, 10}, true},
      {{2, 3}, false}, {{1, 4}, false}, {{0, 0}, false},
  };
  for (const Case& c : cases) {
    FakeServices os;
    os.version = c.version;
    os.AddProcess(8, "C:\\A.EXE");
    ProcessList list(kPlain);
    process::ListProcesses(os, list);
    EXPECT_EQ(process::IsNt4OrLater(os), c.nt);
    EXPECT_EQ(os.log.front().rfind(c.nt ? "EnumProcesses" : "CreateProcessSnapshot", 0), 0u)
        << c.version.platformId << "." << c.version.majorVersion;
  }
}

// --- The list container against a simple model ----------------------------------

TEST(ProcessListModeTest, SortedListKeepsAscendingOrderIgnoringCase) {
  FakeServices os;
  ProcessList list(kSorted);
  const char* texts[] = {"delta", "Alpha", "charlie", "ALPHA", "bravo", "Delta", "echo"};
  std::uint32_t id = 1;
  for (const char* text : texts) list.Add(process::AnsiEntry(text, id++));
  EXPECT_EQ(Entries(list), (std::vector<Listed>{
                               {"Alpha", 2}, {"bravo", 5}, {"charlie", 3}, {"delta", 1}, {"echo", 7}}));
  for (std::size_t i = 0; i < list.Count(); ++i) {
    EXPECT_EQ(list.IndexOf(process::FoldedAnsiPath(platform::AsciiUpper(TextOf(list.At(i))))), static_cast<long>(i));
  }
}

// Names that a comparison in the user's locale takes for one are distinct
// files to the file system. The NT family's UTF-16 paths fold as the file
// system folds names (the system's case table: every script's capitals);
// 95/98/ME's ANSI names ignore the case of the ASCII letters alone.
TEST(ProcessListModeTest, PathsAreOneOnlyWhereTheFileSystemTakesThemForOne) {
  const struct {
    const char* what;
    platform::WideText a;
    platform::WideText b;
    bool sameInUtf16;
    bool sameInAnsi;  // where both are in the fake's code page
  } kPairs[] = {
      {"soft hyphen", u"C:\\ben\u00ad" u"ch\\app.exe", u"C:\\bench\\app.exe", false, false},
      {"sharp s and ss", u"C:\\Stra\u00df" u"e\\app.exe", u"C:\\Strasse\\app.exe", false, false},
      {"ae ligature and ae", u"C:\\\u00c6on\\app.exe", u"C:\\AEon\\app.exe", false, false},
      {"accented capital and small", u"C:\\\u00c9t\u00e9\\app.exe", u"C:\\\u00e9t\u00e9\\app.exe", true, false},
      {"ASCII case", u"C:\\Bench\\APP.exe", u"c:\\bENCH\\app.EXE", true, true},
      {"two letters the code page lacks", u"C:\\x\\\u0416.exe", u"C:\\x\\\u0414.exe", false, false},
      {"Cyrillic capital and small", u"C:\\x\\\u0416.exe", u"C:\\X\\\u0436.EXE", true, false},
  };
  FakeServices os;
  for (const auto& pair : kPairs) {
    SCOPED_TRACE(pair.what);
    ProcessList sorted(kSorted);
    sorted.Add(process::NtEntry(os, pair.a, 1));
    sorted.Add(process::NtEntry(os, pair.b, 2));
    EXPECT_EQ(sorted.Count(), pair.sameInUtf16 ? 1u : 2u);
    EXPECT_EQ(sorted.At(0).path, pair.sameInUtf16 || pair.a < pair.b ? pair.a : pair.b);
    const platform::WideText keyA = process::FoldedPath(os, pair.a);
    const platform::WideText keyB = process::FoldedPath(os, pair.b);
    EXPECT_EQ(sorted.IndexOf(keyB) == sorted.IndexOf(keyA), pair.sameInUtf16);
    ProcessList plain(kPlain);
    plain.Add(process::NtEntry(os, pair.a, 1));
    EXPECT_EQ(plain.IndexOf(keyB), pair.sameInUtf16 ? 0 : -1);
    if (Narrow(pair.a).find('?') != std::string::npos || Narrow(pair.b).find('?') != std::string::npos) continue;
    ProcessList ansi(kSorted);
    ansi.Add(process::AnsiEntry(Narrow(pair.a), 1));
    ansi.Add(process::AnsiEntry(Narrow(pair.b), 2));
    EXPECT_EQ(ansi.Count(), pair.sameInAnsi ? 1u : 2u);
    EXPECT_EQ(ansi.IndexOf(process::FoldedAnsiPath(Narrow(pair.b))) ==
                  ansi.IndexOf(process::FoldedAnsiPath(Narrow(pair.a))),
              pair.sameInAnsi);
  }
}

// Where the system's case table cannot be read, the ASCII letters alone
// fold: two spellings of one file may be two entries (each is checked),
// never two files one.
TEST(ProcessListModeTest, WithoutTheCaseTableOnlyAsciiCaseFolds) {
  FakeServices os;
  os.FailEveryCall(Call::UpcaseName);
  EXPECT_EQ(process::FoldedPath(os, u"c:\\\u0436.exe"), u"C:\\\u0436.EXE");
  EXPECT_NE(process::FoldedPath(os, u"c:\\\u0436.exe"), process::FoldedPath(os, u"c:\\\u0416.exe"));
}

TEST(ProcessListModeTest, SortedOrderIsByteOrderWithAsciiCaseFolded) {
  ProcessList list(kSorted);
  for (const char* text : {"\xE9", "b", "A", "\xAD", "Z"}) list.Add(process::AnsiEntry(text, 1));
  std::vector<std::string> order;
  for (std::size_t i = 0; i < list.Count(); ++i) order.push_back(TextOf(list.At(i)));
  EXPECT_EQ(order, (std::vector<std::string>{"A", "b", "Z", "\xAD", "\xE9"}));
}

// --- Native forms of system images (NT 4.0 to 7) ----------------------------------

TEST(PsapiListTest, NativeFormsBecomeWin32PathsInTheWindowsFolder) {
  const struct {
    const char* what;
    const char* moduleFileName;
    bool systemWindowsDirectory;
    const char* listed;
  } kCases[] = {
      {"\\SystemRoot\\ is the Windows folder", "\\SystemRoot\\System32\\smss.exe", true,
       "D:\\WINNT\\System32\\smss.exe"},
      {"from GetWindowsDirectoryA where the other is missing", "\\SystemRoot\\System32\\smss.exe",
       false, "D:\\WINNT\\System32\\smss.exe"},
      {"\\??\\ before a full path is taken off", "\\??\\C:\\WINDOWS\\system32\\winlogon.exe", true,
       "C:\\WINDOWS\\system32\\winlogon.exe"},
      {"\\??\\ before anything else stays", "\\??\\UNC-less\\x.exe", true, "\\??\\UNC-less\\x.exe"},
      {"a plain path stays", "C:\\Apps\\tool.exe", true, "C:\\Apps\\tool.exe"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeServices os;
    os.windowsDirectory = "D:\\WINNT";
    os.systemWindowsDirectoryPresent = c.systemWindowsDirectory;
    os.AddProcess(8, "ignored: GetModuleFileNameExA answers").moduleFileName = c.moduleFileName;
    ProcessList list(kPlain);
    process::ListProcesses(os, list);
    EXPECT_EQ(Entries(list), (std::vector<Listed>{{c.listed, 8}}));
    EXPECT_EQ(os.liveHandles(), 0u);
  }
}

TEST(PsapiListTest, NamesComeFromQueryFullProcessImageNameWhereWindowsHasIt) {
  FakeServices os;
  os.AddProcess(8, "C:\\Users\\u\\suspended.exe").suspended = true;
  os.AddProcess(12, "C:\\WINDOWS\\system32\\smss.exe").moduleFileName =
      "\\SystemRoot\\System32\\smss.exe";
  ProcessList before(kPlain);
  process::ListProcesses(os, before);
  EXPECT_EQ(Entries(before), (std::vector<Listed>{{"[System]", process::kPlaceholderId},
                                                  {"C:\\WINDOWS\\System32\\smss.exe", 12}}));
  os.queryFullProcessImageNamePresent = true;  // Vista and later
  ProcessList after(kPlain);
  process::ListProcesses(os, after);
  EXPECT_EQ(Entries(after), (std::vector<Listed>{{"C:\\Users\\u\\suspended.exe", 8},
                                                 {"C:\\WINDOWS\\system32\\smss.exe", 12}}));
}

// The ANSI calls print both as "C:\x\?.exe"; the list keeps their UTF-16
// paths, and a termination checks the one its entry names.
TEST(PsapiListTest, TwoImagesTheCodePageCannotTellApartAreTwoEntriesAndTerminatedApart) {
  FakeServices os;
  os.queryFullProcessImageNamePresent = true;
  const platform::WideText zhe = u"C:\\x\\\u0416.exe";
  const platform::WideText de = u"C:\\x\\\u0414.exe";
  os.AddProcess(8, zhe);
  os.AddProcess(12, de);
  ProcessList list(kSorted);
  EXPECT_TRUE(process::ListProcesses(os, list));
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.At(0).path, de);
  EXPECT_EQ(list.At(0).id, 12u);
  EXPECT_EQ(list.At(1).path, zhe);
  EXPECT_EQ(list.At(1).id, 8u);
  // The first ended; its id now runs the other image.
  os.FindProcess(8)->running = false;
  os.AddProcess(8, de);
  EXPECT_FALSE(Terminate(os, list.At(1)));
  EXPECT_NE(os.FindProcess(8), nullptr);
  EXPECT_TRUE(Terminate(os, list.At(0)));
  EXPECT_EQ(os.FindProcess(12), nullptr);
  EXPECT_EQ(os.liveHandles(), 0u);
}

// --- The program a process runs ----------------------------------------------------

// A PE image's first 0x400 bytes: headers of SizeOfHeaders 0x200, then its
// first section, which the loader maps elsewhere.
std::string PortableExecutable(char mark) {
  std::string image(0x400, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  image[0x3C] = 0x40;  // e_lfanew
  image.replace(0x40, 4, std::string("PE\0\0", 4));
  image[0x40 + 24 + 60] = 0x00;  // SizeOfHeaders 0x200
  image[0x40 + 24 + 61] = 0x02;
  image[0x100] = mark;  // within the headers
  for (std::size_t i = 0x200; i < image.size(); ++i) image[i] = 's';
  return image;
}

// The headers the loader mapped (SizeOfHeaders bytes at the main module's
// base) against the same bytes of the file; what follows them in the file
// is not compared, since the loader maps it elsewhere.
TEST(RunningImageTest, HeadersInMemoryAreComparedWithTheFilesFirstBytes) {
  const std::string file = PortableExecutable('a');
  std::string mapped = file;
  for (std::size_t i = 0x200; i < mapped.size(); ++i) mapped[i] = '\0';
  const struct {
    const char* what;
    std::string image;  // what the process's memory holds from its base on
    bool readable;
    std::string fileHead;
    process::RunningImage expected;
  } kCases[] = {
      {"the same headers", mapped, true, file, process::RunningImage::Same},
      {"another program's headers", PortableExecutable('b'), true, file, process::RunningImage::Different},
      {"a file shorter than the headers", mapped, true, file.substr(0, 0x1FF), process::RunningImage::Different},
      {"memory that cannot be read", mapped, false, file, process::RunningImage::Unreadable},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeServices os;
    platform::FakeProcess& running = os.AddProcess(8, "C:\\A.EXE");
    running.image = c.image;
    running.memoryReadable = c.readable;
    platform::ScopedHandle process(os, os.OpenProcess(platform::kProcessQueryAndRead, 8));
    EXPECT_EQ(process::CompareRunningImage(os, process.get(), c.fileHead), c.expected);
  }
  // Through a handle without PROCESS_VM_READ nothing can be read.
  FakeServices os;
  os.AddProcess(8, "C:\\A.EXE").image = mapped;
  os.queryFullProcessImageNamePresent = true;
  platform::ScopedHandle limited(os, os.OpenProcess(platform::kProcessQueryLimited, 8));
  EXPECT_EQ(process::CompareRunningImage(os, limited.get(), file), process::RunningImage::Unreadable);
}

// --- Termination of the process that was listed ------------------------------------

const platform::OsVersion kBothFamilies[] = {{platform::kPlatformWin32Nt, 5},
                                            {platform::kPlatformWin32Windows, 4}};

TEST(TerminateTest, TheListedIdIsTerminatedWhileItRunsThatImageIgnoringAsciiCase) {
  for (platform::OsVersion version : kBothFamilies) {
    SCOPED_TRACE(version.platformId);
    FakeServices os;
    os.version = version;
    os.AddProcess(30, "C:\\Apps\\Tool.exe");
    os.AddProcess(10, "C:\\APPS\\TOOL.EXE");
    EXPECT_TRUE(Terminate(os, "c:\\apps\\tool.exe", 10));
    EXPECT_NE(os.FindProcess(30), nullptr);
    EXPECT_EQ(os.FindProcess(10), nullptr);
    EXPECT_EQ(os.liveHandles(), 0u);
    EXPECT_TRUE(os.handleErrors().empty());
  }
}

// The id a list gave may since belong to another process: a threat that
// ended by itself, its id given to another program.
TEST(TerminateTest, AnEndedOrReusedIdTouchesNoProcess) {
  const struct {
    const char* what;
    void (*arrange)(FakeServices&);
    bool ntOnly;
  } kCases[] = {
      {"ended", [](FakeServices& os) { os.FindProcess(44)->running = false; }, false},
      {"id reused by another image",
       [](FakeServices& os) {
         os.FindProcess(44)->running = false;
         os.AddProcess(44, "C:\\Other\\tool.exe");
       },
       false},
      {"id reused by a look-alike",
       [](FakeServices& os) {
         os.FindProcess(44)->running = false;
         os.AddProcess(44, "C:\\bench\\app.exe");
       },
       false},
      // ToolHelp32 always names a process.
      {"name cannot be read any more",
       [](FakeServices& os) { os.FindProcess(44)->nameReadable = false; }, true},
  };
  for (platform::OsVersion version : kBothFamilies) {
    for (const auto& c : kCases) {
      if (c.ntOnly && version.platformId != platform::kPlatformWin32Nt) continue;
      SCOPED_TRACE(std::string(c.what) + ", platform " + std::to_string(version.platformId));
      FakeServices os;
      os.version = version;
      os.AddProcess(50, "C:\\bench\\app.exe");
      os.AddProcess(44, "C:\\ben\xAD" "ch\\app.exe");
      c.arrange(os);
      EXPECT_FALSE(Terminate(os, "C:\\ben\xAD" "ch\\app.exe", 44));
      EXPECT_NE(os.FindProcess(50), nullptr);
      for (const std::string& line : os.log) EXPECT_NE(line.rfind("TerminateProcess", 0), 0u) << line;
      EXPECT_EQ(os.liveHandles(), 0u);
    }
  }
}

TEST(TerminateTest, OnNtTheImageIsCheckedThroughTheHandleThatTerminates) {
  FakeServices os;
  os.AddProcess(8, "C:\\A.EXE");
  EXPECT_TRUE(Terminate(os, "C:\\A.EXE", 8));
  EXPECT_EQ(os.log, (std::vector<std::string>{"OpenProcess 8 terminate", "QueryFullProcessImageName",
                                              "GetModuleFileNameEx", "UpcaseName C:\\A.EXE",
                                              "SuspendProcess 8", "TerminateProcess 8 0", "CloseHandle"}));
}

TEST(TerminateTest, ThePlaceholderNeverLeadsToATermination) {
  FakeServices os;
  os.AddProcess(4, "System").nameReadable = false;
  EXPECT_FALSE(Terminate(os, process::ProcessEntry{u"[System]", "", u"[SYSTEM]", process::kPlaceholderId}));
  EXPECT_TRUE(os.log.empty());
}

TEST(TerminateTest, EveryFailureGivesFalseAndReleasesTheProcess) {
  struct Case {
    const char* name;
    void (*arrange)(FakeServices&);
  } cases[] = {
      {"refused", [](FakeServices& os) { os.FindProcess(8)->terminable = false; }},
      {"cannot be opened", [](FakeServices& os) { os.FindProcess(8)->openable = false; }},
      {"TerminateProcess fails", [](FakeServices& os) { os.FailEveryCall(Call::TerminateProcess); }},
      {"its image cannot be checked",
       [](FakeServices& os) {
         os.snapshotFails = true;
         os.FailEveryCall(Call::GetModuleFileNameEx);
       }},
  };
  for (platform::OsVersion version : kBothFamilies) {
    for (const auto& c : cases) {
      FakeServices os;
      os.version = version;
      os.AddProcess(8, "C:\\A.EXE");
      c.arrange(os);
      EXPECT_FALSE(Terminate(os, "C:\\A.EXE", 8)) << c.name;
      EXPECT_EQ(os.liveHandles(), 0u) << c.name;
    }
  }
}

}  // namespace
