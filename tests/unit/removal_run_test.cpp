/*
 * Exercises the removal program on simulated Windows services: how the known locations become full
 * paths, which files found there are removed and how the report words it, and how a registry
 * string is read. Some tests call the expansion directly, others run the program and compare its
 * complete report. The Program Files part of a path comes from the environment or, failing that,
 * from a registry value, so the registry reader is also tested by itself with failing and
 * oversized data. Table rows often share one fake system, so a loop has to reset whatever an
 * earlier row set.
 */
#include <algorithm>
#include <string>

#include "platform/fake_services.h"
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

const char* const kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";

TEST(ReportTest, BannerIsOneLineFollowedByAnEmptyLine) {
  const std::string banner = sweep_test::kBanner;
  EXPECT_EQ(banner, kBanner);
  // substr needs at least four characters here: with fewer, size() - 4 would wrap to a huge
  // position and throw.
  ASSERT_GE(banner.size(), 4u);
  EXPECT_EQ(banner.substr(banner.size() - 4), "\r\n\r\n");
  // The first line feed must be the one before the final carriage return and line feed, so no line
  // ends earlier. In a banner of 20 characters the ending fills positions 16 to 19 and the first
  // line feed is at 17, which is 20 - 3.
  EXPECT_EQ(banner.find('\n'), banner.size() - 3);
  EXPECT_EQ(banner.rfind("SmartKiller Sweep", 0), 0u);
}

TEST_F(SweepTest, CleanSystemShowsBannerAndNotFoundLineInAPlainBox) {
  std::string report = RunAndReadReport();
  EXPECT_EQ(report, kBanner + NotFoundLine());
  ASSERT_EQ(os.boxes.size(), 1u);
  EXPECT_EQ(os.boxes[0].title, "");
  EXPECT_EQ(os.boxes[0].style, 0u);
  EXPECT_EQ(exitCode, 0);
}

struct LocationCase {
  const char* location;
  const char* expected;
};

TEST_F(SweepTest, EveryLocationExpandsToAnUpperCasePath) {
  os.SetEnv("WINDIR", "C:\\Windows");
  // The array takes its size from the catalogue's own count. A location taken away stops this from
  // compiling; one added needs a row here, since a row left out would hold null pointers.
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
  std::string expected;  // location 2
};

TEST_F(SweepTest, ProgramFilesComesFromTheEnvironmentThenTheRegistry) {
  // The rows go down the order of sources. With neither source the reference is replaced by
  // nothing, which leaves a path from the drive root, and a registry value that contains the
  // reference itself is put in once and not expanded again.
  const ProgramFilesCase cases[] = {
      {"environment wins", "D:\\Apps", "C:\\Program Files", "D:\\APPS\\DIRECTX\\DIRECTX.EXE"},
      {"registry fills what the environment left", nullptr, "E:\\Programme",
       "E:\\PROGRAMME\\DIRECTX\\DIRECTX.EXE"},
      {"neither: the drive root", nullptr, nullptr, "\\DIRECTX\\DIRECTX.EXE"},
      {"only ASCII letters change", "C:\\Fich\xe9rs \xe0 prog", nullptr,
       "C:\\FICH\xe9RS \xe0 PROG\\DIRECTX\\DIRECTX.EXE"},
      {"a value naming the reference ends", nullptr, "%PROGRAMFILES%\\x",
       "%PROGRAMFILES%\\X\\DIRECTX\\DIRECTX.EXE"},
  };
  for (const ProgramFilesCase& c : cases) {
    // Both sources are set or removed for every row, because the fake is shared: a variable left
    // from an earlier row would win over the registry value under test.
    if (c.env) os.SetEnv("ProgramFiles", c.env); else os.RemoveEnv("ProgramFiles");
    if (c.registry) {
      os.SetRegistryString(kCurrentVersionKey, "ProgramFilesDir", c.registry);
    } else {
      os.RemoveRegistryValue(kCurrentVersionKey, "ProgramFilesDir");
    }
    EXPECT_EQ(removal::ExpandLocation(os, removal::kLocations[1]), c.expected) << c.name;
  }
}

TEST_F(SweepTest, ReferenceJoinedTogetherByAReplacementIsFilledToo) {
  // Filling one reference can create another. In the first row, taking out the inner
  // %PROGRAMFILES% joins %PROGRAM and FILES% into a new reference, which is filled with nothing in
  // turn. In the second, %PROG + RAMFI + LES% becomes the reference and then RAMFI. In the third,
  // the value is the reference itself, so the text never changes and the expansion still has to
  // end.
  struct Case {
    const char* windows;
    const char* registry;
    const char* expected;
  } cases[] = {
      {"%PROGRAM%PROGRAMFILES%FILES%", "", "\\IEXPLORER.EXE"},
      {"%PROG%PROGRAMFILES%LES%", "RAMFI", "RAMFI\\IEXPLORER.EXE"},
      {"%PROGRAMFILES%%PROGRAMFILES%", "%PROGRAMFILES%", "%PROGRAMFILES%%PROGRAMFILES%\\IEXPLORER.EXE"},
  };
  // With the variable gone, the references can be filled only from the registry value that each
  // row sets.
  os.RemoveEnv("ProgramFiles");
  for (const Case& c : cases) {
    os.windowsDirectory = c.windows;
    os.SetRegistryString(kCurrentVersionKey, "ProgramFilesDir", c.registry);
    EXPECT_EQ(removal::ExpandLocation(os, removal::kLocations[0]), c.expected) << c.windows;
  }
}

TEST_F(SweepTest, ExpansionLongerThanItsFirstBufferIsNotCut) {
  // The folder has 3 + 300 characters and \DIRECTX\DIRECTX.EXE adds 20, so the expected path has
  // 323. Comparing all of it would show a tail that was cut off.
  std::string programFiles = "C:\\" + std::string(300, 'p');
  os.SetEnv("ProgramFiles", programFiles);
  EXPECT_EQ(removal::ExpandLocation(os, removal::kLocations[1]),
            platform::AsciiUpper(programFiles) + "\\DIRECTX\\DIRECTX.EXE");
}

// The caller's environment (a user's HKCU\Environment reaches an elevated
// program started from their desktop) never says where the Windows folder is.
TEST_F(SweepTest, WindowsFolderComesFromTheSystemWhateverTheEnvironmentSays) {
  const struct {
    const char* what;
    const char* windir;  // nullptr: no such variable
    bool systemWindowsDirectory;
  } kCases[] = {
      {"WINDIR naming a folder of the user's", "C:\\Users\\u\\w", true},
      {"WINDIR naming a folder of the user's, before 2000", "C:\\Users\\u\\w", false},
      {"WINDIR bringing a reference", "%ProgramFiles%", true},
      {"no WINDIR", nullptr, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each row starts from a new system, since the run below removes the planted file and the
    // previous row may have changed or removed WINDIR.
    os = platform::FakeServices();
    os.InstallTypicalSystem();
    if (c.windir) os.SetEnv("WINDIR", c.windir); else os.RemoveEnv("WINDIR");
    os.systemWindowsDirectoryPresent = c.systemWindowsDirectory;
    // These are the locations under the Windows folder; 1, 5, 6 and 7 lie under Program Files,
    // which may come from the environment.
    for (std::size_t i : {0u, 2u, 3u, 4u, 8u, 9u}) {
      const std::string expanded = removal::ExpandLocation(os, removal::kLocations[i]);
      EXPECT_EQ(expanded.rfind("C:\\WINDOWS\\", 0), 0u) << expanded;
    }
    os.AddFile("C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE", FixtureThreat(1));
    // The same threat is planted where the first two rows' WINDIR would lead. That it is still
    // there after the run shows that the variable was not followed.
    os.AddFile("C:\\Users\\u\\w\\SYSTEM32\\KAZAA.EXE", FixtureThreat(1));
    EXPECT_EQ(RunAndReadReport(), kBanner + Line("C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE", "removed."));
    EXPECT_TRUE(os.HasFile("C:\\Users\\u\\w\\SYSTEM32\\KAZAA.EXE"));
  }
}

TEST_F(SweepTest, FailedExpansionGivesAnEmptyPathThatMatchesNothing) {
  os.AddFile("C:\\WINDOWS\\IEXPLORER.EXE", FixtureThreat(1));
  os.FailEveryCall(Call::ExpandEnvironmentStrings);
  // A failed expansion gives empty text and not the unexpanded reference, so no location has a
  // path to look at. The run still finishes with an ordinary report, and the planted file stays.
  EXPECT_EQ(removal::ExpandEnvironment(os, "%WINDIR%"), "");
  EXPECT_EQ(RunAndReadReport(), kBanner + NotFoundLine());
  EXPECT_TRUE(os.HasFile("C:\\WINDOWS\\IEXPLORER.EXE"));
}

TEST_F(SweepTest, MatchesAtKnownLocationsAreRemovedInCatalogueOrder) {
  // The files are planted in the reverse of catalogue order and two of them in mixed case. The
  // report follows the catalogue and prints the expanded capitals, so neither the order nor the
  // spelling on the disk shows in it.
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
  // A match goes by what the file holds, not by its name or place: other contents under a listed
  // name are left alone.
  os.AddFile("C:\\WINDOWS\\EXPLORE.EXE", "an honest program");
  EXPECT_EQ(RunAndReadReport(), kBanner + NotFoundLine());
  EXPECT_TRUE(os.HasFile("C:\\WINDOWS\\EXPLORE.EXE"));
}

TEST_F(SweepTest, MatchThatCannotBeDeletedIsReportedAndNotFoundNeverFollows) {
  os.AddFile("C:\\WINDOWS\\EXPLORE.EXE", FixtureThreat(3)).heldWithoutDeleteSharing = true;
  os.AddFile("C:\\WINDOWS\\MEDIA\\WMPLAYER.EXE", FixtureThreat(4)).heldWithoutDeleteSharing = true;
  // The not-found line depends on whether anything matched, not on whether anything was removed,
  // so two failed deletions are enough to keep it out.
  EXPECT_EQ(RunAndReadReport(),
            kBanner + Line("C:\\WINDOWS\\EXPLORE.EXE", "NOT removed.") +
                Line("C:\\WINDOWS\\MEDIA\\WMPLAYER.EXE", "NOT removed."));
  EXPECT_TRUE(os.HasFile("C:\\WINDOWS\\EXPLORE.EXE"));
}

// The drive root of the current drive is not a folder of the system's.
TEST_F(SweepTest, DriveRootIsPassedOverWhenProgramFilesIsUnknown) {
  os.RemoveEnv("ProgramFiles");
  os.RemoveRegistryValue(kCurrentVersionKey, "ProgramFilesDir");
  os.AddFile("C:\\DIRECTX\\DIRECTX.EXE", FixtureThreat(5));
  EXPECT_EQ(RunAndReadReport(), kBanner + sweep_test::NotFoundLine());
  EXPECT_TRUE(os.HasFile("C:\\DIRECTX\\DIRECTX.EXE"));
  // The surviving file could also mean a failed match, so the log has to show that the path from
  // the drive root was never even opened for reading.
  for (const std::string& line : os.log) EXPECT_NE(line, "OpenFileForReading \\DIRECTX\\DIRECTX.EXE");
}

TEST_F(SweepTest, UnexpectedFailureShowsAnErrorBoxAndExitsWithOne) {
  os.AddFile("C:\\WINDOWS\\IEXPLORER.EXE", FixtureThreat(1));
  // A run on a like system without the threat serves to count the calls made before the first
  // location is read. The planted file makes no difference up to that point, so the count holds
  // for the real run too.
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
  EXPECT_EQ(os.boxes[0].text.find(kThreatName), std::string::npos);
}

// --- The registry reader -----------------------------------------------------

class RegistryTest : public ::testing::Test {
 protected:
  // Goes through the program's own reader with a fixed root and key, so a test has only the
  // value's name to choose.
  std::string Read(const char* name) {
    return removal::ReadRegistryString(os, platform::RootKey::LocalMachine, kCurrentVersionKey,
                                       name);
  }
  // No typical system is installed, so a test finds only the registry values it sets itself.
  platform::FakeServices os;
};

TEST_F(RegistryTest, ValueIsTakenAsTextUpToItsFirstNulAndAtMost512Bytes) {
  // The lengths are given so that NUL bytes are stored as data: 16 characters and a NUL make 17. A
  // value of exactly 512 bytes is taken whole without a terminator, while one byte more gives
  // empty text, not the first 512 bytes.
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
    EXPECT_EQ(os.liveHandles(), 0u) << c.name;
  }
}

TEST_F(RegistryTest, EveryFailureGivesEmptyTextAndClosesWhatItOpened) {
  os.SetRegistryString(kCurrentVersionKey, "ProgramFilesDir", "C:\\Program Files");
  EXPECT_EQ(Read("Missing"), "");
  for (Call call : {Call::RegOpenKey, Call::RegQueryValue, Call::RegCloseKey}) {
    // A new fake for each call keeps the failure of one row from lasting into the next.
    platform::FakeServices failing;
    failing.SetRegistryString(kCurrentVersionKey, "ProgramFilesDir", "C:\\Program Files");
    failing.FailEveryCall(call);
    std::string value = removal::ReadRegistryString(failing, platform::RootKey::LocalMachine,
                                                    kCurrentVersionKey, "ProgramFilesDir");
    // Closing comes after the value was read, so a failed close does not lose it; a failed open or
    // query leaves nothing to return.
    EXPECT_EQ(value, call == Call::RegCloseKey ? "C:\\Program Files" : "") << CallName(call);
    EXPECT_EQ(failing.liveHandles(), 0u) << CallName(call);
    EXPECT_TRUE(failing.handleErrors().empty()) << CallName(call);
  }
}

TEST_F(RegistryTest, MissingKeyGivesEmptyText) {
  // A missing key gives the same empty text as a missing value, so a caller cannot tell the two
  // apart.
  EXPECT_EQ(removal::ReadRegistryString(os, platform::RootKey::LocalMachine, "SOFTWARE\\None",
                                        "ProgramFilesDir"),
            "");
}

TEST_F(RegistryTest, FailureThrownInsideIsCaught) {
  os.SetRegistryString(kCurrentVersionKey, "V", "x");
  // The first call opens the key, so this exception strikes while the key is open. The reader must
  // catch it, return empty text and still close the key.
  os.ThrowOnNthCall(2);
  EXPECT_EQ(Read("V"), "");
  EXPECT_EQ(os.liveHandles(), 0u);
}

}  // namespace
