// The whole program with /full against the fake: the full scan's lines after
// those of the two sweeps, one line per file, the summary with its counts, and
// the exit codes; without /full no drive is walked.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "handles_released.h"
#include "fake/fake_services.h"
#include "removal/full_scan.h"
#include "removal/removal_run.h"
#include "sweep_fixture.h"

namespace {

using sweep_test::kBanner;

using platform::FakeServices;
using sweep_test::FixtureThreat;
using sweep_test::Line;
using sweep_test::NotFoundLine;

const char kIexplorer[] = "C:\\WINDOWS\\IEXPLORER.EXE";

std::string Summary(const std::string& rest) { return "Full scan: " + rest + ".\r\n"; }

bool Logged(const FakeServices& os, const std::string& line) {
  return std::find(os.log.begin(), os.log.end(), line) != os.log.end();
}

struct Case {
  const char* what;
  const char* arguments;
  std::function<void(FakeServices&)> plant;
  std::vector<std::string> lines;  // after the banner
  int exitCode;
  std::vector<std::string> left;  // files still there afterwards
  std::vector<std::string> gone;
};

const Case kCases[] = {
    {"a clean drive: the summary, then the not-found line", "/full",
     [](FakeServices& os) {
       os.AddFile("C:\\WINDOWS\\notepad.exe", "MZ notepad");
       os.AddFile("C:\\WINDOWS\\win.ini", "[windows]");
     },
     {Summary("2 files in 2 folders examined, 1 executable digested"), NotFoundLine()},
     0,
     {},
     {}},
    {"renamed copies deep in folders and on a second drive", "/full",
     [](FakeServices& os) {
       os.AddFile("C:\\Users\\Bob\\Downloads\\Old\\setup.exe", FixtureThreat(1));
       os.AddFile("C:\\Users\\Bob\\photo.jpg", "JFIF");
       os.fs.AddDrive('D', platform::kDriveFixed, 0xD15C);
       os.AddFile("D:\\Backup\\copy.bin", FixtureThreat(2));
     },
     {Line("C:\\Users\\Bob\\Downloads\\Old\\setup.exe", "removed."),
      Line("D:\\Backup\\copy.bin", "removed."),
      Summary("3 files in 7 folders examined, 2 executables digested")},
     2,
     {"C:\\Users\\Bob\\photo.jpg"},
     {"C:\\Users\\Bob\\Downloads\\Old\\setup.exe", "D:\\Backup\\copy.bin"}},
    {"with /detect every file stays", "/full /detect",
     [](FakeServices& os) {
       os.AddFile("C:\\Temp\\a.exe", FixtureThreat(1));
       os.AddFile("C:\\Temp\\b.exe", FixtureThreat(2)).readOnly = true;
     },
     {Line("C:\\Temp\\a.exe", "found."), Line("C:\\Temp\\b.exe", "found."),
      Summary("2 files in 2 folders examined, 2 executables digested")},
     2,
     {"C:\\Temp\\a.exe", "C:\\Temp\\b.exe"},
     {}},
    {"a read-only copy is removed: exit code 2 with /full alone", "/f",
     [](FakeServices& os) { os.AddFile("C:\\Temp\\ro.exe", FixtureThreat(1)).readOnly = true; },
     {Line("C:\\Temp\\ro.exe", "removed."), Summary("1 file in 2 folders examined, 1 executable digested")},
     2,
     {},
     {"C:\\Temp\\ro.exe"}},
    {"a copy held open without delete sharing is NOT removed: exit code 3 with /full alone", "/f",
     [](FakeServices& os) { os.AddFile("C:\\Temp\\kept.exe", FixtureThreat(1)).heldWithoutDeleteSharing = true; },
     {Line("C:\\Temp\\kept.exe", "NOT removed."),
      Summary("1 file in 2 folders examined, 1 executable digested")},
     3,
     {"C:\\Temp\\kept.exe"},
     {}},
    {"a file the known-location sweep could not delete is acted on again", "/full",
     [](FakeServices& os) { os.AddFile(kIexplorer, FixtureThreat(1)).heldWithoutDeleteSharing = true; },
     {Line(kIexplorer, "NOT removed."), Line("C:\\WINDOWS\\IEXPLORER.EXE", "NOT removed."),
      Summary("1 file in 2 folders examined, 1 executable digested")},
     3,
     {kIexplorer},
     {}},
    {"a file the known-location sweep found is found once", "/full /detect",
     [](FakeServices& os) { os.AddFile(kIexplorer, FixtureThreat(1)); },
     {Line(kIexplorer, "found."), Summary("1 file in 2 folders examined, 1 executable digested")},
     2,
     {kIexplorer},
     {}},
    {"one file under two names is listed once", "/full /detect",
     [](FakeServices& os) {
       os.AddFile("C:\\A\\first.exe", FixtureThreat(1));
       os.AddSecondName("C:\\A\\first.exe", "C:\\B\\second.exe");
     },
     {Line("C:\\A\\first.exe", "found."), Summary("2 files in 3 folders examined, 2 executables digested")},
     2,
     {},
     {}},
    {"a link to a threat outside every drive: left alone and counted", "/full",
     [](FakeServices& os) {
       os.AddFile("O:\\outside\\threat.exe", FixtureThreat(1));  // no drive O:
       os.fs.AddFileLink("C:\\Temp\\link.exe", "O:\\outside\\threat.exe", false);
       os.fs.AddFileLink("C:\\Temp\\symlink.exe", "O:\\outside\\threat.exe", true);
       os.fs.AddFolderLink("C:\\Temp\\junction", "O:\\outside", true);
     },
     {Summary("2 files in 2 folders examined, 1 executable digested; 1 file link not followed, "
              "1 linked folder not entered, 1 match on another volume (behind a link) left alone"),
      NotFoundLine()},
     0,
     {"O:\\outside\\threat.exe"},
     {}},
    {"a link Wine lists as a file leads to a threat no Win32 path names: the threat goes", "/full",
     [](FakeServices& os) {
       os.AddFile("C:\\Temp\\q??.exe", FixtureThreat(1));  // no 8.3 name
       os.fs.AddFileLink("C:\\Temp\\link.exe", "C:\\Temp\\q??.exe", false);
     },
     {Line("C:\\Temp\\link.exe", "removed."), Summary("2 files in 2 folders examined, 1 executable digested")},
     2,
     {},
     {"C:\\Temp\\q??.exe"}},
    {"a name listed beside its hard link, gone with it before it was opened, is no failure", "/full",
     [](FakeServices& os) {
       os.AddFile("C:\\Temp\\a.exe", FixtureThreat(1));
       os.AddSecondName("C:\\Temp\\a.exe", "C:\\Temp\\b.exe");
     },
     {Line("C:\\Temp\\a.exe", "removed."), Line("C:\\Temp\\b.exe", "removed."),
      Summary("2 files in 2 folders examined, 1 executable digested")},
     2,
     {},
     {"C:\\Temp\\a.exe", "C:\\Temp\\b.exe"}},
    // A file written again at a removed one's path may be given its number
    // (FAT by the folder entry's position, ReFS, Wine on ext4): it is there,
    // so it is acted on and gets its line, whatever its number.
    {"a threat dropped again with the removed one's number is removed again", "/full /quiet",
     [](FakeServices& os) {
       const std::uint32_t number = os.AddFile(kIexplorer, FixtureThreat(1)).id;
       os.BeforeNextCall(platform::Call::GetLogicalDriveStrings,
                         [&os, number] { os.AddFile(kIexplorer, FixtureThreat(2)).id = number; });
     },
     {Line(kIexplorer, "removed."), Line(kIexplorer, "removed."),
      Summary("1 file in 2 folders examined, 1 executable digested")},
     2,
     {},
     {kIexplorer}},
    {"detect-only: one file with one number is listed once", "/full /quiet /detect",
     [](FakeServices& os) { os.AddFile(kIexplorer, FixtureThreat(1)); },
     {Line(kIexplorer, "found."), Summary("1 file in 2 folders examined, 1 executable digested")},
     2,
     {kIexplorer},
     {}},
    {"detect-only: a threat dropped again with the number of the one found is listed once", "/full /quiet /detect",
     [](FakeServices& os) {
       const std::uint32_t number = os.AddFile(kIexplorer, FixtureThreat(1)).id;
       os.BeforeNextCall(platform::Call::GetLogicalDriveStrings, [&os, number] {
         os.fs.EraseFileAt(os.fs.KeyOf(kIexplorer));
         os.AddFile(kIexplorer, FixtureThreat(2)).id = number;
       });
     },
     {Line(kIexplorer, "found."), Summary("1 file in 2 folders examined, 1 executable digested")},
     2,
     {kIexplorer},
     {}},
    // Only the open's own "not found" says an entry went with its match: a
    // file with a removed one's number that cannot be opened is still there.
    {"a file dropped again with the removed one's number, held locked, could not be read", "/full /quiet",
     [](FakeServices& os) {
       const std::uint32_t number = os.AddFile(kIexplorer, FixtureThreat(1)).id;
       os.BeforeNextCall(platform::Call::GetLogicalDriveStrings, [&os, number] {
         platform::FakeFile& again = os.AddFile(kIexplorer, FixtureThreat(2));
         again.id = number;
         again.lockedByOther = true;
       });
     },
     {Line(kIexplorer, "removed."),
      Summary("1 file in 2 folders examined, 0 executables digested; 1 file could not be read")},
     2,
     {kIexplorer},
     {}},
    // NTFS updates a folder entry's size lazily (a hard link's other names):
    // a file listed as empty is read by what its handle says.
    {"a threat listed with a size of 0 is removed, a file empty through its handle passed over", "/full",
     [](FakeServices& os) {
       os.AddFile("C:\\Temp\\linked.exe", FixtureThreat(1)).listedSize = 0;
       os.AddFile("C:\\Temp\\empty.exe", "");
     },
     {Line("C:\\Temp\\linked.exe", "removed."),
      Summary("2 files in 2 folders examined, 1 executable digested; 1 empty file passed over")},
     2,
     {"C:\\Temp\\empty.exe"},
     {"C:\\Temp\\linked.exe"}},
    {"a threat's bytes after other first bytes are not digested", "/full",
     [](FakeServices& os) {
       os.AddFile("C:\\Temp\\tail.dat", "ZM" + FixtureThreat(1).substr(2));
       os.AddFile("C:\\Temp\\short.exe", "M");
     },
     {Summary("2 files in 2 folders examined, 0 executables digested"), NotFoundLine()},
     0,
     {"C:\\Temp\\tail.dat"},
     {}},
    {"a stale size in the folder's entry: the open file's own is digested", "/full",
     [](FakeServices& os) {
       platform::FakeFile& shorter = os.AddFile("C:\\Temp\\shorter.exe", FixtureThreat(1));
       shorter.listedSize = shorter.contents.size() - 1;  // a prefix would not match
       platform::FakeFile& longer = os.AddFile("C:\\Temp\\longer.exe", FixtureThreat(2));
       longer.listedSize = longer.contents.size() + 4096;  // past the end: no mapping
       os.AddFile("C:\\Temp\\beyond.exe", FixtureThreat(3)).listedSize = 0x100000007ull;
     },
     {Line("C:\\Temp\\beyond.exe", "removed."), Line("C:\\Temp\\longer.exe", "removed."),
      Line("C:\\Temp\\shorter.exe", "removed."),
      Summary("3 files in 2 folders examined, 3 executables digested")},
     2,
     {},
     {"C:\\Temp\\shorter.exe", "C:\\Temp\\longer.exe", "C:\\Temp\\beyond.exe"}},
    {"what was passed over is named", "/full /quiet",
     [](FakeServices& os) {
       os.AddFile("C:\\Cloud\\placeholder.exe", FixtureThreat(1)).attributes =
           platform::kAttributeRecallOnDataAccess;
       os.AddFile("C:\\Cloud\\empty.exe", "");
       os.AddFile("C:\\Cloud\\locked.exe", FixtureThreat(2)).lockedByOther = true;
       os.AddFile("C:\\Names\\{U+4E2D}{U+6587}.exe", FixtureThreat(3));
       os.AddFile("C:\\Names\\{U+03A9}{U+03BC}{U+03AD}{U+03B3}.exe", FixtureThreat(4)).shortName =
           "____~KN2.EXE";
       os.fs.AddFolderLink("C:\\Names\\Loop", "C:\\Names", false);
     },
     // Names outside the code page are opened, and deleted, by the names
     // listed, and named with the code point of each character it lacks.
     {Line("C:\\Names\\<U+03A9><U+03BC><U+03AD><U+03B3>.exe", "removed."),
      Line("C:\\Names\\<U+4E2D><U+6587>.exe", "removed."),
      Summary("5 files in 3 folders examined, 2 executables digested; 1 file could not be read, "
              "1 file was not opened because it is offline, "
              "1 empty file passed over, 1 folder already on its path not entered again")},
     2,
     {"C:\\Cloud\\placeholder.exe", "C:\\Cloud\\locked.exe"},
     {"C:\\Names\\{U+4E2D}{U+6587}.exe", "C:\\Names\\{U+03A9}{U+03BC}{U+03AD}{U+03B3}.exe"}},
    // Names the ANSI form gives alike ('?' for what the code page lacks) are
    // two files, and print as two; so do names spelled like the escape, and
    // names that differ in a control character.
    {"two names the ANSI form gives alike, found", "/full /detect",
     [](FakeServices& os) {
       os.fs.AddDrive('D', platform::kDriveFixed, 0xD15C);
       os.AddFile("D:\\x\\{U+0416}.exe", FixtureThreat(1));
       os.AddFile("D:\\x\\{U+0414}.exe", FixtureThreat(2));
     },
     {Line("D:\\x\\<U+0414>.exe", "found."), Line("D:\\x\\<U+0416>.exe", "found."),
      Summary("2 files in 3 folders examined, 2 executables digested")},
     2,
     {"D:\\x\\{U+0416}.exe", "D:\\x\\{U+0414}.exe"},
     {}},
    {"two names the ANSI form gives alike, removed", "/full /quiet",
     [](FakeServices& os) {
       os.fs.AddDrive('D', platform::kDriveFixed, 0xD15C);
       os.AddFile("D:\\x\\{U+0416}.exe", FixtureThreat(1));
       os.AddFile("D:\\x\\{U+0414}.exe", "MZ harmless");
     },
     {Line("D:\\x\\<U+0416>.exe", "removed."), Summary("2 files in 3 folders examined, 2 executables digested")},
     2,
     {"D:\\x\\{U+0414}.exe"},
     {"D:\\x\\{U+0416}.exe"}},
    {"names spelled like the escape, and control characters", "/full /detect /quiet",
     [](FakeServices& os) {
       os.fs.AddDrive('D', platform::kDriveFixed, 0xD15C);
       os.AddFile("D:\\x\\U+0416.exe", FixtureThreat(1));
       os.AddFile("D:\\x\\<U+0416>.exe", FixtureThreat(2));
       os.AddFile("D:\\x\\{U+0416}.exe", FixtureThreat(3));
       os.AddFile("D:\\x\\a\tb.exe", FixtureThreat(4));
       os.AddFile("D:\\x\\a\x01" "b.exe", FixtureThreat(5));
     },
     {Line("D:\\x\\<U+003C>U+0416>.exe", "found."), Line("D:\\x\\a<U+0001>b.exe", "found."),
      Line("D:\\x\\a<U+0009>b.exe", "found."), Line("D:\\x\\U+0416.exe", "found."),
      Line("D:\\x\\<U+0416>.exe", "found."),
      Summary("5 files in 3 folders examined, 5 executables digested")},
     2,
     {},
     {}},
    // Names that Win32 would rewrite: each is the file of its own name.
    {"a threat beside its trailing-dot look-alike", "/full /quiet",
     [](FakeServices& os) {
       os.AddFile("C:\\Temp\\run.exe", "MZ harmless");
       os.AddFile("C:\\Temp\\run.exe.", FixtureThreat(1));
       os.AddFile("C:\\Temp\\svc.exe ", FixtureThreat(2));
     },
     {Line("C:\\Temp\\run.exe.", "removed."), Line("C:\\Temp\\svc.exe ", "removed."),
      Summary("3 files in 2 folders examined, 3 executables digested")},
     2,
     {"C:\\Temp\\run.exe"},
     {"C:\\Temp\\run.exe.", "C:\\Temp\\svc.exe "}},
    {"threats named after devices", "/full /quiet",
     [](FakeServices& os) {
       os.AddFile("D:\\x\\aux.exe", FixtureThreat(1));
       os.AddFile("D:\\x\\CON", FixtureThreat(2));
       os.AddFile("D:\\x\\nul.exe", "MZ harmless");
       os.fs.AddDrive('D', platform::kDriveFixed, 0xD15C);
     },
     {Line("D:\\x\\aux.exe", "removed."), Line("D:\\x\\CON", "removed."),
      Summary("3 files in 3 folders examined, 3 executables digested")},
     2,
     {"D:\\x\\nul.exe"},
     {"D:\\x\\aux.exe", "D:\\x\\CON"}},
    {"a deduplicated copy is read through its file system's filter", "/full /quiet",
     [](FakeServices& os) {
       platform::FakeFile& dedup = os.AddFile("C:\\Data\\dedup.exe", FixtureThreat(1));
       dedup.attributes = platform::kAttributeReparsePoint;
       dedup.reparseTag = 0x80000013;  // IO_REPARSE_TAG_DEDUP: no name surrogate
     },
     {Line("C:\\Data\\dedup.exe", "removed."), Summary("1 file in 2 folders examined, 1 executable digested")},
     2,
     {},
     {"C:\\Data\\dedup.exe"}},
    {"a folder box. beside box", "/full /quiet",
     [](FakeServices& os) {
       os.AddFile("C:\\box\\setup.exe", "MZ harmless");
       os.AddFile("C:\\box.\\setup.exe", FixtureThreat(1));
     },
     {Line("C:\\box.\\setup.exe", "removed."), Summary("2 files in 3 folders examined, 2 executables digested")},
     2,
     {"C:\\box\\setup.exe"},
     {"C:\\box.\\setup.exe"}},
    // A 32-bit program on 64-bit Windows: the known locations keep their
    // WOW64 meaning (SysWOW64), the walk sees the real System32 and
    // SysWOW64 once each, and names each file by its true path.
    {"64-bit Windows: copies in the real System32 and in SysWOW64", "/full /quiet",
     [](FakeServices& os) {
       os.SetWow64();
       os.AddFile("C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE", FixtureThreat(1));
       os.AddFile("C:\\WINDOWS\\SYSWOW64\\KAZAA.EXE", FixtureThreat(2));
       os.AddFile("C:\\WINDOWS\\SYSWOW64\\wbem\\wmi.exe", FixtureThreat(3));
     },
     {Line("C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE", "removed."),
      Line("C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE", "removed."),
      Line("C:\\WINDOWS\\SYSWOW64\\wbem\\wmi.exe", "removed."),
      Summary("2 files in 5 folders examined, 2 executables digested")},
     2,
     {},
     {"C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE", "C:\\WINDOWS\\SYSWOW64\\KAZAA.EXE",
      "C:\\WINDOWS\\SYSWOW64\\wbem\\wmi.exe"}},
    // Deleted through its folder's handle as any other match: read-only
    // cleared through that handle, every other name with its own line.
    {"a hard-linked copy only the walk meets: each name goes with its line", "/full /quiet",
     [](FakeServices& os) {
       os.AddFile("C:\\Temp\\a.exe", FixtureThreat(1));
       os.AddSecondName("C:\\Temp\\a.exe", "C:\\Other\\b.exe");
     },
     {Line("C:\\Other\\b.exe", "removed."), Line("C:\\Temp\\a.exe", "removed."),
      Summary("1 file in 3 folders examined, 1 executable digested")},
     2,
     {},
     {"C:\\Temp\\a.exe", "C:\\Other\\b.exe"}},
    {"a hard-linked copy whose printed path reaches its look-alike: its names are not listed by it",
     "/full /quiet",
     [](FakeServices& os) {
       os.AddFile("C:\\Temp\\run.exe", "MZ harmless");
       os.AddFile("C:\\Temp\\run.exe.", FixtureThreat(1));
       os.AddSecondName("C:\\Temp\\run.exe.", "C:\\Temp\\z.exe");
     },
     // Met by z.exe, the name run.exe. still reaches the harmless file by path.
     {Line("C:\\Temp\\run.exe.", "NOT removed."), Line("C:\\Temp\\z.exe", "removed."),
      Line("C:\\Temp\\run.exe.", "NOT removed."), Summary("3 files in 2 folders examined, 3 executables digested")},
     3,
     {"C:\\Temp\\run.exe"},
     {"C:\\Temp\\z.exe"}},
    {"an executable whose index cannot be read once opened is not digested", "/full /quiet",
     [](FakeServices& os) {
       os.AddFile("C:\\Temp\\unsure.exe", FixtureThreat(1));
       // Its own relative open follows C:\Temp's; the next index read is its own.
       os.BeforeNextCall(platform::Call::OpenRelative, [&os] {
         os.BeforeNextCall(platform::Call::OpenRelative, [&os] {
           os.BeforeNextCall(platform::Call::GetFileIndex, [&os] { os.FailNthCall(os.callNames().size() + 1); });
         });
       });
     },
     {Summary("1 file in 2 folders examined, 0 executables digested; 1 file could not be read"), NotFoundLine()},
     0,
     {"C:\\Temp\\unsure.exe"},
     {}},
    {"an executable replaced between its listing and its open is not digested", "/full /quiet",
     [](FakeServices& os) {
       os.AddFile("C:\\Temp\\swap.exe", "MZ harmless");
       // The second relative open, after C:\Temp's: swap.exe's.
       os.BeforeNextCall(platform::Call::OpenRelative, [&os] {
         os.BeforeNextCall(platform::Call::OpenRelative, [&os] {
           os.MoveFile("C:\\Temp\\swap.exe", "C:\\Temp\\old.exe");
           os.AddFile("C:\\Temp\\swap.exe", FixtureThreat(1));
         });
       });
     },
     {Summary("1 file in 2 folders examined, 0 executables digested; "
              "1 file replaced since it was listed and not digested"),
      NotFoundLine()},
     0,
     {"C:\\Temp\\swap.exe"},
     {}},
};

class FullScanTest : public sweep_test::SweepTest {};

TEST_F(FullScanTest, TreesGiveTheirLinesSummaryAndExitCode) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    os = FakeServices();
    os.InstallTypicalSystem();
    c.plant(os);
    os.SetArguments(c.arguments);
    const int exitCode = removal::RunProgram(os);
    const bool quiet = std::string(c.arguments).find("/quiet") != std::string::npos;
    std::string expected = kBanner;
    for (const std::string& line : c.lines) expected += line;
    EXPECT_EQ(quiet ? os.outputWritten : os.boxes.at(0).text, expected);
    EXPECT_EQ(exitCode, c.exitCode);
    for (const std::string& path : c.left) EXPECT_TRUE(os.HasFile(path)) << path;
    for (const std::string& path : c.gone) EXPECT_FALSE(os.HasFile(path)) << path;
    test_support::ExpectAllReleased(os);
  }
}

// A read-only match the walk meets: cleared through the handle it was opened
// by relative to its folder, and set again when the deletion is refused.
TEST_F(FullScanTest, ReadOnlyMatchIsClearedThroughItsHandleAndSetAgainWhenRefused) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "deleted");
    os = FakeServices();
    os.InstallTypicalSystem();
    os.AddFile("C:\\Temp\\ro.exe", FixtureThreat(1)).readOnly = true;
    if (refused) {
      os.FailEveryCall(platform::Call::SetPosixDeleteDisposition);
      os.FailEveryCall(platform::Call::SetDeleteDisposition);
    }
    os.SetArguments("/full /quiet");
    EXPECT_EQ(removal::RunProgram(os), refused ? 3 : 2);
    EXPECT_EQ(os.outputWritten, kBanner + Line("C:\\Temp\\ro.exe", refused ? "NOT removed." : "removed.") +
                                    Summary("1 file in 2 folders examined, 1 executable digested"));
    EXPECT_TRUE(Logged(os, "OpenRelative ro.exe"));
    EXPECT_FALSE(Logged(os, "OpenFileForDeletion C:\\Temp\\ro.exe"));
    EXPECT_EQ(std::count_if(os.log.begin(), os.log.end(),
                            [](const std::string& l) { return l.rfind("SetFileAttributesThroughHandle", 0) == 0; }),
              refused ? 2 : 1);
    EXPECT_EQ(os.HasFile("C:\\Temp\\ro.exe"), refused);
    if (refused) EXPECT_TRUE(os.FindFile("C:\\Temp\\ro.exe")->readOnly);
    test_support::ExpectAllReleased(os);
  }
}

TEST_F(FullScanTest, NeverOpensOfflineFilesNorDigestsOtherThanExecutables) {
  os.AddFile("C:\\Cloud\\a.exe", "MZ").attributes = platform::kAttributeOffline;
  os.AddFile("C:\\Cloud\\b.exe", "MZ").attributes = platform::kAttributeRecallOnOpen;
  os.AddFile("C:\\Docs\\big.doc", std::string(5000, 'd'));
  os.AddFile("C:\\Docs\\run.exe", "MZ program");
  // One of the two bytes right is not enough.
  os.AddFile("C:\\Docs\\almost.exe", "MQ almost");
  os.AddFile("C:\\Docs\\nearly.exe", "NZ nearly");
  os.SetArguments("/full /quiet");
  removal::RunProgram(os);
  EXPECT_FALSE(Logged(os, "OpenFileForReading C:\\Cloud\\a.exe"));
  EXPECT_FALSE(Logged(os, "OpenFileForReading C:\\Cloud\\b.exe"));
  // Listed, on the NT family through the handle its index was read through,
  // opened relative to its parent's.
  EXPECT_TRUE(Logged(os, "OpenRelative Cloud"));
  EXPECT_EQ(std::count_if(os.log.begin(), os.log.end(),
                          [](const std::string& l) { return l.rfind("FindFirstFile", 0) == 0; }),
            0);
  EXPECT_TRUE(Logged(os, "OpenRelative big.doc"));
  // One mapping in the whole run: run.exe's. The others are read to their second byte.
  EXPECT_TRUE(Logged(os, "OpenRelative almost.exe"));
  EXPECT_TRUE(Logged(os, "OpenRelative nearly.exe"));
  EXPECT_EQ(std::count(os.log.begin(), os.log.end(), "CreateFileMapping 10"), 1);
  EXPECT_EQ(std::count_if(os.log.begin(), os.log.end(),
                          [](const std::string& l) { return l.rfind("CreateFileMapping", 0) == 0; }),
            1);
  // Identities are taken for matches only; of a folder, only its index is
  // read, and of a file only an executable's (to tell it is the one listed).
  EXPECT_EQ(std::count(os.log.begin(), os.log.end(), "GetFileIdentity"), 0);
  EXPECT_EQ(std::count(os.log.begin(), os.log.end(), "GetFileIndex"), 1 + 2 + 1);  // C:, 2 folders, run.exe
}

// The size the open file reports is mapped whole, from 4 GiB on too (the
// fake holds only their first bytes, so no digest of them completes here).
TEST_F(FullScanTest, FilesOf4GiBAndJustOverAreMappedWhole) {
  os.AddFile("C:\\Disks\\four.vhd", "MZ").fullSize = 0x100000000ull;
  os.AddFile("C:\\Disks\\over.vhd", "MZ").fullSize = 0x100000001ull;
  os.SetArguments("/full /quiet");
  removal::RunProgram(os);
  EXPECT_TRUE(Logged(os, "CreateFileMapping 4294967296"));
  EXPECT_TRUE(Logged(os, "CreateFileMapping 4294967297"));
  test_support::ExpectAllReleased(os);
}

TEST_F(FullScanTest, WithoutFullNoDriveIsWalked) {
  os.AddFile("C:\\Temp\\copy.exe", FixtureThreat(1));
  for (const char* arguments : {"", "/quiet", "/detect", "/quiet /detect"}) {
    FakeServices run;
    run.InstallTypicalSystem();
    run.AddFile("C:\\Temp\\copy.exe", FixtureThreat(1));
    run.SetArguments(arguments);
    removal::RunProgram(run);
    for (const std::string& line : run.log) {
      for (const char* walking : {"GetLogicalDriveStrings", "FindFirstFile", "ReadFile", "OpenFolder", "ReadFolderEntries", "OpenRelative"}) {
        EXPECT_NE(line.rfind(walking, 0), 0u) << arguments << ": " << line;
      }
    }
    EXPECT_TRUE(run.HasFile("C:\\Temp\\copy.exe"));
  }
}

TEST(FullScanSummaryTest, NamesEveryCountThatIsNotZero) {
  walk::Counts walked;
  walked.files = 182406;
  walked.folders = 21530;
  walked.unreachableFiles = 2;
  walked.offlineFiles = 3;
  walked.linkedFiles = 1;
  walked.linkedFolders = 12;
  walked.repeatedFolders = 2;
  walked.unreachableFolders = 1;
  walked.unlistedFolders = 4;
  walked.tooDeepFolders = 1;
  walked.unreadDrives = 1;
  walked.drivesUnlisted = true;
  removal::ScanCounts checked;
  checked.digested = 6412;
  checked.unreadable = 14;
  checked.otherVolume = 1;
  checked.empty = 1000;
  EXPECT_EQ(removal::FullScanSummary(walked, checked),
            "Full scan: 182,406 files in 21,530 folders examined, 6,412 executables digested; "
            "14 files could not be read, 2 files could not be reached, 3 files were not opened "
            "because they are offline, 1,000 empty files passed over, 1 file link not followed, "
            "12 linked folders not entered, 2 folders already on their path not entered again, "
            "1 folder could not be reached, 4 folders could not be listed, 1 folder nested too "
            "deep not entered, 1 drive could not "
            "be read, the drives could not be listed, 1 match on another volume (behind a "
            "link) left alone.\r\n");
  EXPECT_EQ(removal::FullScanSummary(walk::Counts{}, removal::ScanCounts{}),
            "Full scan: 0 files in 0 folders examined, 0 executables digested.\r\n");
}

}  // namespace
