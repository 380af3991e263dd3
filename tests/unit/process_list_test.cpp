#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_services.h"
#include "process/qxProcesses.h"

namespace {

using platform::Call;
using platform::FakeServices;
using process::ProcessList;

// One process held and ended, as the sweep ends each process of a match.
bool TerminateOne(FakeServices& os, const std::string& path, std::uint32_t id) {
  process::ProcessStop stop(os);
  if (!stop.Hold(path, id)) return false;
  stop.TerminateAll();
  return stop.Terminated(id);
}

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

std::vector<Listed> Entries(const ProcessList& list) {
  std::vector<Listed> entries;
  for (std::size_t i = 0; i < list.Count(); ++i) entries.push_back({list.At(i).text, list.At(i).id});
  return entries;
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
  EXPECT_EQ(plain.IndexOf("C:\\APPS\\tool.exe"), 0);
  EXPECT_EQ(sorted.IndexOf("c:\\windows\\EXPLORER.exe"), 1);
  EXPECT_EQ(plain.IndexOf("C:\\Apps\\Other.exe"), -1);
  EXPECT_EQ(sorted.IndexOf("C:\\Apps\\Other.exe"), -1);
}

TEST_P(ProcessListTest, ListingReplacesWhatTheListHeld) {
  os.AddProcess(8, "C:\\A.EXE");
  ProcessList list(kPlain);
  list.Add("stale", 99);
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

TEST(PsapiListTest, LongNameArrivesCutToTheBuffer) {
  FakeServices os;
  std::string longPath = "C:\\" + std::string(400, 'p') + ".exe";
  os.AddProcess(8, longPath);
  ProcessList list(kPlain);
  process::ListProcesses(os, list);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.At(0).text, longPath.substr(0, 260));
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
  EXPECT_EQ(list.At(1025).text, "C:\\Temp\\last.exe");
  EXPECT_EQ(os.log.front(), "EnumProcesses 4100");
}

TEST(FakeProcessTest, ReferenceFromAddProcessOutlivesLaterAdditions) {
  FakeServices os;
  platform::FakeProcess& first = os.AddProcess(8, "C:\\A.EXE");
  for (std::uint32_t id = 1; id <= 100; ++id) os.AddProcess(100 + id, "C:\\B.EXE");
  first.terminable = false;
  EXPECT_FALSE(TerminateOne(os, "C:\\A.EXE", 8));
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
    list.Add("stale", 1);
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
  for (const char* text : texts) list.Add(text, id++);
  EXPECT_EQ(Entries(list), (std::vector<Listed>{
                               {"Alpha", 2}, {"bravo", 5}, {"charlie", 3}, {"delta", 1}, {"echo", 7}}));
  for (std::size_t i = 0; i < list.Count(); ++i) {
    EXPECT_EQ(list.IndexOf(platform::AsciiUpper(list.At(i).text)), static_cast<long>(i));
  }
}

// Names that a comparison in the user's locale takes for one are distinct
// files to the file system; only the case of ASCII letters is ignored.
TEST(ProcessListModeTest, OnlyAsciiCaseMakesTwoPathsOne) {
  const struct {
    const char* what;
    const char* a;
    const char* b;
    bool same;
  } kPairs[] = {
      {"soft hyphen", "C:\\ben\xAD" "ch\\app.exe", "C:\\bench\\app.exe", false},
      {"sharp s and ss", "C:\\Stra\xDF" "e\\app.exe", "C:\\Strasse\\app.exe", false},
      {"ae ligature and ae", "C:\\\xC6on\\app.exe", "C:\\AEon\\app.exe", false},
      {"accented capital and small", "C:\\\xC9t\xE9\\app.exe", "C:\\\xE9t\xE9\\app.exe", false},
      {"ASCII case", "C:\\Bench\\APP.exe", "c:\\bENCH\\app.EXE", true},
  };
  for (const auto& pair : kPairs) {
    SCOPED_TRACE(pair.what);
    ProcessList sorted(kSorted);
    sorted.Add(pair.a, 1);
    sorted.Add(pair.b, 2);
    EXPECT_EQ(sorted.Count(), pair.same ? 1u : 2u);
    EXPECT_EQ(sorted.IndexOf(pair.b) == sorted.IndexOf(pair.a), pair.same);
    ProcessList plain(kPlain);
    plain.Add(pair.a, 1);
    EXPECT_EQ(plain.IndexOf(pair.b), pair.same ? 0 : -1);
  }
}

TEST(ProcessListModeTest, SortedOrderIsByteOrderWithAsciiCaseFolded) {
  ProcessList list(kSorted);
  for (const char* text : {"\xE9", "b", "A", "\xAD", "Z"}) list.Add(text, 1);
  std::vector<std::string> order;
  for (std::size_t i = 0; i < list.Count(); ++i) order.push_back(list.At(i).text);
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
    EXPECT_TRUE(TerminateOne(os, "c:\\apps\\tool.exe", 10));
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
      EXPECT_FALSE(TerminateOne(os, "C:\\ben\xAD" "ch\\app.exe", 44));
      EXPECT_NE(os.FindProcess(50), nullptr);
      for (const std::string& line : os.log) EXPECT_NE(line.rfind("TerminateProcess", 0), 0u) << line;
      EXPECT_EQ(os.liveHandles(), 0u);
    }
  }
}

TEST(TerminateTest, OnNtTheImageIsCheckedThroughTheHandleThatTerminates) {
  FakeServices os;
  os.AddProcess(8, "C:\\A.EXE");
  EXPECT_TRUE(TerminateOne(os, "C:\\A.EXE", 8));
  EXPECT_EQ(os.log, (std::vector<std::string>{"OpenProcess 8 terminate", "QueryFullProcessImageName",
                                              "GetModuleFileNameEx", "SuspendProcess 8",
                                              "TerminateProcess 8 0", "CloseHandle"}));
}

TEST(TerminateTest, ThePlaceholderNeverLeadsToATermination) {
  FakeServices os;
  os.AddProcess(4, "System").nameReadable = false;
  EXPECT_FALSE(TerminateOne(os, "[System]", process::kPlaceholderId));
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
      EXPECT_FALSE(TerminateOne(os, "C:\\A.EXE", 8)) << c.name;
      EXPECT_EQ(os.liveHandles(), 0u) << c.name;
    }
  }
}

}  // namespace
