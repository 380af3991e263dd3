// What a deletion's lines say when it does not simply go: a deletion that
// waits behind another program's handle, a mark that program takes back, a
// name that cannot be checked once marked, a file met by its 8.3 path, and a
// name the sweep could not delete that the full scan meets again. "removed."
// only where no name of the file still reaches it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake/fake_services.h"
#include "handles_released.h"
#include "removal/removal_run.h"
#include "sweep_fixture.h"

namespace {

using platform::Call;
using platform::FakeServices;
using sweep_test::FixtureThreat;
using sweep_test::kBanner;
using sweep_test::Line;

const char kKazaa[] = "C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE";
// In the root, so that it is the first entry the walk opens.
const char kSecond[] = "C:\\a.exe";
const char kHeld[] = "C:\\Temp\\held.exe";
const char kLongPath[] = "C:\\Program Files\\DirectX\\DirectX.exe";
const char kShortPath[] = "C:\\PROGRA~1\\DIRECTX\\DIRECTX.EXE";  // as the location expands

std::string Summary(const std::string& rest) { return "Full scan: " + rest + ".\r\n"; }

// A program that holds the file open with DELETE access, sharing
// everything: a deletion marked through another handle waits for it.
void HeldFromNow(FakeServices& os, const std::string& path) { os.FindFile(path)->heldWithDeleteAccess = true; }

// That program clears the mark through its own handle, and keeps the file open.
void TakesTheMarkBack(FakeServices& os, const std::string& path) { EXPECT_TRUE(os.TakeBackDeletion(path)); }

// action runs just before the first call of kind after a delete disposition
// is set: for the calls used here, the deletion's check of the name once its
// handle is closed.
void AfterTheMark(FakeServices& os, Call kind, std::function<void()> action) {
  os.BeforeNextCall(Call::SetDeleteDisposition, [&os, kind, action] { os.BeforeNextCall(kind, action); });
}

// action runs just before the second name's own deletion opens it (the
// first name's deletion lists the names first).
void BeforeTheSecondNamesDeletion(FakeServices& os, std::function<void()> action) {
  os.BeforeNextCall(Call::ListFileNames, [&os, action] { os.BeforeNextCall(Call::OpenFileForDeletion, action); });
}

struct Case {
  const char* what;
  const char* arguments;
  std::function<void(FakeServices&)> arrange;
  std::vector<std::string> lines;  // after the banner
  int exitCode;
  std::vector<std::string> left;  // names still reaching the file afterwards
  std::vector<std::string> gone;
};

const Case kCases[] = {
    // The walk's deletion goes by its folder's handle; it asks again by the
    // listed name, which a file whose deletion is pending refuses.
    {"a full-scan match whose deletion waits behind a holder that shares delete", "/quiet /full",
     [](FakeServices& os) { os.AddFile(kHeld, FixtureThreat(1)).heldWithDeleteAccess = true; },
     {Line(kHeld, "NOT removed."), Summary("1 file in 2 folders examined, 1 executable digested")},
     3,
     {kHeld},
     {}},
    {"the same with POSIX semantics: the name goes at once", "/quiet /full",
     [](FakeServices& os) {
       os.posixDeleteSupported = true;
       os.AddFile(kHeld, FixtureThreat(1)).heldWithDeleteAccess = true;
     },
     {Line(kHeld, "removed."), Summary("1 file in 2 folders examined, 1 executable digested")},
     2,
     {},
     {kHeld}},
    {"a holder that takes the mark back: the path still reaches the file", "/quiet",
     [](FakeServices& os) {
       os.AddFile(kKazaa, FixtureThreat(3)).heldWithDeleteAccess = true;
       AfterTheMark(os, Call::GetFileAttributes, [&os] { TakesTheMarkBack(os, kKazaa); });
     },
     {Line(kKazaa, "NOT removed.")},
     3,
     {kKazaa},
     {}},
    {"a holder that takes the mark back from the full scan: the listed name still reaches the file",
     "/quiet /full",
     [](FakeServices& os) {
       os.AddFile(kHeld, FixtureThreat(1)).heldWithDeleteAccess = true;
       AfterTheMark(os, Call::OpenRelative, [&os] { TakesTheMarkBack(os, kHeld); });
     },
     {Line(kHeld, "NOT removed."), Summary("1 file in 2 folders examined, 1 executable digested")},
     3,
     {kHeld},
     {}},
    {"a second name marked whose deletion then waits behind a holder", "/quiet",
     [](FakeServices& os) {
       os.AddFile(kKazaa, FixtureThreat(3));
       os.AddSecondName(kKazaa, kSecond);
       BeforeTheSecondNamesDeletion(os, [&os] { HeldFromNow(os, kSecond); });
     },
     {Line(kKazaa, "removed."), Line(kSecond, "NOT removed.")},
     3,
     {kSecond},
     {kKazaa}},
    {"a second name marked that cannot be asked about afterwards", "/quiet",
     [](FakeServices& os) {
       os.AddFile(kKazaa, FixtureThreat(3));
       os.AddSecondName(kKazaa, kSecond);
       BeforeTheSecondNamesDeletion(os, [&os] { os.FailEveryCall(Call::GetFileAttributes); });
     },
     {Line(kKazaa, "removed."), Line(kSecond, "NOT removed.")},
     3,
     {},
     {kKazaa, kSecond}},
    // Windows lists the names long; the one the 8.3 path reached is not
    // another name, and gets no second line even while it is still there.
    {"a hard-linked copy met by its 8.3 path", "/quiet",
     [](FakeServices& os) {
       os.SetRegistryString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", "C:\\PROGRA~1");
       os.fs.AddFolder("C:\\Program Files").shortName = "PROGRA~1";
       os.AddFile(kLongPath, FixtureThreat(2));
       os.AddSecondName(kLongPath, kSecond);
     },
     {Line(kShortPath, "removed."), Line(kSecond, "removed.")},
     2,
     {},
     {kLongPath, kSecond}},
    {"a hard-linked copy met by its 8.3 path whose deletion waits behind a holder", "/quiet",
     [](FakeServices& os) {
       os.SetRegistryString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", "C:\\PROGRA~1");
       os.fs.AddFolder("C:\\Program Files").shortName = "PROGRA~1";
       os.AddFile(kLongPath, FixtureThreat(2)).heldWithDeleteAccess = true;
       os.AddSecondName(kLongPath, kSecond);
     },
     {Line(kShortPath, "NOT removed."), Line(kSecond, "NOT removed.")},
     3,
     {kLongPath, kSecond},
     {}},
    // The sweep's line said NOT removed: when the walk finds the name gone
    // (its holder let go meanwhile), that is no name this run removed.
    {"a second name the sweep could not delete, gone when the walk opens it", "/quiet /full",
     [](FakeServices& os) {
       os.AddFile(kKazaa, FixtureThreat(3));
       os.AddSecondName(kKazaa, kSecond);
       BeforeTheSecondNamesDeletion(os, [&os] { HeldFromNow(os, kSecond); });
       // The walk's first open relative to a folder is the root's first entry's.
       os.BeforeNextCall(Call::OpenRelative, [&os] { os.OtherProgramLetGo(kSecond); });
     },
     {Line(kKazaa, "removed."), Line(kSecond, "NOT removed."),
      Summary("1 file in 3 folders examined, 0 executables digested; 1 file could not be read")},
     3,
     {},
     {kKazaa, kSecond}},
    {"a second name the sweep could not delete, still there when the walk meets it", "/quiet /full",
     [](FakeServices& os) {
       os.AddFile(kKazaa, FixtureThreat(3));
       os.AddSecondName(kKazaa, kSecond);
       BeforeTheSecondNamesDeletion(os, [&os] { os.FindFile(kSecond)->heldWithoutDeleteSharing = true; });
     },
     {Line(kKazaa, "removed."), Line(kSecond, "NOT removed."), Line(kSecond, "NOT removed."),
      Summary("1 file in 3 folders examined, 1 executable digested")},
     3,
     {kSecond},
     {kKazaa}},
};

TEST(DeletionOutcomeTest, RemovedOnlyWhereNoNameStillReachesTheFile) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeServices os;
    os.InstallTypicalSystem();
    os.SetArguments(c.arguments);
    c.arrange(os);
    const int exitCode = removal::RunProgram(os);
    std::string expected = kBanner;
    for (const std::string& line : c.lines) expected += line;
    EXPECT_EQ(os.outputWritten, expected);
    EXPECT_EQ(exitCode, c.exitCode);
    for (const std::string& path : c.left) EXPECT_TRUE(os.HasFile(path)) << path;
    for (const std::string& path : c.gone) EXPECT_FALSE(os.HasFile(path)) << path;
    test_support::ExpectAllReleased(os);
  }
}

}  // namespace
