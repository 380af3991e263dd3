// The sweep acts only on what it checked: names that merely look alike are
// different files, a process is terminated only while its id still runs the
// digested image, no text that is not a full path is ever opened, and a file
// is reported removed only when its path no longer reaches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "handles_released.h"
#include "platform/ascii_text.h"
#include "fake/fake_services.h"
#include "platform/path_text.h"
#include "removal/removal_run.h"
#include "sweep_fixture.h"

namespace {

using sweep_test::kBanner;

using platform::Call;
using platform::FakeProcess;
using platform::FakeServices;
using sweep_test::FixtureThreat;
using sweep_test::Line;
using sweep_test::NotFoundLine;
using sweep_test::SweepTest;

const char kHarmless[] = "an honest program";

class CheckedActionsTest : public SweepTest {
 protected:
  bool Opened(const std::string& name) {
    return std::count(os.log.begin(), os.log.end(), "OpenFileForReading " + name) > 0;
  }
  void ExpectAllReleased() {
    test_support::ExpectAllReleased(os);
  }
  void Reset() {
    os = FakeServices();
    os.InstallTypicalSystem();
  }
};

struct LookAlike {
  const char* what;
  const char* threat;
  const char* other;
};

// Pairs a comparison in the user's locale takes for one name, and the file
// system does not. (An accented capital and its small letter are one name
// to the file system too: the process list folds them, ProcessListModeTest.)
const LookAlike kLookAlikes[] = {
    {"soft hyphen", "C:\\ben\xAD" "ch\\app.exe", "C:\\bench\\app.exe"},
    {"sharp s and ss", "C:\\Stra\xDF" "e\\app.exe", "C:\\Strasse\\app.exe"},
    {"ae ligature and ae", "C:\\\xC6on\\app.exe", "C:\\AEon\\app.exe"},
};

TEST_F(CheckedActionsTest, LookAlikeNamesAreTwoEntriesAndEachIsDigested) {
  for (const LookAlike& pair : kLookAlikes) {
    // Either may come first in the list, and either may be the threat.
    for (bool swap : {false, true}) {
      const std::string threat = swap ? pair.other : pair.threat;
      const std::string other = swap ? pair.threat : pair.other;
      SCOPED_TRACE(std::string(pair.what) + (swap ? ", swapped" : ""));
      Reset();
      os.AddFile(threat, FixtureThreat(1));
      os.AddFile(other, kHarmless);
      os.AddProcess(50, other);
      os.AddProcess(44, threat);

      EXPECT_EQ(RunAndReadReport(), kBanner + Line(threat, "terminated.") + Line(threat, "removed."));
      EXPECT_TRUE(Opened(threat));
      EXPECT_TRUE(Opened(other));
      EXPECT_EQ(os.FindProcess(44), nullptr);
      EXPECT_NE(os.FindProcess(50), nullptr);
      EXPECT_FALSE(os.HasFile(threat));
      EXPECT_TRUE(os.HasFile(other));
      ExpectAllReleased();
    }
  }
}

TEST_F(CheckedActionsTest, NamesDifferingInAsciiCaseAreOneFileDigestedOnce) {
  os.AddFile("C:\\Bench\\APP.exe", FixtureThreat(2));
  os.AddProcess(50, "C:\\Bench\\APP.exe");
  os.AddProcess(44, "c:\\bENCH\\app.EXE");
  EXPECT_EQ(RunAndReadReport(), kBanner + Line("C:\\Bench\\APP.exe", "terminated.") +
                                    Line("C:\\Bench\\APP.exe", "removed."));
  EXPECT_TRUE(Opened("C:\\Bench\\APP.exe"));
  EXPECT_FALSE(Opened("c:\\bENCH\\app.EXE"));
  EXPECT_EQ(os.FindProcess(50), nullptr);
  EXPECT_EQ(os.FindProcess(44), nullptr);
}

// The threat ends by itself after the listing; its id may go to another
// program, even to the look-alike.
TEST_F(CheckedActionsTest, ThreatThatEndedMeanwhileLeavesEveryOtherProcessRunning) {
  const LookAlike& pair = kLookAlikes[0];
  const struct {
    const char* what;
    bool reuseId;
  } kCases[] = {{"ended", false}, {"ended, id reused by the look-alike", true}};
  for (platform::OsVersion version : {platform::OsVersion{platform::kPlatformWin32Nt, 5},
                                      platform::OsVersion{platform::kPlatformWin32Windows, 4}}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.what) + ", platform " + std::to_string(version.platformId));
      Reset();
      os.version = version;
      os.AddFile(pair.threat, FixtureThreat(3));
      os.AddFile(pair.other, kHarmless);
      os.AddProcess(50, pair.other);
      os.AddProcess(44, pair.threat);
      // The first file is opened once the listing is done.
      os.BeforeNextCall(Call::OpenFileForReading, [&] {
        os.FindProcess(44)->running = false;
        if (c.reuseId) os.AddProcess(44, pair.other);
      });

      EXPECT_EQ(RunAndReadReport(), kBanner + Line(pair.threat, "NOT terminated.") +
                                        Line(pair.threat, "removed."));
      EXPECT_NE(os.FindProcess(50), nullptr);
      EXPECT_EQ(os.FindProcess(44) != nullptr, c.reuseId);
      EXPECT_TRUE(os.HasFile(pair.other));
      for (const std::string& line : os.log) EXPECT_NE(line.rfind("TerminateProcess", 0), 0u) << line;
      ExpectAllReleased();
    }
  }
}

// What a process's name reads as on the NT family, and the file a standard
// user planted where that text, taken as it stands, would lead.
struct UnreadName {
  const char* what;
  const char* moduleFileName;  // "" : the name cannot be read (the placeholder)
  const char* planted;         // where the text alone would resolve
};

const UnreadName kUnreadNames[] = {
    {"placeholder", "", "C:\\WORK\\[System]"},
    {"relative name", "updater.exe", "C:\\WORK\\updater.exe"},
    {"drive-relative name", "\\Temp\\updater.exe", "C:\\Temp\\updater.exe"},
    {"\\SystemRoot\\ form", "\\SystemRoot\\System32\\smss.exe", "C:\\SystemRoot\\System32\\smss.exe"},
    {"\\??\\ form", "\\??\\C:\\WINDOWS\\system32\\winlogon.exe",
     "C:\\??\\C:\\WINDOWS\\system32\\winlogon.exe"},
};

TEST_F(CheckedActionsTest, TextsThatAreNotFullPathsAreNeverOpenedAsTheyStand) {
  for (const UnreadName& name : kUnreadNames) {
    SCOPED_TRACE(name.what);
    Reset();
    os.AddFile(name.planted, FixtureThreat(4));
    // One program under both names: whichever the process is named by, it
    // runs that file's bytes.
    os.AddFile("C:\\WINDOWS\\System32\\smss.exe", "a system program");
    os.AddFile("C:\\WINDOWS\\system32\\winlogon.exe", "a system program");
    FakeProcess& process = os.AddProcess(12, "C:\\WINDOWS\\system32\\smss.exe");
    process.nameReadable = std::string(name.moduleFileName) != "";
    process.moduleFileName = name.moduleFileName;

    EXPECT_EQ(RunAndReadReport(), kBanner + NotFoundLine());
    EXPECT_FALSE(Opened(name.moduleFileName));
    EXPECT_FALSE(Opened("[System]"));
    EXPECT_TRUE(os.HasFile(name.planted));
    EXPECT_NE(os.FindProcess(12), nullptr);
    ExpectAllReleased();
  }
}

TEST_F(CheckedActionsTest, NativeFormsAreDigestedAsTheFilesInTheWindowsFolder) {
  os.AddFile("C:\\SystemRoot\\System32\\smss.exe", kHarmless);
  os.AddFile("C:\\WINDOWS\\System32\\smss.exe", FixtureThreat(5));
  os.AddProcess(12, "C:\\WINDOWS\\system32\\smss.exe").moduleFileName =
      "\\SystemRoot\\System32\\smss.exe";
  const std::string read = "C:\\WINDOWS\\System32\\smss.exe";
  EXPECT_EQ(RunAndReadReport(), kBanner + Line(read, "terminated.") + Line(read, "removed."));
  EXPECT_TRUE(os.HasFile("C:\\SystemRoot\\System32\\smss.exe"));
}

// Started suspended (or 64-bit, seen from WOW64): GetModuleFileNameExA
// cannot read it, QueryFullProcessImageNameA can.
TEST_F(CheckedActionsTest, SuspendedThreatIsFoundWhereWindowsCanNameIt) {
  for (bool vista : {false, true}) {
    SCOPED_TRACE(vista ? "Vista and later" : "before Vista");
    Reset();
    os.queryFullProcessImageNamePresent = vista;
    const std::string threat = "C:\\Users\\u\\Downloads\\setup.exe";
    os.AddFile(threat, FixtureThreat(6));
    os.AddFile("[System]", FixtureThreat(6));
    os.AddProcess(44, threat).suspended = true;

    EXPECT_EQ(RunAndReadReport(),
              kBanner + (vista ? Line(threat, "terminated.") + Line(threat, "removed.") : NotFoundLine()));
    EXPECT_EQ(os.HasFile(threat), !vista);
    EXPECT_TRUE(os.HasFile("[System]"));
    ExpectAllReleased();
  }
}

// A deployment tool may start the program with an environment of its own.
TEST_F(CheckedActionsTest, MissingWindirIsFilledFromTheSystemOrThoseLocationsArePassedOver) {
  const struct {
    const char* what;
    bool systemWindowsDirectory;
    bool windowsDirectory;
    bool found;
  } kCases[] = {
      {"GetSystemWindowsDirectoryA", true, true, true},
      {"GetWindowsDirectoryA where the other is missing", false, true, true},
      {"neither answers", false, false, false},
  };
  const std::string relative = "%WINDIR%\\IEXPLORER.EXE";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Reset();
    os.RemoveEnv("WINDIR");
    os.systemWindowsDirectoryPresent = c.systemWindowsDirectory;
    if (!c.windowsDirectory) os.FailEveryCall(Call::GetWindowsDirectory);
    os.AddFile("C:\\WINDOWS\\IEXPLORER.EXE", FixtureThreat(1));
    os.AddFile("C:\\WORK\\" + relative, FixtureThreat(2));

    EXPECT_EQ(RunAndReadReport(),
              kBanner + (c.found ? Line("C:\\WINDOWS\\IEXPLORER.EXE", "removed.") : NotFoundLine()));
    EXPECT_EQ(os.HasFile("C:\\WINDOWS\\IEXPLORER.EXE"), !c.found);
    EXPECT_TRUE(os.HasFile("C:\\WORK\\" + relative));
    EXPECT_FALSE(Opened(relative));
    EXPECT_FALSE(Opened(platform::AsciiUpper(relative)));
    ExpectAllReleased();
  }
}

// A watchdog holds the threat open with DELETE access: the digest still
// reads it; the deletion goes at once only with POSIX semantics, otherwise
// it waits for the watchdog's handle and the Report says so.
TEST_F(CheckedActionsTest, HolderWithDeleteAccessNeitherHidesTheFileNorFakesItsRemoval) {
  const std::string path = "C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE";
  for (bool posix : {false, true}) {
    SCOPED_TRACE(posix ? "POSIX deletion" : "deletion on close");
    Reset();
    os.posixDeleteSupported = posix;
    os.AddFile(path, FixtureThreat(3)).heldWithDeleteAccess = true;

    EXPECT_EQ(RunAndReadReport(), kBanner + Line(path, posix ? "removed." : "NOT removed."));
    EXPECT_EQ(os.HasFile(path), !posix);
    ExpectAllReleased();
  }
}

// Removed once no open of the path reaches the file: nothing there, or
// another file (a dropper's new copy is a new file, met on its own).
TEST_F(CheckedActionsTest, RemovedOnlyWhenThePathNoLongerReachesTheFile) {
  const std::string path = "C:\\WINDOWS\\EXPLORE.EXE";
  const struct {
    const char* what;
    void (*after)(FakeServices&, const std::string&);
    const char* outcome;
  } kCases[] = {
      {"gone", [](FakeServices&, const std::string&) {}, "removed."},
      {"another file put there at once",
       [](FakeServices& os, const std::string& p) { os.AddFile(p, "new"); }, "removed."},
      {"another file there that cannot be identified",
       [](FakeServices& os, const std::string& p) {
         os.AddFile(p, "new");
         os.FailEveryCall(Call::GetFileIdentity);
       },
       "NOT removed."},
      {"cannot be asked", [](FakeServices& os, const std::string&) { os.FailEveryCall(Call::GetFileAttributes); },
       "NOT removed."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Reset();
    os.AddFile(path, FixtureThreat(4));
    os.BeforeNextCall(Call::GetFileAttributes, [&] { c.after(os, path); });
    EXPECT_EQ(RunAndReadReport(), kBanner + Line(path, c.outcome));
    ExpectAllReleased();
  }
}

// Rewritten in place (the same file, other bytes) after the digest: kept.
TEST_F(CheckedActionsTest, FileRewrittenBeforeItsDeletionIsKept) {
  const std::string running = "C:\\Users\\Public\\d\\updater.exe";
  const std::string location = "C:\\WINDOWS\\HELP\\HELPCVS.EXE";
  const struct {
    const char* what;
    platform::OsVersion version;
    Call before;
    std::string path;
    std::string report;
  } kCases[] = {
      {"during the pause, NT", {platform::kPlatformWin32Nt, 5}, Call::Sleep, running,
       Line(running, "terminated.") + Line(running, "NOT removed.")},
      {"during the pause, 9x", {platform::kPlatformWin32Windows, 4}, Call::Sleep, running,
       Line(running, "terminated.") + Line(running, "NOT removed.")},
      {"just before the deletion", {platform::kPlatformWin32Nt, 5}, Call::OpenFileForDeletion,
       location, Line(location, "NOT removed.")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Reset();
    os.version = c.version;
    os.AddFile(c.path, FixtureThreat(5));
    if (c.path == running) os.AddProcess(44, running);
    os.BeforeNextCall(c.before, [&] { os.FindFile(c.path)->contents = kHarmless; });

    EXPECT_EQ(RunAndReadReport(), kBanner + c.report);
    ASSERT_TRUE(os.HasFile(c.path));
    EXPECT_EQ(os.FindFile(c.path)->contents, kHarmless);
    ExpectAllReleased();
  }
}

}  // namespace

namespace {

TEST(PathTextTest, FullPathsAreDriveRootedOrOnAShare) {
  const struct {
    const char* path;
    bool full;
  } kCases[] = {
      {"C:\\WINDOWS\\IEXPLORER.EXE", true}, {"c:\\", true},
      {"\\\\server\\share\\app.exe", true}, {"\\\\?\\C:\\app.exe", true},
      {"C:app.exe", false},                 {"\\DIRECTX\\DIRECTX.EXE", false},
      {"app.exe", false},                   {"[System]", false},
      {"%WINDIR%\\IEXPLORER.EXE", false},   {"\\SystemRoot\\System32\\smss.exe", false},
      {"\\\\server\\share", false},         {"\\\\\\share\\app.exe", false},
      {"\\\\server\\\\app.exe", false},     {"1:\\app.exe", false},
      {"", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(platform::IsFullPath(std::string(c.path)), c.full) << c.path;
}

}  // namespace

namespace {

using platform::FakeServices;
using sweep_test::FixtureThreat;
using sweep_test::Line;
using sweep_test::kBanner;

// The threat under a second name (a hard link any user can make of a file
// they can read): "removed." only once no name of it is left.
struct HardLinkCase {
  const char* what;
  const char* arguments;
  bool listable;                     // FindFirstFileNameW (Vista and later)
  void (*arrange)(FakeServices&);    // besides the two names
  std::vector<std::string> lines;    // after the banner
  int exitCode;
  bool firstLeft, secondLeft;
};

const char kKazaa[] = "C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE";
const char kSecond[] = "C:\\Users\\u\\Startup\\run.exe";
const char kFullSummary[] = "Full scan: 1 file in 6 folders examined, 1 executable digested.\r\n";

const HardLinkCase kHardLinks[] = {
    {"names listable: each goes, each with a line", "/quiet", true, [](FakeServices&) {},
     {Line(kKazaa, "removed."), Line(kSecond, "removed.")}, 2, false, false},
    {"names listable, with /full: nothing left for the walk", "/quiet /full", true, [](FakeServices&) {},
     {Line(kKazaa, "removed."), Line(kSecond, "removed."),
      "Full scan: 0 files in 6 folders examined, 0 executables digested.\r\n"},
     2, false, false},
    {"names not listable: nothing deleted, NOT removed", "/quiet", false, [](FakeServices&) {},
     {Line(kKazaa, "NOT removed.")}, 3, true, true},
    {"names not listable, with /full: each name met is NOT removed", "/quiet /full", false,
     [](FakeServices&) {},
     {Line(kKazaa, "NOT removed."), Line(kSecond, "NOT removed."), Line(kKazaa, "NOT removed."),
      "Full scan: 2 files in 6 folders examined, 2 executables digested.\r\n"},
     3, true, true},
    {"the listing of the names fails", "/quiet", true,
     [](FakeServices& os) { os.FailEveryCall(platform::Call::ListFileNames); },
     {Line(kKazaa, "NOT removed.")}, 3, true, true},
    {"with /detect: one line", "/quiet /detect /full", true, [](FakeServices&) {},
     {Line(kKazaa, "found."), "Full scan: 2 files in 6 folders examined, 2 executables digested.\r\n"}, 2,
     true, true},
};

TEST(HardLinkTest, RemovedMeansGoneUnderEveryName) {
  for (const HardLinkCase& c : kHardLinks) {
    SCOPED_TRACE(c.what);
    FakeServices os;
    os.InstallTypicalSystem();
    os.SetArguments(c.arguments);
    os.fileNamesListable = c.listable;
    os.AddFile(kKazaa, FixtureThreat(3));
    os.AddSecondName(kKazaa, kSecond);
    c.arrange(os);
    const int exitCode = removal::RunProgram(os);
    std::string expected = kBanner;
    for (const std::string& line : c.lines) expected += line;
    EXPECT_EQ(os.outputWritten, expected);
    EXPECT_EQ(exitCode, c.exitCode);
    EXPECT_EQ(os.HasFile(kKazaa), c.firstLeft);
    EXPECT_EQ(os.HasFile(kSecond), c.secondLeft);
    // A name left still holds the threat's bytes, never an empty stand-in.
    if (os.HasFile(kSecond)) EXPECT_EQ(os.FindFile(kSecond)->contents, FixtureThreat(3));
    test_support::ExpectAllReleased(os);
  }
}

// A second name that is held open: the first goes, the second's line says
// NOT removed, and the file is there under it.
TEST(HardLinkTest, ANameThatCannotBeDeletedIsNotRemovedAndExitCodeThree) {
  FakeServices os;
  os.InstallTypicalSystem();
  os.SetArguments("/quiet");
  os.AddFile(kKazaa, FixtureThreat(3));
  os.AddSecondName(kKazaa, kSecond);
  // Deleting the first name works; then another program opens the file
  // sharing nothing, and the second name's deletion is refused.
  os.BeforeNextCall(platform::Call::ListFileNames, [&] {
    os.BeforeNextCall(platform::Call::OpenFileForDeletion, [&] { os.FindFile(kSecond)->lockedByOther = true; });
  });
  EXPECT_EQ(removal::RunProgram(os), 3);
  EXPECT_EQ(os.outputWritten, kBanner + Line(kKazaa, "removed.") + Line(kSecond, "NOT removed."));
  EXPECT_FALSE(os.HasFile(kKazaa));
  ASSERT_TRUE(os.HasFile(kSecond));
  EXPECT_EQ(os.FindFile(kSecond)->contents, FixtureThreat(3));
  test_support::ExpectAllReleased(os);
}

// Windows lists a file's names from the root of its own volume, which is
// not always the drive its path starts with: each other name is joined to
// where that volume is mounted, as the handle reached it (a folder a volume
// is mounted at, the volume a junction leads to), with one backslash
// between. A name joined to the drive letter instead names nothing, or
// another file, and the threat stays under it.
TEST(HardLinkTest, OtherNamesAreJoinedToWhereTheirOwnVolumeIsMounted) {
  struct Mounted {
    const char* what;
    void (*arrange)(FakeServices&);
    const char* running;  // the running copy's path
    const char* first;    // its file, as the fake keeps it
    const char* second;   // its other name, as the fake keeps it
    std::vector<std::pair<std::string, const char*>> lines;  // path ("" for the running copy's), outcome
    int exitCode;
    bool left;  // both names still there
  } const cases[] = {
      {"a volume without a letter, mounted at a folder",
       [](FakeServices& os) { os.fs.AddVolumeAt("C:\\Mount\\Data", 'V', false, 0xDA7A); },
       "C:\\Mount\\Data\\tools\\evil.exe", "V:\\tools\\evil.exe", "V:\\Startup\\run.exe",
       {{"", "terminated."}, {"", "removed."}, {"C:\\MOUNT\\DATA\\Startup\\run.exe", "removed."}}, 2, false},
      {"a volume with a letter, mounted at a folder too",
       [](FakeServices& os) { os.fs.AddVolumeAt("C:\\Mount\\E", 'E', true, 0xE0E0); },
       "C:\\Mount\\E\\tools\\evil.exe", "E:\\tools\\evil.exe", "E:\\Startup\\run.exe",
       {{"", "terminated."}, {"", "removed."}, {"E:\\Startup\\run.exe", "removed."}}, 2, false},
      {"a junction onto another volume on the way",
       [](FakeServices& os) {
         os.fs.AddDrive('D', platform::kDriveFixed, 0xD0D0);
         os.fs.AddFolderLink("C:\\Users\\u\\j", "D:\\target", true);
       },
       "C:\\Users\\u\\j\\evil.exe", "D:\\target\\evil.exe", "D:\\Startup\\run.exe",
       {{"", "terminated."}, {"", "removed."}, {"D:\\Startup\\run.exe", "removed."}}, 2, false},
      // A file of the same name where the drive letter would put it is no name of the threat.
      {"a decoy where the drive letter would lead",
       [](FakeServices& os) {
         os.fs.AddVolumeAt("C:\\Mount\\Data", 'V', false, 0xDA7A);
         os.AddFile("C:\\Startup\\run.exe", "a program of its own");
       },
       "C:\\Mount\\Data\\tools\\evil.exe", "V:\\tools\\evil.exe", "V:\\Startup\\run.exe",
       {{"", "terminated."}, {"", "removed."}, {"C:\\MOUNT\\DATA\\Startup\\run.exe", "removed."}}, 2, false},
      {"where the volume is mounted cannot be had",
       [](FakeServices& os) {
         os.fs.AddVolumeAt("C:\\Mount\\Data", 'V', false, 0xDA7A);
         os.FailEveryCall(platform::Call::GetVolumePathName);
       },
       "C:\\Mount\\Data\\tools\\evil.exe", "V:\\tools\\evil.exe", "V:\\Startup\\run.exe",
       {{"", "terminated."}, {"", "NOT removed."}}, 3, true},
      {"the path the handle reached cannot be had",
       [](FakeServices& os) {
         os.fs.AddVolumeAt("C:\\Mount\\Data", 'V', false, 0xDA7A);
         os.FailEveryCall(platform::Call::GetFinalPathNameByHandle);
       },
       "C:\\Mount\\Data\\tools\\evil.exe", "V:\\tools\\evil.exe", "V:\\Startup\\run.exe",
       {{"", "terminated."}, {"", "NOT removed."}}, 3, true},
  };
  for (const Mounted& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServices os;
    os.InstallTypicalSystem();
    os.version = {platform::kPlatformWin32Nt, 6};
    os.SetArguments("/quiet");
    c.arrange(os);
    os.AddFile(c.first, FixtureThreat(3));
    os.AddSecondName(c.first, c.second);
    os.AddProcess(44, c.running);

    EXPECT_EQ(removal::RunProgram(os), c.exitCode);

    std::string expected = kBanner;
    for (const auto& line : c.lines) expected += Line(line.first.empty() ? c.running : line.first, line.second);
    EXPECT_EQ(os.outputWritten, expected);
    EXPECT_EQ(os.fs.FindFile(c.first) != nullptr, c.left);
    EXPECT_EQ(os.fs.FindFile(c.second) != nullptr, c.left);
    if (os.HasFile("C:\\Startup\\run.exe")) EXPECT_EQ(os.FindFile("C:\\Startup\\run.exe")->contents, "a program of its own");
    test_support::ExpectAllReleased(os);
  }
}

// A new file at a path already handled is a new file (the fake's names
// ignore case, so case twins are shown under Wine only).
TEST(NewFileTest, AFileDroppedAgainGetsItsOwnLine) {
  {
    SCOPED_TRACE("dropped again at once after the known-location sweep deleted it");
    FakeServices os;
    os.InstallTypicalSystem();
    os.SetArguments("/quiet /full");
    os.AddFile(kKazaa, FixtureThreat(2));
    // The dropper puts a new copy there the moment the name is gone.
    os.BeforeNextCall(platform::Call::GetFileAttributes, [&] { os.AddFile(kKazaa, FixtureThreat(2)); });
    EXPECT_EQ(removal::RunProgram(os), 2);
    EXPECT_EQ(os.outputWritten, kBanner + Line(kKazaa, "removed.") +
                                    Line("C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE", "removed.") +
                                    "Full scan: 1 file in 3 folders examined, 1 executable digested.\r\n");
    EXPECT_FALSE(os.HasFile(kKazaa));
  }
}

}  // namespace
