// The /log file: the block each kind of run appends, a log that cannot be
// opened or written (the removal goes on, the Report's last line says why),
// standard output and the log written line by line as the run goes, and the
// window station that decides between the box and standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fake/fake_services.h"
#include "removal/removal_run.h"
#include "sweep_fixture.h"

namespace {

using sweep_test::kBanner;

using platform::Call;
using platform::FakeServices;
using sweep_test::FixtureThreat;
using sweep_test::Line;
using sweep_test::NotFoundLine;

const char kLog[] = "C:\\Logs\\sweep.log";
const char kIexplorer[] = "C:\\WINDOWS\\IEXPLORER.EXE";
const char kEvil[] = "C:\\Temp\\evil.exe";
const std::string kEarlier = "an earlier run's block\r\n";
const std::string kStartTime = "2026-12-24T06:52:50Z";
const std::string kEndTime = "2026-12-24T07:00:01Z";
const std::string kFailure =
    "SmartKiller Sweep stopped because of an unexpected error. Nothing more was done.\r\n";

std::string StartLine(const std::string& arguments) {
  return kStartTime + " PC01 SmartKiller Sweep " SWEEP_VERSION " started, arguments: " + arguments +
         "\r\n";
}

std::string EndLine(int exitCode) {
  return kEndTime + " exit code " + std::to_string(exitCode) + "\r\n";
}

// The first GetSystemTime gives the start time, every later one the end time.
void ClockAdvancesAfterTheStart(FakeServices& os) {
  os.BeforeNextCall(Call::GetSystemTime, [&os] {
    os.BeforeNextCall(Call::GetSystemTime, [&os] { os.systemTime = {2026, 12, 24, 7, 0, 1}; });
  });
}

// The call number of the first call of a kind in a run like the one arrange makes.
std::size_t FirstCall(const std::function<void(FakeServices&)>& arrange, const char* kind) {
  FakeServices probe;
  arrange(probe);
  removal::RunProgram(probe);
  for (std::size_t i = 0; i < probe.log.size(); ++i) {
    if (probe.log[i].rfind(kind, 0) == 0) return i + 1;
  }
  return 0;
}

void PlantMatch(FakeServices& os, const std::string& arguments) {
  os.InstallTypicalSystem();
  os.fs.AddFolder("C:\\Logs");  // the log's folder: a log is created only in one that is there
  os.AddFile(kIexplorer, FixtureThreat(1));
  os.SetArguments(arguments);
}

// --- The block of each kind of run --------------------------------------------

struct BlockCase {
  const char* name;
  const char* arguments;
  std::function<void(FakeServices&)> arrange;
  int exitCode;
  std::string report;  // what the run shows, as the log holds it
};

TEST(RunLogTest, EachKindOfRunAppendsItsBlockAfterWhatTheLogHeld) {
  const std::string usageStart = kBanner + "Usage: smartkiller-sweep.exe";
  const BlockCase cases[] = {
      {"clean", "/log C:\\Logs\\sweep.log", [](FakeServices&) {}, 0, kBanner + NotFoundLine()},
      {"removed", "/quiet /log C:\\Logs\\sweep.log",
       [](FakeServices& os) { os.AddFile(kIexplorer, FixtureThreat(1)); }, 2,
       kBanner + Line(kIexplorer, "removed.")},
      {"terminated and removed", "/LOG:C:\\Logs\\sweep.log",
       [](FakeServices& os) {
         os.AddFile(kEvil, FixtureThreat(2));
         os.AddProcess(44, kEvil);
       },
       2, kBanner + Line(kEvil, "terminated.") + Line(kEvil, "removed.")},
      {"NOT removed", "/q /log \"C:\\Logs\\sweep.log\"",
       [](FakeServices& os) { os.AddFile(kIexplorer, FixtureThreat(1)).heldWithoutDeleteSharing = true; }, 3,
       kBanner + Line(kIexplorer, "NOT removed.")},
      {"detect", "/detect /log C:\\Logs\\sweep.log",
       [](FakeServices& os) { os.AddFile(kIexplorer, FixtureThreat(1)); }, 2,
       kBanner + Line(kIexplorer, "found.")},
      {"usage", "/? /log C:\\Logs\\sweep.log", [](FakeServices&) {}, 0, ""},
      {"bad argument", "/log C:\\Logs\\sweep.log /silent", [](FakeServices&) {}, 87, ""},
      {"second log", "/log C:\\Logs\\sweep.log /log:C:\\Logs\\other.log",
       [](FakeServices&) {}, 87, ""},
      {"unexpected failure", "/log C:\\Logs\\sweep.log",
       [](FakeServices& os) { os.AddFile(kIexplorer, FixtureThreat(1)); }, 1, ""},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto arrange = [&](FakeServices& os) {
      os.InstallTypicalSystem();
      os.fs.AddFolder("C:\\Logs");
  os.fs.AddFolder("C:\\Logs");  // the log's folder: a log is created only in one that is there
      os.SetArguments(c.arguments);
      c.arrange(os);
      os.AddFile(kLog, kEarlier);
    };
    FakeServices os;
    arrange(os);
    if (c.exitCode == 1) os.ThrowOnNthCall(FirstCall(arrange, "OpenFileForReading"));
    ClockAdvancesAfterTheStart(os);

    EXPECT_EQ(removal::RunProgram(os), c.exitCode);

    const bool quiet = std::string(c.arguments).find("/q") != std::string::npos;
    const std::string shown = quiet ? os.outputWritten : os.boxes.at(0).text;
    std::string report = c.report;
    if (c.exitCode == 1) {
      // The banner was logged as it was appended; the failure came later.
      report = kBanner + kFailure;
      EXPECT_EQ(shown + "\r\n", kFailure);
    } else if (c.report.empty()) {
      report = shown;
      EXPECT_EQ(shown.rfind(c.exitCode == 87 ? kBanner : usageStart, 0), 0u) << shown;
      // The argument not understood is the last one in these rows.
      const std::string last = std::strrchr(c.arguments, ' ') + 1;
      EXPECT_EQ(shown.find("Argument not understood: \"" + last + "\"") != std::string::npos,
                c.exitCode == 87)
          << shown;
    } else {
      EXPECT_EQ(shown, report);
    }
    // The arguments as the program read them: the quotes went.
    std::string arguments = c.arguments;
    arguments.erase(std::remove(arguments.begin(), arguments.end(), '"'), arguments.end());
    EXPECT_EQ(os.FindFile(kLog)->contents,
              kEarlier + StartLine(arguments) + report + EndLine(c.exitCode));
    EXPECT_FALSE(os.HasFile("C:\\Logs\\other.log"));
    EXPECT_EQ(os.liveHandles(), 0u);
    EXPECT_TRUE(os.handleErrors().empty());
  }
}

TEST(RunLogTest, TheStartLineNamesTheArgumentsAsReadAndNoControlCharacter) {
  FakeServices os;
  PlantMatch(os, "/log \"C:\\My Logs\\sweep.log\" /q \"a\r\nb\"");
  os.fs.AddFolder("C:\\My Logs");
  os.computerName = "WS-0042";
  EXPECT_EQ(removal::RunProgram(os), 87);
  const std::string log = os.FindFile("C:\\My Logs\\sweep.log")->contents;
  EXPECT_EQ(log.substr(0, log.find("\r\n") + 2),
            kStartTime + " WS-0042 SmartKiller Sweep " SWEEP_VERSION
                         " started, arguments: /log \"C:\\My Logs\\sweep.log\" /q a??b\r\n");
}

// --- A log that cannot be written -------------------------------------------

struct LogFault {
  const char* name;
  std::function<void(FakeServices&)> arrange;
  std::string why;  // the end of the Report's last line
};

std::string CouldNotBeWritten(const std::string& why) {
  return std::string("The log \"") + kLog + "\" could not be written: " + why + ".\r\n";
}

TEST(RunLogTest, ALogThatCannotBeWrittenNeverStopsTheRemovalAndTheReportSaysWhy) {
  const LogFault faults[] = {
      {"held by another program", [](FakeServices& os) { os.AddFile(kLog, "").lockedByOther = true; },
       "Windows error 32"},
      // On the NT family the log is opened relative to its folder's handle.
      {"cannot be opened", [](FakeServices& os) { os.FailEveryCall(Call::OpenRelative); },
       "Windows error 1117"},
      {"cannot be created",
       [](FakeServices& os) {
         os.BeforeNextCall(Call::ToWideName, [&os] { os.FailNthCall(os.callCount() + 2); });  // its open
       },
       "Windows error 1117"},
      {"its folder cannot be opened", [](FakeServices& os) { os.FailEveryCall(Call::OpenFolder); },
       "Windows error 1117"},
      {"a folder", [](FakeServices& os) { os.AddFolder(kLog); }, "Windows error 5"},
      {"a symbolic link or junction",
       [](FakeServices& os) { os.AddFile(kLog, "").attributes |= platform::kAttributeReparsePoint; },
       "it is a symbolic link or junction, refused"},
      {"a link that is no reparse point",
       [](FakeServices& os) {
         os.AddFile("C:\\WINDOWS\\win.ini", "[windows]\r\n");
         os.AddFile(kLog, "").linkTo = "C:\\WINDOWS\\win.ini";
       },
       "it leads to C:\\WINDOWS\\WIN.INI, refused"},
      {"a file with a second name", [](FakeServices& os) { os.AddFile(kLog, "").numberOfLinks = 2; },
       "it has more than one name (a hard link), refused"},
      {"not on a disk", [](FakeServices& os) { os.FailEveryCall(Call::GetFileType); },
       "it is not a file on a disk"},
      {"the end cannot be found",
       [](FakeServices& os) { os.FailEveryCall(Call::SetFilePointerToEnd); }, "Windows error 1117"},
      {"every write fails",
       [](FakeServices& os) {
         os.BeforeNextCall(Call::SetFilePointerToEnd, [&os] { os.FailNthCall(os.callCount() + 2); });
       },
       "Windows error 1117"},
      // Room for the start line and part of the banner: a short write, then a full disk.
      {"a short write, then a full disk", [](FakeServices& os) { os.AddFile(kLog, "").room = 150; },
       "Windows error 112"},
  };
  for (const char* arguments : {"/log C:\\Logs\\sweep.log", "/quiet /log C:\\Logs\\sweep.log"}) {
    for (const LogFault& fault : faults) {
      SCOPED_TRACE(std::string(fault.name) + ", " + arguments);
      FakeServices os;
      PlantMatch(os, arguments);
      fault.arrange(os);
      const std::string before = os.HasFile("C:\\WINDOWS\\win.ini")
                                     ? os.FindFile("C:\\WINDOWS\\win.ini")->contents
                                     : std::string();

      EXPECT_EQ(removal::RunProgram(os), 2);

      EXPECT_FALSE(os.HasFile(kIexplorer));
      const bool quiet = std::string(arguments).find("/quiet") != std::string::npos;
      const std::string shown = quiet ? os.outputWritten : os.boxes.at(0).text;
      EXPECT_EQ(shown, kBanner + Line(kIexplorer, "removed.") + CouldNotBeWritten(fault.why));
      if (!before.empty()) EXPECT_EQ(os.FindFile("C:\\WINDOWS\\win.ini")->contents, before);
      EXPECT_EQ(os.liveHandles(), 0u);
      EXPECT_TRUE(os.handleErrors().empty());
    }
  }
}

TEST(RunLogTest, AMissingLogIsCreatedAndAnEmptyOneIsWrittenFromItsStart) {
  for (bool present : {false, true}) {
    FakeServices os;
    PlantMatch(os, "/q /log C:\\Logs\\sweep.log");
    if (present) os.AddFile(kLog, "");
    EXPECT_EQ(removal::RunProgram(os), 2);
    ASSERT_TRUE(os.HasFile(kLog));
    EXPECT_EQ(os.FindFile(kLog)->contents,
              StartLine("/q /log C:\\Logs\\sweep.log") + kBanner + Line(kIexplorer, "removed.") +
                  kStartTime + " exit code 2\r\n");
    // Nothing but the block in the Report.
    EXPECT_EQ(os.outputWritten, kBanner + Line(kIexplorer, "removed."));
  }
}

// The log's folders are found by listing them through their handles: on NT
// 4.0 and 2000, which refuse the listing class with file ids, in the class
// without them, and a folder on the way is then entered without an id to
// compare its index with.
TEST(RunLogTest, TheLogIsReachedOnEveryNtVersionWhateverItsListingsCarry) {
  for (const platform::OsVersion version : {platform::OsVersion{platform::kPlatformWin32Nt, 4, 0},
                                            platform::OsVersion{platform::kPlatformWin32Nt, 5, 0},
                                            platform::OsVersion{platform::kPlatformWin32Nt, 5, 1}}) {
    for (bool present : {false, true}) {
      SCOPED_TRACE(std::to_string(version.majorVersion) + "." + std::to_string(version.minorVersion) +
                   (present ? " present" : " missing"));
      FakeServices os;
      os.version = version;
      PlantMatch(os, "/q /log C:\\Logs\\Deeper\\sweep.log");
      os.fs.AddFolder("C:\\Logs\\Deeper");
      if (present) os.AddFile("C:\\Logs\\Deeper\\sweep.log", kEarlier);
      EXPECT_EQ(removal::RunProgram(os), 2);
      ASSERT_TRUE(os.HasFile("C:\\Logs\\Deeper\\sweep.log"));
      EXPECT_EQ(os.FindFile("C:\\Logs\\Deeper\\sweep.log")->contents,
                (present ? kEarlier : "") + StartLine("/q /log C:\\Logs\\Deeper\\sweep.log") + kBanner +
                    Line(kIexplorer, "removed.") + kStartTime + " exit code 2\r\n");
    }
  }
}

// --- As it happens ------------------------------------------------------------

TEST(AsItHappensTest, EachLineReachesStandardOutputAndTheLogBeforeTheNextStep) {
  FakeServices os;
  os.InstallTypicalSystem();
  os.fs.AddFolder("C:\\Logs");  // the log's folder: a log is created only in one that is there
  os.AddFile(kEvil, FixtureThreat(2));
  os.AddProcess(44, kEvil);
  os.AddFile(kIexplorer, FixtureThreat(1));
  os.SetArguments("/quiet /log C:\\Logs\\sweep.log");
  std::string outputInPause;
  std::string logInPause;
  // The pause after a termination: a run stopped now has said so.
  os.BeforeNextCall(Call::Sleep, [&] {
    outputInPause = os.outputWritten;
    logInPause = os.FindFile(kLog)->contents;
  });

  EXPECT_EQ(removal::RunProgram(os), 2);

  const std::string terminatedLine = Line(kEvil, "terminated.");
  EXPECT_EQ(outputInPause, kBanner + terminatedLine);
  EXPECT_EQ(logInPause, StartLine("/quiet /log C:\\Logs\\sweep.log") + kBanner + terminatedLine);
  const std::vector<std::string> writes = {kBanner, terminatedLine, Line(kEvil, "removed."),
                                           Line(kIexplorer, "removed.")};
  EXPECT_EQ(os.outputWrites, writes);
}

TEST(AsItHappensTest, AfterAFailedWriteNothingMoreReachesStandardOutput) {
  FakeServices os;
  os.InstallTypicalSystem();
  os.fs.AddFolder("C:\\Logs");  // the log's folder: a log is created only in one that is there
  os.AddFile(kEvil, FixtureThreat(2));
  os.AddProcess(44, kEvil);
  os.SetArguments("/quiet");
  // The second line's write fails: the third must not follow, or the output
  // would misstate the Report.
  os.BeforeNextCall(Call::Sleep, [&os] {
    os.BeforeNextCall(Call::WriteFile, [&os] { os.FailNthCall(os.callCount() + 1); });
  });
  EXPECT_EQ(removal::RunProgram(os), 2);
  EXPECT_EQ(os.outputWritten, kBanner + Line(kEvil, "terminated."));
  EXPECT_FALSE(os.HasFile(kEvil));
}

// --- Where nobody can answer a box ----------------------------------------------

struct StationCase {
  const char* name;
  platform::OsVersion version;
  std::function<void(FakeServices&)> arrange;
  const char* arguments;
  bool boxShown;
  int exitCode;
};

TEST(WindowStationTest, AStationThatIsNotVisibleTakesTheQuietPath) {
  const platform::OsVersion nt{platform::kPlatformWin32Nt, 6};
  const platform::OsVersion windows98{platform::kPlatformWin32Windows, 4};
  const auto hidden = [](FakeServices& os) { os.windowStationFlags = 0; };
  const StationCase cases[] = {
      {"visible", nt, [](FakeServices&) {}, "", true, 0},
      {"visible among other flags", nt,
       [](FakeServices& os) { os.windowStationFlags = 0x81; }, "", true, 0},
      {"not visible", nt, hidden, "", false, 2},
      {"not visible, other flags", nt, [](FakeServices& os) { os.windowStationFlags = 0x80; }, "",
       false, 2},
      {"not visible, /detect", nt, hidden, "/detect", false, 2},
      {"not visible, usage", nt, hidden, "/?", false, 0},
      {"not visible, a mistyped switch", nt, hidden, "/S", false, 87},
      {"95/98/ME have no window stations", windows98, hidden, "", true, 0},
      {"the calls missing", nt,
       [](FakeServices& os) {
         os.windowStationFlags = 0;
         os.windowStationPresent = false;
       },
       "", true, 0},
      {"the station cannot be had", nt,
       [](FakeServices& os) {
         os.windowStationFlags = 0;
         os.FailEveryCall(Call::GetProcessWindowStation);
       },
       "", true, 0},
      {"its flags cannot be read", nt,
       [](FakeServices& os) {
         os.windowStationFlags = 0;
         os.FailEveryCall(Call::GetUserObjectInformation);
       },
       "", true, 0},
  };
  for (const StationCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServices os;
    os.version = c.version;
    PlantMatch(os, c.arguments);
    c.arrange(os);

    EXPECT_EQ(removal::RunProgram(os), c.exitCode);

    EXPECT_EQ(os.boxes.size(), c.boxShown ? 1u : 0u);
    EXPECT_EQ(os.outputWritten.empty(), c.boxShown) << os.outputWritten;
    const std::string shown = c.boxShown ? os.boxes.at(0).text : os.outputWritten;
    EXPECT_EQ(shown.rfind(kBanner, 0), 0u) << shown;
  }
}

TEST(WindowStationTest, WithQuietTheStationIsNotLookedAt) {
  FakeServices os;
  PlantMatch(os, "/quiet");
  EXPECT_EQ(removal::RunProgram(os), 2);
  for (const std::string& call : os.log) {
    EXPECT_EQ(call.find("WindowStation"), std::string::npos) << call;
    EXPECT_EQ(call.find("UserObject"), std::string::npos) << call;
  }
}

}  // namespace

// The log's folders are opened from the drive's root down, each through the
// one before: a folder on the way that is a link (a junction a user made to
// the system folder) or that changed between its listing and its open
// refuses the log before anything is created, and the removal goes on.
TEST(RunLogTest, ALogBehindAFolderLinkIsRefusedBeforeAnythingIsCreated) {
  struct Way {
    const char* name;
    const char* log;
    std::function<void(FakeServices&)> arrange;
    const char* why;
  } const ways[] = {
      {"its third folder is a junction", "C:\\Users\\Public\\sys\\evil.dll",
       [](FakeServices& os) { os.fs.AddFolderLink("C:\\Users\\Public\\sys", "C:\\WINDOWS\\SYSTEM32", true); },
       "a folder on its way is a symbolic link or junction, refused"},
      {"its folder is swapped for a junction after it was listed", "C:\\Users\\Public\\sys\\evil.dll",
       [](FakeServices& os) {
         os.fs.AddFolder("C:\\Users\\Public\\sys");
         // The third relative open: sys, after Users and Public.
         os.BeforeNextCall(Call::OpenRelative, [&os] {
           os.BeforeNextCall(Call::OpenRelative, [&os] {
             os.BeforeNextCall(Call::OpenRelative, [&os] {
               os.MoveFolder("C:\\Users\\Public\\sys", "C:\\Users\\Public\\old");
               os.fs.AddFolderLink("C:\\Users\\Public\\sys", "C:\\WINDOWS\\SYSTEM32", false);
             });
           });
         });
       },
       "a folder on its way changed while it was opened, refused"},
      // An empty folder made a junction in place keeps its file id: only
      // the attributes seen through its handle tell (2000 and later; the
      // fake is XP here).
      {"its folder is made a junction in place after it was listed", "C:\\Users\\Public\\sys\\evil.dll",
       [](FakeServices& os) {
         os.fs.AddFolder("C:\\Users\\Public\\sys");
         os.BeforeNextCall(Call::OpenRelative, [&os] {
           os.BeforeNextCall(Call::OpenRelative, [&os] {
             os.BeforeNextCall(Call::OpenRelative, [&os] {
               platform::FakeFolder* sys = os.fs.FindFolder("C:\\Users\\Public\\sys");
               sys->attributes |= platform::kAttributeReparsePoint;
               sys->reparseTag = platform::kReparseTagMountPoint;
             });
           });
         });
       },
       "a folder on its way is a symbolic link or junction, refused"},
      {"a folder on its way is missing", "C:\\Users\\Nobody\\sweep.log", [](FakeServices&) {},
       "Windows error 3"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    FakeServices os;
    PlantMatch(os, std::string("/quiet /log ") + way.log);
    os.fs.AddFolder("C:\\WINDOWS\\SYSTEM32");
    os.fs.AddFolder("C:\\Users\\Public");
    way.arrange(os);
    EXPECT_EQ(removal::RunProgram(os), 2);
    EXPECT_EQ(os.outputWritten, kBanner + Line(kIexplorer, "removed.") + "The log \"" + way.log +
                                    "\" could not be written: " + way.why + ".\r\n");
    EXPECT_FALSE(os.HasFile("C:\\WINDOWS\\SYSTEM32\\evil.dll"));
    EXPECT_FALSE(os.HasFile(way.log));
    EXPECT_EQ(std::count_if(os.log.begin(), os.log.end(),
                            [](const std::string& call) { return call.rfind("OpenFileForAppending", 0) == 0; }),
              0);
    EXPECT_EQ(os.liveHandles(), 0u);
    EXPECT_TRUE(os.handleErrors().empty());
  }
}

namespace {

// The first folder the log's chain opened ("" when none was), and whether
// the log was written where expected (key) with a whole block.
std::string FirstFolderOpened(const FakeServices& os) {
  for (const std::string& call : os.log) {
    if (call.rfind("OpenFolder ", 0) == 0) return call.substr(std::strlen("OpenFolder "));
  }
  return std::string();
}

bool HoldsOneBlock(FakeServices& os, const std::string& key, const std::string& before = std::string()) {
  const platform::FakeFile* file = os.fs.FileAtKey(key);
  if (file == nullptr || file->contents.compare(0, before.size(), before) != 0) return false;
  const std::string block = file->contents.substr(before.size());
  return block.rfind(kStartTime, 0) == 0 && block.find(Line(kIexplorer, "removed.")) != std::string::npos &&
         block.size() > 14 && block.compare(block.size() - 14, 14, " exit code 2\r\n") == 0;
}

}  // namespace

// A name with a "\\?\" or "\\.\" prefix is read as the system reads it: the
// path it names, its folders opened from that drive's root like any other's,
// "\\?\" names as written ("." and ".." no folders, a trailing dot kept),
// "\\.\" names made whole first. A prefix naming no drive or share (a
// device, a pipe, a volume by its GUID) is refused before anything is
// opened: a log is never created and then refused.
TEST(RunLogTest, APrefixedNameIsReadAsTheSystemReadsItNeverCreatedAndThenRefused) {
  const platform::OsVersion vista{platform::kPlatformWin32Nt, 6};
  const platform::OsVersion windows98{platform::kPlatformWin32Windows, 4};
  struct Prefixed {
    const char* name;
    platform::OsVersion version;
    const char* log;
    const char* writtenAt;  // the file that gets the block, its full upper-case path; nullptr when none does
    const char* root;       // the first folder opened, "" when none is
    const char* why;        // the refusal, nullptr when written
  } const cases[] = {
      {"\\\\?\\ and a drive", vista, "\\\\?\\C:\\Logs\\q.log", "C:\\LOGS\\Q.LOG", "C:\\", nullptr},
      {"\\\\.\\ and a drive", vista, "\\\\.\\C:\\Logs\\q.log", "C:\\LOGS\\Q.LOG", "C:\\", nullptr},
      {"the drive in lower case", vista, "\\\\?\\c:\\Logs\\q.log", "C:\\LOGS\\Q.LOG", "c:\\", nullptr},
      {"\\\\.\\ written with slashes", vista, "//./C:/Logs/q.log", "C:\\LOGS\\Q.LOG", "C:\\", nullptr},
      {"\\\\.\\ made whole", vista, "\\\\.\\C:\\Temp\\..\\Logs\\.\\q.log.", "C:\\LOGS\\Q.LOG", "C:\\", nullptr},
      {"\\\\?\\ keeps a trailing dot", vista, "\\\\?\\C:\\Logs\\q.log.", "C:\\LOGS\\Q.LOG.", "C:\\", nullptr},
      {"\\\\?\\ on Windows 2000", {platform::kPlatformWin32Nt, 5}, "\\\\?\\C:\\Logs\\q.log", "C:\\LOGS\\Q.LOG",
       "C:\\", nullptr},
      {"\\\\?\\ on Windows 98", windows98, "\\\\?\\C:\\Logs\\q.log", "C:\\LOGS\\Q.LOG", "", nullptr},
      {"\\\\?\\UNC\\ is a share", vista, "\\\\?\\UNC\\server\\share\\q.log", nullptr, "\\\\server\\share\\",
       "Windows error 3"},
      {"\\\\?\\ with ..", vista, "\\\\?\\C:\\Logs\\..\\q.log", nullptr, "", "Windows error 123"},
      {"\\\\?\\ with .", vista, "\\\\?\\C:\\Logs\\.\\q.log", nullptr, "", "Windows error 123"},
      {"\\\\?\\ with an empty name", vista, "\\\\?\\C:\\Logs\\\\q.log", nullptr, "", "Windows error 123"},
      {"\\\\.\\ climbing out of its drive", vista, "\\\\.\\C:\\..\\..\\q.log", nullptr, "",
       "its name is not on a drive or a share, refused"},
      {"a pipe", vista, "\\\\.\\pipe\\q.log", nullptr, "", "its name is not on a drive or a share, refused"},
      {"a volume by its GUID", vista, "\\\\?\\Volume{5b7c0a1e-0000-0000-0000-100000000000}\\q.log", nullptr, "",
       "its name is not on a drive or a share, refused"},
      {"a device on Windows 98", windows98, "\\\\.\\COM1", nullptr, "",
       "its name is not on a drive or a share, refused"},
  };
  for (const Prefixed& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServices os;
    PlantMatch(os, std::string("/quiet /log ") + c.log);
    os.version = c.version;
    os.fs.AddFolder("C:\\Temp");

    EXPECT_EQ(removal::RunProgram(os), 2);

    const std::string refused =
        c.why == nullptr ? "" : std::string("The log \"") + c.log + "\" could not be written: " + c.why + ".\r\n";
    EXPECT_EQ(os.outputWritten, kBanner + Line(kIexplorer, "removed.") + refused);
    EXPECT_EQ(FirstFolderOpened(os), c.root);
    if (c.writtenAt != nullptr) EXPECT_TRUE(HoldsOneBlock(os, os.fs.KeyOf(c.writtenAt)));
    for (const char* other : {"C:\\LOGS\\Q.LOG", "C:\\LOGS\\Q.LOG.", "C:\\Q.LOG"}) {
      if (c.writtenAt == nullptr || std::string(other) != c.writtenAt) {
        EXPECT_EQ(os.fs.FileAtKey(os.fs.KeyOf(other)), nullptr) << other;
      }
    }
    EXPECT_EQ(os.liveHandles(), 0u);
    EXPECT_TRUE(os.handleErrors().empty());
  }
}

TEST(RunLogTest, APrefixedNameAppendsToTheLogThatIsThere) {
  for (const char* log : {"\\\\?\\C:\\Logs\\sweep.log", "\\\\.\\C:\\Logs\\sweep.log"}) {
    SCOPED_TRACE(log);
    FakeServices os;
    PlantMatch(os, std::string("/quiet /log ") + log);
    os.AddFile(kLog, kEarlier);
    EXPECT_EQ(removal::RunProgram(os), 2);
    EXPECT_EQ(os.outputWritten, kBanner + Line(kIexplorer, "removed."));
    EXPECT_TRUE(HoldsOneBlock(os, os.fs.KeyOf("C:\\LOGS\\SWEEP.LOG"), kEarlier));
  }
}

// A case-sensitive folder may hold C:\logs and C:\LOGS, or q.log and Q.LOG:
// the log goes where its name is written exactly, and to a name that
// differs in case only when one entry alone matches it so.
TEST(RunLogTest, TheLogsChainTakesTheNameWrittenExactlyAmongCaseTwins) {
  struct Twins {
    const char* name;
    std::function<void(FakeServices&)> arrange;
    const char* log;
    const char* writtenAt;  // the exact path of the file that gets the block; nullptr when none does
    const char* why;        // the refusal, nullptr when written
  } const cases[] = {
      {"logs beside LOGS, listed first",
       [](FakeServices& os) {
         os.fs.AddFolder("C:\\LOGS");
         os.fs.AddCaseTwinFolder("C:\\logs");
       },
       "C:\\logs\\twin2.log", "C:\\logs\\twin2.log", nullptr},
      {"LOGS beside logs, listed first",
       [](FakeServices& os) {
         os.fs.AddFolder("C:\\logs");
         os.fs.AddCaseTwinFolder("C:\\LOGS");
       },
       "C:\\LOGS\\twin2.log", "C:\\LOGS\\twin2.log", nullptr},
      {"\\\\?\\ among the twins",
       [](FakeServices& os) {
         os.fs.AddFolder("C:\\LOGS");
         os.fs.AddCaseTwinFolder("C:\\logs");
       },
       "\\\\?\\C:\\logs\\twin2.log", "C:\\logs\\twin2.log", nullptr},
      {"neither spelled so",
       [](FakeServices& os) {
         os.fs.AddFolder("C:\\LOGS");
         os.fs.AddCaseTwinFolder("C:\\logs");
       },
       "C:\\Logs\\twin2.log", nullptr, "Windows error 3"},
      {"one folder in another case",
       [](FakeServices& os) { os.fs.AddFolder("C:\\LOGS"); }, "C:\\logs\\twin2.log", "C:\\LOGS\\twin2.log",
       nullptr},
      {"q.log beside Q.LOG",
       [](FakeServices& os) {
         os.fs.AddFolder("C:\\Logs");
         os.AddFile("C:\\Logs\\Q.LOG", kEarlier);
         os.fs.AddCaseTwinFile("C:\\Logs\\q.log", kEarlier);
       },
       "C:\\Logs\\q.log", "C:\\Logs\\q.log", nullptr},
      {"Q.LOG beside q.log",
       [](FakeServices& os) {
         os.fs.AddFolder("C:\\Logs");
         os.AddFile("C:\\Logs\\q.log", kEarlier);
         os.fs.AddCaseTwinFile("C:\\Logs\\Q.LOG", kEarlier);
       },
       "C:\\Logs\\Q.LOG", "C:\\Logs\\Q.LOG", nullptr},
      // Not listed so: created, which a name there in another case refuses.
      {"neither file spelled so",
       [](FakeServices& os) {
         os.fs.AddFolder("C:\\Logs");
         os.AddFile("C:\\Logs\\Q.LOG", kEarlier);
         os.fs.AddCaseTwinFile("C:\\Logs\\q.log", kEarlier);
       },
       "C:\\Logs\\Q.log", nullptr, "Windows error 80"},
  };
  for (const Twins& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServices os;
    PlantMatch(os, std::string("/quiet /log ") + c.log);
    c.arrange(os);

    EXPECT_EQ(removal::RunProgram(os), 2);

    const std::string refused =
        c.why == nullptr ? "" : std::string("The log \"") + c.log + "\" could not be written: " + c.why + ".\r\n";
    EXPECT_EQ(os.outputWritten, kBanner + Line(kIexplorer, "removed.") + refused);
    // Every other spelling holds what it held.
    for (const char* spelling : {"C:\\logs\\twin2.log", "C:\\LOGS\\twin2.log", "C:\\Logs\\q.log", "C:\\Logs\\Q.LOG"}) {
      const std::string key = os.fs.ExactKey(spelling);
      const bool here = c.writtenAt != nullptr && std::string(spelling) == c.writtenAt;
      const platform::FakeFile* file = key.empty() ? nullptr : os.fs.FileAtKey(key);
      if (here) {
        EXPECT_TRUE(HoldsOneBlock(os, key, std::string(spelling).find("q.log") != std::string::npos ||
                                                   std::string(spelling).find("Q.LOG") != std::string::npos
                                               ? kEarlier
                                               : std::string()))
            << spelling;
      } else if (file != nullptr) {
        EXPECT_EQ(file->contents, kEarlier) << spelling;
      }
    }
    EXPECT_EQ(os.liveHandles(), 0u);
    EXPECT_TRUE(os.handleErrors().empty());
  }
}
