// The autostart entries of the Run family that start a file the run
// removed: which values go, which stay, how they go and what is said.
#include <gtest/gtest.h>

#include <string>

#include "fake/fake_services.h"
#include "removal/autostart.h"
#include "removal/event_log.h"
#include "sweep_fixture.h"

namespace {

using platform::Call;
using platform::FakeRegistry;
using platform::FakeServices;
using sweep_test::FixtureThreat;
using sweep_test::kBanner;
using sweep_test::Line;

const char kRun[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kRunPrinted[] = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kIexplorer[] = "C:\\WINDOWS\\IEXPLORER.EXE";
const char kDirectX[] = "C:\\PROGRAM FILES\\DIRECTX\\DIRECTX.EXE";
const char kKazaa[] = "C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE";
const char kHelp[] = "C:\\WINDOWS\\HELP\\HELPCVS.EXE";

std::string Entry(const std::string& printedKey, const std::string& name) { return printedKey + " \"" + name + "\""; }

std::string Text(const std::string& data) { return data + '\0'; }

// A typical XP with three matches at known locations (one held open by
// another program, so NOT removed) and an honest program at a fourth.
void PlantMatches(FakeServices& os) {
  os.InstallTypicalSystem();
  os.AddFile(kIexplorer, FixtureThreat(1)).shortName = "IEXPLO~1.EXE";
  os.AddFile(kDirectX, FixtureThreat(2));
  os.fs.FindFolder("C:\\PROGRAM FILES")->shortName = "PROGRA~1";
  os.AddFile(kKazaa, FixtureThreat(3)).heldWithoutDeleteSharing = true;
  os.AddFile(kHelp, FixtureThreat(4));
  os.AddFile("C:\\WINDOWS\\EXPLORE.EXE", "MZ honest");
}

bool Present(FakeServices& os, const std::string& key, const std::string& name) {
  return os.RegistryValues(key).count(platform::AsciiUpper(name)) != 0;
}

long FirstCallOf(FakeServices& os, const std::string& prefix) {
  for (std::size_t i = 0; i < os.log.size(); ++i) {
    if (os.log[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
  }
  return -1;
}

TEST(AutostartEntries, ValuesGoOnlyWhenTheyStartAFileThisRunRemoved) {
  struct Case {
    const char* what;
    std::uint32_t type;
    std::string data;
    bool goes;
    void (*arrange)(FakeServices& os);
  };
  const Case cases[] = {
      {"the path plain", platform::kRegSz, Text("C:\\WINDOWS\\IEXPLORER.EXE"), true, nullptr},
      {"quoted, with an argument", platform::kRegSz, Text("\"C:\\WINDOWS\\IEXPLORER.EXE\" /start"), true, nullptr},
      {"unquoted, with arguments", platform::kRegSz, Text("C:\\WINDOWS\\IEXPLORER.EXE -a -b"), true, nullptr},
      {"REG_EXPAND_SZ with %SystemRoot%", platform::kRegExpandSz, Text("%SystemRoot%\\IEXPLORER.EXE"), true,
       nullptr},
      {"REG_EXPAND_SZ with %ProgramFiles%", platform::kRegExpandSz, Text("%ProgramFiles%\\DirectX\\DIRECTX.EXE"),
       true, nullptr},
      {"without its .exe", platform::kRegSz, Text("C:\\WINDOWS\\IEXPLORER"), true, nullptr},
      {"by its 8.3 name", platform::kRegSz, Text("C:\\WINDOWS\\IEXPLO~1.EXE"), true, nullptr},
      {"a folder by its 8.3 name", platform::kRegSz, Text("C:\\PROGRA~1\\DIRECTX\\DIRECTX.EXE"), true, nullptr},
      {"in another case", platform::kRegSz, Text("c:\\windows\\iexplorer.exe"), true, nullptr},
      {"unquoted with spaces, no shorter prefix a file", platform::kRegSz,
       Text("C:\\Program Files\\DirectX\\DIRECTX.EXE /s"), true, nullptr},
      {"unquoted, a shorter prefix naming an existing file", platform::kRegSz,
       Text("C:\\Program Files\\DirectX\\DIRECTX.EXE"), false,
       [](FakeServices& os) { os.AddFile("C:\\Program.exe", "MZ another program"); }},
      {"a file that did not match", platform::kRegSz, Text("C:\\WINDOWS\\EXPLORE.EXE"), false, nullptr},
      {"a match NOT removed", platform::kRegSz, Text(kKazaa), false, nullptr},
      {"a path where a new file now stands", platform::kRegSz, Text(kHelp), false,
       [](FakeServices& os) {
         os.BeforeNextCall(Call::RegOpenKeyWithAccess, [&os] { os.AddFile(kHelp, "MZ a new program"); });
       }},
      {"another user's variable", platform::kRegExpandSz, Text("%USERPROFILE%\\IEXPLORER.EXE"), false,
       [](FakeServices& os) { os.SetEnv("USERPROFILE", "C:\\WINDOWS"); }},
      {"a variable in a REG_SZ, never expanded", platform::kRegSz, Text("%SystemRoot%\\IEXPLORER.EXE"), false,
       nullptr},
      {"a bare name", platform::kRegSz, Text("IEXPLORER.EXE"), false,
       [](FakeServices& os) { os.fs.currentDirectory = "C:\\WINDOWS"; }},
      {"a REG_BINARY value", 3, Text("C:\\WINDOWS\\IEXPLORER.EXE"), false, nullptr},
      {"a list of strings", 7, Text("C:\\WINDOWS\\IEXPLORER.EXE") + '\0', false, nullptr},
      {"too long to read whole", platform::kRegSz,
       Text("C:\\WINDOWS\\IEXPLORER.EXE " + std::string(removal::kLongestAutostartData, 'x')), false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServices os;
    PlantMatches(os);
    os.SetRegistryBytes(kRun, "Entry", c.data, c.type);
    os.SetRegistryString(kRun, "Honest", "C:\\WINDOWS\\EXPLORE.EXE");
    if (c.arrange != nullptr) c.arrange(os);
    os.SetArguments("/quiet");
    const int exitCode = removal::RunProgram(os);
    const std::string line = Line(Entry(kRunPrinted, "Entry"), "removed.");
    EXPECT_EQ(Present(os, kRun, "Entry"), !c.goes);
    EXPECT_EQ(os.outputWritten.find(line) != std::string::npos, c.goes) << os.outputWritten;
    // Nothing else is said of the entry, whatever became of it.
    EXPECT_EQ(os.outputWritten.find("Run \"Entry\") NOT"), std::string::npos) << os.outputWritten;
    EXPECT_TRUE(Present(os, kRun, "Honest"));
    EXPECT_EQ(os.outputWritten.find("Honest"), std::string::npos);
    EXPECT_EQ(exitCode, 3);  // KaZaA's copy is NOT removed
    if (c.goes) EXPECT_EQ(os.RegistryValue(kRun, "Entry"), "");
  }
}

// Each key of the family under HKEY_LOCAL_MACHINE, then under each hive
// HKEY_USERS lists (a hive that is a link, as S-1-5-18 to .DEFAULT, is read
// where it leads: once); the lines in that order, after the files' lines.
TEST(AutostartEntries, EveryKeyOfTheFamilyInEveryLoadedHive) {
  FakeServices os;
  PlantMatches(os);
  os.FindFile(kKazaa)->heldWithoutDeleteSharing = false;
  const char* const family[] = {"Run", "RunOnce", "RunServices", "RunServicesOnce", "Policies\\Explorer\\Run"};
  const char* const hives[] = {".DEFAULT", "S-1-5-21-1001", "S-1-5-21-1002"};
  std::string expected;
  for (const char* key : family) {
    const std::string subkey = std::string("Microsoft\\Windows\\CurrentVersion\\") + key;
    os.SetRegistryString("SOFTWARE\\" + subkey, "IEXPLORER", kIexplorer);
    expected += Line(Entry("HKLM\\SOFTWARE\\" + subkey, "IEXPLORER"), "removed.");
  }
  for (const char* hive : hives) {
    for (const char* key : family) {
      const std::string subkey = std::string(hive) + "\\Software\\Microsoft\\Windows\\CurrentVersion\\" + key;
      os.SetRegistryString(FakeRegistry::UsersKey(subkey), "kazaa", kKazaa);
      expected += Line(Entry("HKU\\" + subkey, "kazaa"), "removed.");
    }
  }
  os.AddRegistryLink(FakeRegistry::UsersKey("S-1-5-18"), FakeRegistry::UsersKey(".DEFAULT"));
  os.AddRegistryKey(FakeRegistry::UsersKey("S-1-5-21-1001_Classes"));
  os.SetArguments("/quiet");
  EXPECT_EQ(removal::RunProgram(os), 2);
  const std::string files = Line(kIexplorer, "removed.") + Line(kDirectX, "removed.") + Line(kKazaa, "removed.") +
                            Line(kHelp, "removed.");
  EXPECT_EQ(os.outputWritten, kBanner + files + expected);
  for (const char* hive : hives) {
    EXPECT_TRUE(os.RegistryValues(FakeRegistry::UsersKey(std::string(hive) +
                                                         "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"))
                    .empty());
  }
}

// On 64-bit Windows both views of HKLM\SOFTWARE are read, the 32-bit one
// by its place in the 64-bit view; a user's Software once. A value is taken
// as the 64-bit shell takes it: C:\WINDOWS\SYSTEM32 is the real System32,
// so an entry naming it stays when only SysWOW64's copy was removed.
TEST(AutostartEntries, BothViewsOn64BitWindowsAndSystem32AsItIs) {
  FakeServices os;
  os.SetWow64();
  os.InstallTypicalSystem();
  os.AddFile(kIexplorer, FixtureThreat(1));
  os.AddFile("C:\\WINDOWS\\SYSWOW64\\KAZAA.EXE", FixtureThreat(3));  // what the known location reaches
  const std::string wow = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
  os.SetRegistryString(kRun, "Sixty-four", kIexplorer);
  os.SetRegistryString(wow, "Thirty-two", kIexplorer);
  os.SetRegistryString(wow, "System32", kKazaa);
  os.SetRegistryString(wow, "SysWOW64", "C:\\WINDOWS\\SysWOW64\\KAZAA.EXE");
  const std::string user = "S-1-5-21-1001\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  os.SetRegistryString(FakeRegistry::UsersKey(user), "User", kIexplorer);
  os.SetArguments("/quiet");
  EXPECT_EQ(removal::RunProgram(os), 2);
  EXPECT_EQ(os.outputWritten, kBanner + Line(kIexplorer, "removed.") + Line(kKazaa, "removed.") +
                                  Line(Entry(kRunPrinted, "Sixty-four"), "removed.") +
                                  Line(Entry("HKLM\\" + wow, "SysWOW64"), "removed.") +
                                  Line(Entry("HKLM\\" + wow, "Thirty-two"), "removed.") +
                                  Line(Entry("HKU\\" + user, "User"), "removed."));
  EXPECT_TRUE(Present(os, wow, "System32"));
  // Outside WOW64 no call carries the view bits (the fake refuses them).
  FakeServices plain;
  PlantMatches(plain);
  plain.SetRegistryString(kRun, "IEXPLORER", kIexplorer);
  plain.wow64ProcessPresent = false;  // Windows 2000: no IsWow64Process either
  removal::RunProgram(plain);
  EXPECT_FALSE(Present(plain, kRun, "IEXPLORER"));
}

// A Run key that is a registry link is left alone, its target unread; on
// 95/98/ME, whose registry has no links, keys open without the option.
TEST(AutostartEntries, AKeyThatIsALinkIsLeftAlone) {
  FakeServices os;
  PlantMatches(os);
  const std::string elsewhere = "SOFTWARE\\Elsewhere";
  os.SetRegistryString(elsewhere, "IEXPLORER", kIexplorer);
  os.AddRegistryLink(kRun, elsewhere);
  os.SetArguments("/quiet");
  removal::RunProgram(os);
  EXPECT_TRUE(Present(os, elsewhere, "IEXPLORER"));
  EXPECT_EQ(os.outputWritten.find("Run \""), std::string::npos) << os.outputWritten;
  EXPECT_EQ(removal::AutostartKeyOptions({platform::kPlatformWin32Nt, 5}), platform::kRegOptionOpenLink);
  EXPECT_EQ(removal::AutostartKeyOptions({platform::kPlatformWin32Windows, 4}), 0u);
}

// The value is read again just before its deletion: other data (the
// threat rewriting it, or its owner) stays and is NOT removed, as does a
// value whose deletion or whose key's opening to delete is refused.
TEST(AutostartEntries, ChangedOrRefusedValuesAreNotRemoved) {
  struct Case {
    const char* what;
    void (*arrange)(FakeServices& os);
  };
  const Case cases[] = {
      {"data changed between the read and the deletion",
       [](FakeServices& os) {
         os.BeforeNextCall(Call::RegQueryValueData,
                           [&os] { os.SetRegistryString(kRun, "Entry", "C:\\WINDOWS\\IEXPLORER.EXE /again"); });
       }},
      {"the deletion refused",
       [](FakeServices& os) { os.deletionsRefused.insert({platform::AsciiUpper(kRun), "ENTRY"}); }},
      {"the key refused to delete in",
       [](FakeServices& os) { os.setValueRefused.insert(platform::AsciiUpper(kRun)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServices os;
    PlantMatches(os);
    os.FindFile(kKazaa)->heldWithoutDeleteSharing = false;
    os.SetRegistryString(kRun, "Entry", kIexplorer);
    c.arrange(os);
    os.SetArguments("/quiet");
    EXPECT_EQ(removal::RunProgram(os), 3);
    EXPECT_TRUE(Present(os, kRun, "Entry"));
    EXPECT_NE(os.outputWritten.find(Line(Entry(kRunPrinted, "Entry"), "NOT removed.")), std::string::npos)
        << os.outputWritten;
  }
}

// The rights asked: reading with KEY_QUERY_VALUE alone; the key to delete
// in with KEY_QUERY_VALUE | KEY_SET_VALUE, through which the value is read
// again and deleted.
TEST(AutostartEntries, LeastAccessToReadAndToDelete) {
  EXPECT_EQ(removal::kAutostartReadAccess, 0x0001u);
  EXPECT_EQ(removal::kAutostartDeleteAccess, 0x0003u);
  FakeServices os;
  PlantMatches(os);
  os.SetRegistryString(kRun, "Entry", kIexplorer);
  os.SetArguments("/quiet");
  removal::RunProgram(os);
  const long reread = FirstCallOf(os, "RegQueryValueData Entry");
  const long deleted = FirstCallOf(os, "RegDeleteValue Entry");
  ASSERT_GE(reread, 0);
  EXPECT_LT(reread, deleted);
  EXPECT_FALSE(Present(os, kRun, "Entry"));
}

// With /detect an entry whose program is a file found gets a found. line
// and stays; one naming a file not found stays unsaid.
TEST(AutostartEntries, DetectOnlyListsEntriesOfFilesFound) {
  FakeServices os;
  PlantMatches(os);
  os.SetRegistryString(kRun, "Found", "\"C:\\WINDOWS\\IEXPLO~1.EXE\" /x");
  os.SetRegistryString(kRun, "Honest", "C:\\WINDOWS\\EXPLORE.EXE");
  os.SetArguments("/quiet /detect");
  EXPECT_EQ(removal::RunProgram(os), 2);
  EXPECT_NE(os.outputWritten.find(Line(Entry(kRunPrinted, "Found"), "found.")), std::string::npos)
      << os.outputWritten;
  EXPECT_EQ(os.outputWritten.find("Honest"), std::string::npos);
  EXPECT_TRUE(Present(os, kRun, "Found"));
  EXPECT_EQ(FirstCallOf(os, "RegDeleteValue"), -1);
}

// A clean machine: not one registry call of the sweep, and the Report as it always was.
TEST(AutostartEntries, ACleanMachineReadsNoEntryAndItsReportStaysTheSame) {
  FakeServices os;
  os.InstallTypicalSystem();
  os.SetRegistryString(kRun, "Entry", kIexplorer);
  os.SetArguments("/quiet");
  EXPECT_EQ(removal::RunProgram(os), 0);
  EXPECT_EQ(os.outputWritten, kBanner + sweep_test::NotFoundLine());
  EXPECT_EQ(FirstCallOf(os, "RegOpenKeyWithAccess"), -1);
  EXPECT_EQ(FirstCallOf(os, "RegEnumValue"), -1);
}

// A value's name is printed by the Report's rules, in quotes that tell it
// from the key: a control character as '?', a quote doubled.
TEST(AutostartEntries, ValueNamesArePrintedSafely) {
  removal::AutostartKey key;
  key.printed = kRunPrinted;
  EXPECT_EQ(removal::EntryName(key, "A\\B (x)"), std::string(kRunPrinted) + " \"A\\B (x)\"");
  EXPECT_EQ(removal::EntryName(key, "line\r\nend"), std::string(kRunPrinted) + " \"line??end\"");
  EXPECT_EQ(removal::EntryName(key, "say \"hi\""), std::string(kRunPrinted) + " \"say \"\"hi\"\"\"");
}

// The log carries the entry's line; the events one of its own, ID 106.
TEST(AutostartEntries, TheLogAndTheEventsCarryTheLine) {
  FakeServices os;
  PlantMatches(os);
  os.FindFile(kKazaa)->heldWithoutDeleteSharing = false;
  os.fs.AddFolder("C:\\Logs");
  os.SetRegistryString(kRun, "Entry", kIexplorer);
  os.SetArguments("/quiet /eventlog /log C:\\Logs\\sweep.log");
  EXPECT_EQ(removal::RunProgram(os), 2);
  const std::string line = Line(Entry(kRunPrinted, "Entry"), "removed.");
  EXPECT_NE(os.FindFile("C:\\Logs\\sweep.log")->contents.find(line), std::string::npos);
  bool evented = false;
  for (const platform::FakeEvent& event : os.eventLog.events) {
    if (event.id != removal::kEventEntryRemoved) continue;
    evented = true;
    EXPECT_EQ(event.type, platform::kEventWarning);
    ASSERT_GE(event.strings.size(), 4u);
    EXPECT_EQ(event.strings[0] + "\r\n", line);
    EXPECT_EQ(event.strings[2], Entry(kRunPrinted, "Entry"));
    EXPECT_EQ(event.strings[3], "removed");
  }
  EXPECT_TRUE(evented);
}

}  // namespace
