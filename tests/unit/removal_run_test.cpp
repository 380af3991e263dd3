/*
 * Runs the removal code against a fake platform that stands in for files, environment, registry
 * and message boxes, and checks what gets reported, what gets deleted and what stays. The sweep
 * tests prepare the fixture's os, then either expand single locations or run the whole program and
 * compare its report with the exact expected text. Preparation has to come before the run, because
 * boxes, call log and exit code are read from the same fake afterwards. The registry tests at the
 * end use a fake of their own and exercise the reader whose result decides the Program Files
 * folder. Failures are injected by kind of call or by call number.
 */
#include <algorithm>
#include <string>

#include "fake/fake_services.h"
#include "removal/UnitHosts.h"
#include "removal/banner.h"
#include "removal/threat_catalogue.h"
#include "removal/removal_run.h"
#include "sweep_fixture.h"

namespace {

using sweep_test::kThreatName;

using sweep_test::kBanner;

using platform::Call;
using sweep_test::FixtureThreat;
using sweep_test::Line;
using sweep_test::NotFoundLine;
using sweep_test::SweepTest;

// ExpandLocation finds ProgramFilesDir under this key, so the sweep tests steer the Program Files
// folder by setting or removing that value here. The reader tests pass the same text to
// ReadRegistryString.
const char* const kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";

TEST(ReportTest, BannerIsOneLineFollowedByAnEmptyLine) {
  const std::string banner = sweep_test::kBanner;
  EXPECT_EQ(banner, kBanner);
  // Stops the test on a shorter banner, for which size() - 4 would wrap around and substr would
  // throw.
  ASSERT_GE(banner.size(), 4u);
  EXPECT_EQ(banner.substr(banner.size() - 4), "\r\n\r\n");
  // The banner ends in CR LF CR LF, so size() - 3 is the first LF of that ending. Finding no
  // earlier one proves that the text before it is a single line.
  EXPECT_EQ(banner.find('\n'), banner.size() - 3);
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(banner.rfind("SmartKiller Sweep", 0), 0u);
}

TEST_F(SweepTest, CleanSystemShowsBannerAndNotFoundLineInAPlainBox) {
  std::string report = RunAndReadReport();
  EXPECT_EQ(report, kBanner + NotFoundLine());
  ASSERT_EQ(os.boxes.size(), 1u);
  EXPECT_EQ(os.boxes[0].title, "");
  // Style 0 carries no icon flag, which sets the normal report apart from the failure box with
  // kMessageBoxIconError.
  EXPECT_EQ(os.boxes[0].style, 0u);
  EXPECT_EQ(exitCode, 0);
}

struct LocationCase {
  const char* location;
  const char* expected;
};

TEST_F(SweepTest, EveryLocationExpandsToAnUpperCasePath) {
  os.SetEnv("WINDIR", "C:\\Windows");
  // The size is tied to kLocationCount and the rows follow the order of kLocations. A location
  // added to the catalogue needs a row here, since a missing row would be filled with null
  // pointers.
  const LocationCase cases[removal::kLocationCount] = {
      {removal::kLocations[0], "C:\\WINDOWS\\IEXPLORER.EXE"},
      {removal::kLocations[1], "C:\\PROGRAM FILES\\DIRECTX\\DIRECTX.EXE"},
      {removal::kLocations[2], "C:\\WINDOWS\\SYSTEM32\\INTERNET.EXE"},
      {removal::kLocations[3], "C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE"},
      {removal::kLocations[4], "C:\\WINDOWS\\EXPLORE.EXE"},
      {removal::kLocations[5], "C:\\PROGRAM FILES\\WINDOWS MEDIA PLAYER\\WMPLAYER.EXE"},
      {removal::kLocations[6], "C:\\PROGRAM FILES\\COMMON FILES\\SYSTEM\\SYSTEEM.EXE"},
      {removal::kLocations[7], "C:\\PROGRAM FILES\\ACCESSOIRES\\ACCESSS.EXE"},
      {removal::kLocations[8], "C:\\WINDOWS\\MEDIA\\WMPLAYER.EXE"},
      {removal::kLocations[9], "C:\\WINDOWS\\HELP\\HELPCVS.EXE"},
  };
  for (const LocationCase& c : cases) {
    EXPECT_EQ(removal::ExpandLocation(os, c.location), c.expected) << c.location;
  }
}

struct ProgramFilesCase {
  const char* name;
  const char* env;       // nullptr: no such variable
  const char* registry;  // nullptr: no such value
  std::string expected;  // location 2; empty: passed over
};

// The caller's environment (a user's HKCU\Environment reaches an elevated
// program started from their desktop) never says where Program Files is:
// the registry does, or the location names no file.
TEST_F(SweepTest, ProgramFilesComesFromTheRegistryWhateverTheEnvironmentSays) {
  // Rows cover a registry value that wins over the environment, one that is absent or empty, and
  // two special texts. Bytes such as \xe9 lie outside ASCII and must come through upper-casing
  // unchanged. The last row's value contains %PROGRAMFILES% itself: the reference that comes out
  // of the replacement stays in the result, so expansion ends instead of growing the path again
  // and again.
  const ProgramFilesCase cases[] = {
      {"the environment naming a folder of the user's", "C:\\Users\\u\\p", "C:\\Program Files",
       "C:\\PROGRAM FILES\\DIRECTX\\DIRECTX.EXE"},
      {"the environment naming another drive", "D:\\Apps", "C:\\Program Files (x86)",
       "C:\\PROGRAM FILES (X86)\\DIRECTX\\DIRECTX.EXE"},
      {"the environment bringing a reference", "%WINDIR%", "C:\\Program Files",
       "C:\\PROGRAM FILES\\DIRECTX\\DIRECTX.EXE"},
      {"no variable", nullptr, "E:\\Programme", "E:\\PROGRAMME\\DIRECTX\\DIRECTX.EXE"},
      {"no value: passed over, whatever the environment says", "C:\\Program Files", nullptr, ""},
      {"an empty value: passed over", "C:\\Program Files", "", ""},
      {"neither: passed over", nullptr, nullptr, ""},
      {"only ASCII letters change", "C:\\Program Files", "C:\\Fich\xe9rs \xe0 prog",
       "C:\\FICH\xe9RS \xe0 PROG\\DIRECTX\\DIRECTX.EXE"},
      {"a value naming the reference ends", nullptr, "%PROGRAMFILES%\\x",
       "%PROGRAMFILES%\\X\\DIRECTX\\DIRECTX.EXE"},
  };
  // The same os serves all rows, so each row must set or remove both the variable and the registry
  // value, or the previous row's setting would leak into it.
  for (const ProgramFilesCase& c : cases) {
    if (c.env) os.SetEnv("ProgramFiles", c.env); else os.RemoveEnv("ProgramFiles");
    if (c.registry) {
      os.SetRegistryString(kCurrentVersionKey, "ProgramFilesDir", c.registry);
    } else {
      os.RemoveRegistryValue(kCurrentVersionKey, "ProgramFilesDir");
    }
    // Indexes of the locations that lie under Program Files. The full path is compared just for
    // index 1, the one the table spells out; for the others it is enough that they are empty
    // exactly when that one is.
    for (std::size_t i : {1u, 5u, 6u, 7u}) {
      const std::string expanded = removal::ExpandLocation(os, removal::kLocations[i]);
      if (i == 1) EXPECT_EQ(expanded, c.expected) << c.name;
      EXPECT_EQ(expanded.empty(), c.expected.empty()) << c.name << ": " << expanded;
    }
  }
}

// Replacing one reference can join the text on either side of it into a new one. With
// %PROG%PROGRAMFILES%LES% and the value RAMFI, the inner reference becomes RAMFI, which yields
// %PROGRAMFILES%, and that is filled again to give RAMFI. In the first row an empty value joins
// %PROGRAM and FILES% in the same way and then vanishes, leaving \IEXPLORER.EXE. In the third row
// the value is the reference itself, so the text stays as it is and the expansion must still end.
TEST_F(SweepTest, ReferenceJoinedTogetherByAReplacementIsFilledToo) {
  struct Case {
    const char* windows;
    const char* registry;
    const char* expected;
  } cases[] = {
      {"%PROGRAM%PROGRAMFILES%FILES%", "", "\\IEXPLORER.EXE"},
      {"%PROG%PROGRAMFILES%LES%", "RAMFI", "RAMFI\\IEXPLORER.EXE"},
      {"%PROGRAMFILES%%PROGRAMFILES%", "%PROGRAMFILES%", "%PROGRAMFILES%%PROGRAMFILES%\\IEXPLORER.EXE"},
  };
  os.RemoveEnv("ProgramFiles");
  for (const Case& c : cases) {
    // The Windows folder is planted directly in the fake because ExpandLocation takes it from the
    // system and not from the WINDIR variable.
    os.windowsDirectory = c.windows;
    os.SetRegistryString(kCurrentVersionKey, "ProgramFilesDir", c.registry);
    EXPECT_EQ(removal::ExpandLocation(os, removal::kLocations[0]), c.expected) << c.windows;
  }
}

TEST_F(SweepTest, ExpansionLongerThanItsFirstBufferIsNotCut) {
  // 303 characters: long enough to need a second, larger buffer, yet within the 512 bytes the
  // registry reader accepts, so the same text serves both checks.
  const std::string longer = "C:\\" + std::string(300, 'p');
  os.SetEnv("LONGER", longer);
  EXPECT_EQ(removal::ExpandEnvironment(os, "%LONGER%\\DIRECTX"), longer + "\\DIRECTX");
  os.SetRegistryString(kCurrentVersionKey, "ProgramFilesDir", longer);
  // ExpandLocation upper-cases its result, while ExpandEnvironment above keeps the case it was
  // given.
  EXPECT_EQ(removal::ExpandLocation(os, removal::kLocations[1]),
            platform::AsciiUpper(longer) + "\\DIRECTX\\DIRECTX.EXE");
}

// The caller's environment (a user's HKCU\Environment reaches an elevated
// program started from their desktop) never says where the Windows or the
// Program Files folder is: the threat in the real ones goes, the copies in
// the folders the environment names are no known location.
TEST_F(SweepTest, KnownFoldersComeFromTheSystemWhateverTheEnvironmentSays) {
  // The last field switches off the fake's system Windows directory call. The folder must then
  // still come out as C:\WINDOWS, without falling back on what WINDIR says.
  const struct {
    const char* what;
    const char* windir;        // nullptr: no such variable
    const char* programFiles;  // nullptr: no such variable
    bool systemWindowsDirectory;
  } kCases[] = {
      {"WINDIR naming a folder of the user's", "C:\\Users\\u\\w", "C:\\Program Files", true},
      {"WINDIR naming a folder of the user's, before 2000", "C:\\Users\\u\\w", "C:\\Program Files", false},
      {"WINDIR bringing a reference", "%ProgramFiles%", "C:\\Program Files", true},
      {"ProgramFiles naming a folder of the user's", "C:\\WINDOWS", "C:\\Users\\u\\p", true},
      {"ProgramFiles bringing a reference", "C:\\WINDOWS", "%WINDIR%", true},
      {"both naming folders of the user's", "C:\\Users\\u\\w", "C:\\Users\\u\\p", false},
      {"neither", nullptr, nullptr, true},
  };
  const char* const kReal[] = {"C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE", "C:\\PROGRAM FILES\\DIRECTX\\DIRECTX.EXE"};
  const char* const kDecoys[] = {"C:\\Users\\u\\w\\SYSTEM32\\KAZAA.EXE", "C:\\Users\\u\\p\\DIRECTX\\DIRECTX.EXE"};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // A fresh fake drops the files, boxes and variables of the previous case. The typical system
    // has to be installed again before the case changes its variables, or it could overwrite them.
    os = platform::FakeServices();
    os.InstallTypicalSystem();
    if (c.windir) os.SetEnv("WINDIR", c.windir); else os.RemoveEnv("WINDIR");
    if (c.programFiles) os.SetEnv("ProgramFiles", c.programFiles); else os.RemoveEnv("ProgramFiles");
    os.systemWindowsDirectoryPresent = c.systemWindowsDirectory;
    for (std::size_t i = 0; i < removal::kLocationCount; ++i) {
      const std::string expanded = removal::ExpandLocation(os, removal::kLocations[i]);
      // The prefix of the unexpanded location tells which of the two real folders its path must
      // start with.
      const bool windows = std::string(removal::kLocations[i]).rfind("%WINDIR%", 0) == 0;
      EXPECT_EQ(expanded.rfind(windows ? "C:\\WINDOWS\\" : "C:\\PROGRAM FILES\\", 0), 0u) << expanded;
    }
    for (const char* path : kReal) os.AddFile(path, FixtureThreat(1));
    for (const char* path : kDecoys) os.AddFile(path, FixtureThreat(1));
    // kReal[1] comes first because the report follows the order of kLocations, where DIRECTX.EXE
    // has index 1 and KAZAA.EXE index 3.
    EXPECT_EQ(RunAndReadReport(), kBanner + Line(kReal[1], "removed.") + Line(kReal[0], "removed."));
    for (const char* path : kDecoys) EXPECT_TRUE(os.HasFile(path)) << path;
  }
}

TEST_F(SweepTest, FailedExpansionGivesAnEmptyPathThatMatchesNothing) {
  // A matching file lies at the first known location, so the not-found line can come about only
  // because the path was never formed.
  os.AddFile("C:\\WINDOWS\\IEXPLORER.EXE", FixtureThreat(1));
  os.FailEveryCall(Call::ExpandEnvironmentStrings);
  EXPECT_EQ(removal::ExpandEnvironment(os, "%WINDIR%"), "");
  EXPECT_EQ(RunAndReadReport(), kBanner + NotFoundLine());
  EXPECT_TRUE(os.HasFile("C:\\WINDOWS\\IEXPLORER.EXE"));
}

TEST_F(SweepTest, MatchesAtKnownLocationsAreRemovedInCatalogueOrder) {
  // Files are added in the reverse of catalogue order and partly in mixed case. The report must
  // still list them by location, with the upper-case path that ExpandLocation builds.
  os.AddFile("C:\\Windows\\Help\\helpcvs.exe", FixtureThreat(6));
  os.AddFile("C:\\Program Files\\DirectX\\directx.exe", FixtureThreat(2));
  os.AddFile("C:\\WINDOWS\\IEXPLORER.EXE", FixtureThreat(1));
  EXPECT_EQ(RunAndReadReport(), kBanner +
                                    Line("C:\\WINDOWS\\IEXPLORER.EXE", "removed.") +
                                    Line("C:\\PROGRAM FILES\\DIRECTX\\DIRECTX.EXE", "removed.") +
                                    Line("C:\\WINDOWS\\HELP\\HELPCVS.EXE", "removed."));
  EXPECT_FALSE(os.HasFile("C:\\WINDOWS\\IEXPLORER.EXE"));
  EXPECT_FALSE(os.HasFile("C:\\PROGRAM FILES\\DIRECTX\\DIRECTX.EXE"));
  EXPECT_FALSE(os.HasFile("C:\\WINDOWS\\HELP\\HELPCVS.EXE"));
  EXPECT_EQ(exitCode, 0);
}

TEST_F(SweepTest, NonMatchingFileAtAKnownLocationIsLeftAloneAndUnmentioned) {
  os.AddFile("C:\\WINDOWS\\EXPLORE.EXE", "an honest program");
  EXPECT_EQ(RunAndReadReport(), kBanner + NotFoundLine());
  EXPECT_TRUE(os.HasFile("C:\\WINDOWS\\EXPLORE.EXE"));
}

TEST_F(SweepTest, MatchThatCannotBeDeletedIsReportedAndNotFoundNeverFollows) {
  // A file held open without delete sharing can be read and recognised but not deleted. It still
  // counts as found, which keeps the not-found line away, and the sweep goes on to the next
  // location.
  os.AddFile("C:\\WINDOWS\\EXPLORE.EXE", FixtureThreat(3)).heldWithoutDeleteSharing = true;
  os.AddFile("C:\\WINDOWS\\MEDIA\\WMPLAYER.EXE", FixtureThreat(4)).heldWithoutDeleteSharing = true;
  EXPECT_EQ(RunAndReadReport(),
            kBanner + Line("C:\\WINDOWS\\EXPLORE.EXE", "NOT removed.") +
                Line("C:\\WINDOWS\\MEDIA\\WMPLAYER.EXE", "NOT removed."));
  EXPECT_TRUE(os.HasFile("C:\\WINDOWS\\EXPLORE.EXE"));
}

// Without the registry's value no Program Files location is looked at: not
// the drive root of the current drive, nor what the environment names.
TEST_F(SweepTest, ProgramFilesLocationsArePassedOverWhenTheRegistryNamesNoFolder) {
  for (bool environment : {false, true}) {
    SCOPED_TRACE(environment ? "ProgramFiles in the environment" : "no ProgramFiles anywhere");
    os = platform::FakeServices();
    os.InstallTypicalSystem();
    if (!environment) os.RemoveEnv("ProgramFiles");
    os.RemoveRegistryValue(kCurrentVersionKey, "ProgramFilesDir");
    // This is the path that would result if an empty folder name were put in front of
    // \DIRECTX\DIRECTX.EXE and resolved on drive C.
    os.AddFile("C:\\DIRECTX\\DIRECTX.EXE", FixtureThreat(5));
    os.AddFile("C:\\Program Files\\DirectX\\directx.exe", FixtureThreat(5));
    EXPECT_EQ(RunAndReadReport(), kBanner + sweep_test::NotFoundLine());
    EXPECT_TRUE(os.HasFile("C:\\DIRECTX\\DIRECTX.EXE"));
    EXPECT_TRUE(os.HasFile("C:\\Program Files\\DirectX\\directx.exe"));
    // The report alone could not tell a location that was skipped from one that was opened and
    // found not to match. The call log shows that these paths were not even tried.
    for (const std::string& line : os.log) {
      EXPECT_EQ(line.find("DIRECTX.EXE"), std::string::npos) << line;
      EXPECT_EQ(line.find("SYSTEEM.EXE"), std::string::npos) << line;
    }
  }
}

TEST_F(SweepTest, UnexpectedFailureShowsAnErrorBoxAndExitsWithOne) {
  os.AddFile("C:\\WINDOWS\\IEXPLORER.EXE", FixtureThreat(1));
  // A first run on a clean typical system records the order of calls. Both runs make the same
  // calls up to the first file open, as the extra file in os can make no difference before that.
  platform::FakeServices probe;
  probe.InstallTypicalSystem();
  removal::RunProgram(probe);
  auto firstOpen = std::find(probe.log.begin(), probe.log.end(), "OpenFileForReading C:\\WINDOWS\\IEXPLORER.EXE");
  ASSERT_NE(firstOpen, probe.log.end());
  // Memory runs out outside the registry reader, the one place that catches.
  os.ThrowOnNthCall(static_cast<std::size_t>(firstOpen - probe.log.begin()) + 1);
  EXPECT_EQ(removal::RunProgram(os), 1);
  ASSERT_EQ(os.boxes.size(), 1u);
  EXPECT_EQ(os.boxes[0].style, platform::kMessageBoxIconError);
  // The error box must not name the threat, as the run ended before it could establish a result.
  EXPECT_EQ(os.boxes[0].text.find(kThreatName), std::string::npos);
}

// --- The registry reader -----------------------------------------------------

class RegistryTest : public ::testing::Test {
 protected:
  std::string Read(const char* name) {
    return removal::ReadRegistryString(os, platform::RootKey::LocalMachine, kCurrentVersionKey,
                                       name);
  }
  platform::FakeServices os;
};

// Lengths are given explicitly because a string built from a plain literal would stop at its first
// NUL: C:\Program Files is 16 characters, 17 with the terminator. A value of 512 bytes fits even
// without a NUL, so its end must come from the stored size. One of 513 bytes gives empty text and
// not its first 512 bytes, since a cut path would name some other folder.
TEST_F(RegistryTest, ValueIsTakenAsTextUpToItsFirstNulAndAtMost512Bytes) {
  struct Case {
    const char* name;
    std::string stored;
    std::string expected;
  } cases[] = {
      {"plain", std::string("C:\\Program Files\0", 17), "C:\\Program Files"},
      {"embedded NUL", std::string("C:\\A\0B\0", 7), "C:\\A"},
      {"exactly 512 bytes, unterminated", std::string(512, 'x'), std::string(512, 'x')},
      {"too long for the buffer", std::string(513, 'x'), ""},
      {"empty", std::string("\0", 1), ""},
  };
  for (const Case& c : cases) {
    os.SetRegistryBytes(kCurrentVersionKey, "V", c.stored);
    EXPECT_EQ(Read("V"), c.expected) << c.name;
    // The key must be closed on the rejected values too, not just after a successful read.
    EXPECT_EQ(os.liveHandles(), 0u) << c.name;
  }
}

TEST_F(RegistryTest, EveryFailureGivesEmptyTextAndClosesWhatItOpened) {
  os.SetRegistryString(kCurrentVersionKey, "ProgramFilesDir", "C:\\Program Files");
  // Here the key exists and just the value is missing; the absent key has a test of its own below.
  EXPECT_EQ(Read("Missing"), "");
  for (Call call : {Call::RegOpenKey, Call::RegQueryValue, Call::RegCloseKey}) {
    // Each kind of failure gets its own fake, so that one does not add to the next.
    platform::FakeServices failing;
    failing.SetRegistryString(kCurrentVersionKey, "ProgramFilesDir", "C:\\Program Files");
    failing.FailEveryCall(call);
    std::string value = removal::ReadRegistryString(failing, platform::RootKey::LocalMachine,
                                                    kCurrentVersionKey, "ProgramFilesDir");
    // A failing close comes after the value has been read, so the text is still returned. A
    // failing open or query leaves nothing to return.
    EXPECT_EQ(value, call == Call::RegCloseKey ? "C:\\Program Files" : "") << CallName(call);
    EXPECT_EQ(failing.liveHandles(), 0u) << CallName(call);
    // Catches a handle closed twice or used when it was never opened, which a count of zero live
    // handles would not reveal.
    EXPECT_TRUE(failing.handleErrors().empty()) << CallName(call);
  }
}

TEST_F(RegistryTest, MissingKeyGivesEmptyText) {
  EXPECT_EQ(removal::ReadRegistryString(os, platform::RootKey::LocalMachine, "SOFTWARE\\None",
                                        "ProgramFilesDir"),
            "");
}

TEST_F(RegistryTest, FailureThrownInsideIsCaught) {
  os.SetRegistryString(kCurrentVersionKey, "V", "x");
  // The second call comes after the key has been opened, so the handle must be released while the
  // exception passes. The stored value is x, which means the empty result can come only from the
  // caught failure.
  os.ThrowOnNthCall(2);
  EXPECT_EQ(Read("V"), "");
  EXPECT_EQ(os.liveHandles(), 0u);
}

}  // namespace
