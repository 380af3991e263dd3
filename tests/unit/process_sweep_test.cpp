/*
 * Runs the removal program against a fake Windows and checks what it does about running processes:
 * which ones it matches, ends or leaves, what it prints and which exit code it gives. A test
 * plants files and processes in a FakeServices, calls removal::RunProgram directly or through the
 * fixture's RunAndReadReport, then compares the report text, the surviving processes and files,
 * and the fake's call log. The log gives the order of calls, so pauses, redirection and
 * terminations can be placed relative to each other. Later tests also drive process::ProcessStop
 * directly to see how a process is held still and resumed. Fakes reused across cases are replaced
 * first, because their files, processes and log would otherwise carry over.
 */
#include <algorithm>
#include <string>

#include "handles_released.h"
#include "fake/fake_services.h"
#include "process/qxProcesses.h"
#include "removal/removal_run.h"
#include "sweep_fixture.h"

namespace {

using sweep_test::FixtureThreat;
using sweep_test::Line;
using sweep_test::NotFoundLine;
using sweep_test::SweepTest;

using sweep_test::kBanner;

// Adds a search of the fake's call log to the shared fixture. Log positions stand for time here,
// so a smaller index means an earlier call. The -1 for a missing call is smaller than every real
// index, which matters when two results are compared: a missing left-hand side would pass a
// less-than check.
class ProcessSweepTest : public SweepTest {
 protected:
  // Index in the call log of the first line starting with prefix, or -1.
  long FirstCall(const std::string& prefix) {
    // rfind with position 0 tests the start of the line alone, so "Sleep" finds "Sleep 200" but
    // not a line with that word further in.
    auto it = std::find_if(os.log.begin(), os.log.end(),
                           [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    return it == os.log.end() ? -1 : static_cast<long>(it - os.log.begin());
  }
};

// Follows one match through the whole sequence: the process is ended, the program sleeps 200, then
// the file is opened for deletion. The end state alone would not show the pause, so the order is
// read from the log.
TEST_F(ProcessSweepTest, MatchIsTerminatedThenAfterAPauseDeleted) {
  os.AddFile("C:\\WINDOWS\\explorer.exe", "the shell");
  os.AddFile("C:\\Temp\\Evil.exe", FixtureThreat(1));
  // A process whose file does not match runs beside the threat, to show that the sweep ends
  // matches and not whatever it lists.
  os.AddProcess(8, "C:\\WINDOWS\\explorer.exe");
  os.AddProcess(44, "C:\\Temp\\Evil.exe");
  EXPECT_EQ(RunAndReadReport(), kBanner + Line("C:\\Temp\\Evil.exe", "terminated.") +
                                    Line("C:\\Temp\\Evil.exe", "removed."));
  EXPECT_EQ(os.FindProcess(44), nullptr);
  EXPECT_NE(os.FindProcess(8), nullptr);
  EXPECT_FALSE(os.HasFile("C:\\Temp\\Evil.exe"));
  long terminated = FirstCall("TerminateProcess 44 0");
  long paused = FirstCall("Sleep");
  long deleted = FirstCall("OpenFileForDeletion C:\\Temp\\Evil.exe");
  ASSERT_GE(terminated, 0);
  EXPECT_EQ(os.log[paused], "Sleep 200");
  EXPECT_LT(terminated, paused);
  // A deletion that was not logged gives -1, which cannot be greater than paused, so this check
  // fails for a missing call as well as for a wrong order.
  EXPECT_LT(paused, deleted);
}

// A path the ANSI calls cannot carry (a letter outside the code page, more
// than MAX_PATH characters) is opened by its UTF-16 path, relative to its
// volume's root, and acted on as any match; the lines print it as the full
// scan prints a name.
TEST_F(ProcessSweepTest, ImagesNamedOnlyInUtf16AreOpenedByThatPath) {
  // The parts add up as 3 for the drive and root, 256 for the folder and 6 for "\t.exe", which is
  // 5 more than the 260 of MAX_PATH. All characters are ASCII, so copying them one by one into a
  // WideText below gives the same path in UTF-16.
  const std::string deep = "C:\\" + std::string(256, 'd') + "\\t.exe";  // 265 characters
  const struct {
    const char* what;
    platform::WideText image;
    // For the first case this differs from the printed form: the fake keeps the letter as {U+0416}
    // while the report shows <U+0416>. A mix-up of the two forms would therefore show in the
    // checks.
    std::string file;     // where the fake's file system keeps it
    std::string printed;
  } kCases[] = {
      {"a folder outside the code page", u"C:\\users\\Public\\\u0416\u0416\\t.exe",
       "C:\\users\\Public\\{U+0416}{U+0416}\\t.exe", "C:\\users\\Public\\<U+0416><U+0416>\\t.exe"},
      {"a path over MAX_PATH", platform::WideText(deep.begin(), deep.end()), deep, deep},
  };
  for (const auto& c : kCases) {
    for (bool detect : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (detect ? ", /detect" : ""));
      // A new fake for each round drops the previous round's log, files and processes; otherwise
      // FirstCall could find an OpenRelative made by an earlier case.
      os = platform::FakeServices();
      os.InstallTypicalSystem();
      if (detect) os.SetArguments("/detect");
      os.AddFile(c.file, FixtureThreat(1));
      os.AddFile("C:\\WINDOWS\\explorer.exe", "the shell");
      os.AddProcess(8, "C:\\WINDOWS\\explorer.exe");
      os.AddProcess(44, c.image);
      EXPECT_EQ(RunAndReadReport(), detect ? kBanner + Line(c.printed, "found.")
                                           : kBanner + Line(c.printed, "terminated.") + Line(c.printed, "removed."));
      // /detect reports a find with 2 even without /quiet, while an ordinary run that shows its
      // report exits with 0 although it removed something. The /quiet runs in the next test give 2
      // for the same removal.
      EXPECT_EQ(exitCode, detect ? 2 : 0);
      EXPECT_EQ(os.FindProcess(44) == nullptr, !detect);
      EXPECT_NE(os.FindProcess(8), nullptr);
      EXPECT_EQ(os.HasFile(c.file), detect);
      EXPECT_GE(FirstCall("OpenRelative"), 0);
      // The printed form must not be used as a file name: for the first case it holds the <U+0416>
      // marks, and for the second it is too long for the ANSI call.
      EXPECT_EQ(FirstCall("OpenFileForReading " + c.printed), -1);
      EXPECT_EQ(os.liveHandles(), 0u);
    }
  }
}

// The program a process runs is compared with the file at its path (its
// headers in the process's memory against the file's first bytes) before
// the file is taken as checked, or as clean; and again, through the handle
// that terminates, before a match's process is ended.
TEST_F(ProcessSweepTest, TheProgramThatRunsIsTheFileThatWasChecked) {
  // One path serves every case, so the cases differ in just two things: what lies at the path and
  // what process 44 has in memory. The image member sets the bytes in memory apart from the file.
  const std::string path = "C:\\Users\\u\\Music\\x.exe";
  const std::string harmless = "MZ an honest program";
  const struct {
    const char* what;
    // A plain function pointer, so the lambdas below can capture nothing and must be handed the
    // path and the harmless bytes as arguments.
    void (*arrange)(platform::FakeServices& os, const std::string& path, const std::string& harmless);
    std::string lines;          // after the banner, without /detect
    // In these /quiet runs 0 means nothing was found, 2 a threat found and dealt with, 3 an action
    // that failed and 5 a program that could not be checked.
    int exitCode;
    std::string detectedLines;  // with /detect
    int detectedExitCode;
    bool keepsRunning;
    // Tells whether a file is at the path after a run without /detect. It is false both when the
    // run removed the file and when the case planted none, as in the second one.
    bool fileStays;
  } kCases[] = {
      {"a file that refuses every open",
       [](platform::FakeServices& os, const std::string& at, const std::string&) {
         // The process does run the threat, but its file cannot be read, so there is no match to
         // act on. The run reports the path as unchecked and exits with 5, not with the 0 of a
         // machine where nothing was found.
         os.AddFile(at, FixtureThreat(1)).lockedByOther = true;
         os.AddProcess(44, at);
       },
       Line(path, "could not be checked.") + NotFoundLine(), 5, Line(path, "could not be checked.") + NotFoundLine(),
       5, true, true},
      {"the threat moved away, nothing left at its path",
       [](platform::FakeServices& os, const std::string& at, const std::string&) {
         os.AddProcess(44, at).image = FixtureThreat(1);
       },
       Line(path, "could not be checked.") + NotFoundLine(), 5, Line(path, "could not be checked.") + NotFoundLine(),
       5, true, false},
      {"the threat moved away, a harmless file left at its path",
       [](platform::FakeServices& os, const std::string& at, const std::string& honest) {
         os.AddFile(at, honest);
         // The file alone would pass as harmless. The mismatch between it and the bytes in memory
         // is what turns the result from "nothing found" into "could not be checked".
         os.AddProcess(44, at).image = FixtureThreat(1);
       },
       Line(path, "could not be checked.") + NotFoundLine(), 5, Line(path, "could not be checked.") + NotFoundLine(),
       5, true, true},
      {"a harmless program whose path got the threat's bytes",
       [](platform::FakeServices& os, const std::string& at, const std::string& honest) {
         os.AddFile(at, FixtureThreat(1));
         // The reverse mismatch: the file is a threat, so it is removed, but the process runs
         // something else and is left alone. That gives "NOT terminated." and exit code 3, while
         // /detect has a plain find and exits with 2.
         os.AddProcess(44, at).image = honest;
       },
       Line(path, "NOT terminated.") + Line(path, "removed."), 3, Line(path, "found."), 2, true, false},
      {"a process whose memory cannot be read (64-bit) at a threat's path",
       [](platform::FakeServices& os, const std::string& at, const std::string& honest) {
         os.AddFile(at, FixtureThreat(1));
         platform::FakeProcess& process = os.AddProcess(44, at);
         process.image = honest;
         // With no view of the memory the comparison before termination cannot succeed, so the
         // process is spared, although the matching file is still removed.
         process.memoryReadable = false;
       },
       Line(path, "NOT terminated.") + Line(path, "removed."), 3, Line(path, "found."), 2, true, false},
      {"a process whose memory cannot be read, its file harmless",
       [](platform::FakeServices& os, const std::string& at, const std::string& honest) {
         os.AddFile(at, honest);
         // Unreadable memory by itself is not reported: with a harmless file at the path the run
         // ends with 0 and no line for the process. Compare the case above, where the file is a
         // threat.
         os.AddProcess(44, at).memoryReadable = false;
       },
       NotFoundLine(), 0, NotFoundLine(), 0, true, true},
      {"the threat, running its own file",
       [](platform::FakeServices& os, const std::string& at, const std::string&) {
         os.AddFile(at, FixtureThreat(1));
         // No image is set here, so the process runs the bytes of its own file, and both the match
         // and the check before termination agree.
         os.AddProcess(44, at);
       },
       Line(path, "terminated.") + Line(path, "removed."), 2, Line(path, "found."), 2, false, false},
      {"a clean machine",
       [](platform::FakeServices& os, const std::string& at, const std::string& honest) {
         os.AddFile(at, honest);
         os.AddProcess(44, at);
       },
       NotFoundLine(), 0, NotFoundLine(), 0, true, true},
  };
  for (const auto& c : kCases) {
    for (bool detect : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (detect ? ", /detect" : ""));
      os = platform::FakeServices();
      os.InstallTypicalSystem();
      os.SetArguments(detect ? "/quiet /detect" : "/quiet");
      os.AddFile("C:\\WINDOWS\\explorer.exe", "the shell");
      os.AddProcess(8, "C:\\WINDOWS\\explorer.exe");
      c.arrange(os, path, harmless);
      EXPECT_EQ(removal::RunProgram(os), detect ? c.detectedExitCode : c.exitCode);
      EXPECT_EQ(os.outputWritten, kBanner + (detect ? c.detectedLines : c.lines));
      // /detect must leave process 44 running in every case, so the keepsRunning column counts
      // just for the runs without it.
      EXPECT_EQ(os.FindProcess(44) != nullptr, detect || c.keepsRunning);
      EXPECT_NE(os.FindProcess(8), nullptr);
      EXPECT_EQ(os.HasFile(path), detect ? os.HasFile(path) : c.fileStays);
      EXPECT_EQ(os.liveHandles(), 0u);
    }
  }
}

// The ANSI calls name both "C:\x\?.exe": by their UTF-16 paths the threat's
// process is ended and its file removed, the other left as it is.
TEST_F(ProcessSweepTest, TwoImagesTheAnsiCallsNameAlikeAreCheckedApart) {
  // The two letters fall outside the code page and both become "?" in an ANSI name. Had the sweep
  // merged or opened the images by that name, the threat's verdict could have reached the honest
  // program or the other way round.
  os.AddFile("C:\\x\\{U+0416}.exe", FixtureThreat(2));
  os.AddFile("C:\\x\\{U+0414}.exe", "MZ an honest program");
  os.AddProcess(44, platform::WideText(u"C:\\x\\\u0416.exe"));
  os.AddProcess(50, platform::WideText(u"C:\\x\\\u0414.exe"));
  const std::string zhe = "C:\\x\\<U+0416>.exe";
  EXPECT_EQ(RunAndReadReport(), kBanner + Line(zhe, "terminated.") + Line(zhe, "removed."));
  EXPECT_EQ(os.FindProcess(44), nullptr);
  EXPECT_NE(os.FindProcess(50), nullptr);
  EXPECT_FALSE(os.HasFile("C:\\x\\{U+0416}.exe"));
  EXPECT_TRUE(os.HasFile("C:\\x\\{U+0414}.exe"));
  EXPECT_EQ(os.liveHandles(), 0u);
}

// A program that ended, its file gone with it, before the sweep reached it
// was no program running unchecked.
TEST_F(ProcessSweepTest, ProgramThatEndedWithItsFileBeforeItWasOpenedIsNoLine) {
  os.AddFile("C:\\Temp\\setup.exe", "MZ an uninstaller");
  os.AddProcess(44, "C:\\Temp\\setup.exe");
  os.SetArguments("/quiet");
  // The hook acts at the moment a file is about to be opened for reading, when the process has
  // already been listed. Clearing running as well as erasing the file is what separates this from
  // the "nothing left at its path" case above, where the process lives on and the run exits with
  // 5.
  os.BeforeNextCall(platform::Call::OpenFileForReading, [&] {
    os.FindProcess(44)->running = false;
    os.fs.EraseFileAt("C:\\TEMP\\SETUP.EXE");
  });
  EXPECT_EQ(removal::RunProgram(os), 0);
  EXPECT_EQ(os.outputWritten, kBanner + NotFoundLine());
}

// A failed termination does not end the handling of a match: the pause and the attempt to delete
// still follow. The deletion fails because the image is still running, so the report has two "NOT"
// lines.
TEST_F(ProcessSweepTest, MatchThatCannotBeTerminatedIsStillOfferedForDeletion) {
  os.AddFile("C:\\Temp\\evil.exe", FixtureThreat(2));
  os.AddProcess(44, "C:\\Temp\\evil.exe").terminable = false;
  EXPECT_EQ(RunAndReadReport(), kBanner + Line("C:\\Temp\\evil.exe", "NOT terminated.") +
                                    Line("C:\\Temp\\evil.exe", "NOT removed."));
  EXPECT_EQ(os.log[FirstCall("Sleep")], "Sleep 200");
  EXPECT_GE(FirstCall("OpenFileForDeletion C:\\Temp\\evil.exe"), 0);
  EXPECT_TRUE(os.HasFile("C:\\Temp\\evil.exe"));
}

TEST_F(ProcessSweepTest, TwoProcessesOfOneMatchGiveOneEntryAndBothAreTerminated) {
  os.AddFile("C:\\Temp\\evil.exe", FixtureThreat(3));
  // The two paths differ in case alone and must fall into one entry. The entry keeps the spelling
  // of process 50, which was added first, and its single "terminated." line stands for both
  // processes.
  os.AddProcess(50, "C:\\TEMP\\EVIL.EXE");
  os.AddProcess(44, "C:\\Temp\\evil.exe");
  EXPECT_EQ(RunAndReadReport(), kBanner + Line("C:\\TEMP\\EVIL.EXE", "terminated.") +
                                    Line("C:\\TEMP\\EVIL.EXE", "removed."));
  EXPECT_EQ(os.FindProcess(50), nullptr);
  EXPECT_EQ(os.FindProcess(44), nullptr);
}

// The file is also at one of the known locations that are checked after the processes. Since the
// sweep has already removed it, that later check finds nothing there and adds no third line.
TEST_F(ProcessSweepTest, MatchDeletedHereIsNotReportedAgainAtItsLocation) {
  os.AddFile("C:\\WINDOWS\\EXPLORE.EXE", FixtureThreat(4));
  os.AddProcess(44, "C:\\WINDOWS\\Explore.exe");
  EXPECT_EQ(RunAndReadReport(), kBanner + Line("C:\\WINDOWS\\Explore.exe", "terminated.") +
                                    Line("C:\\WINDOWS\\Explore.exe", "removed."));
}

TEST_F(ProcessSweepTest, MatchWhoseDeletionFailedIsMatchedAgainAtItsLocation) {
  // Ending the process works but deleting the file does not, so the file is still there when its
  // known location is checked. The spelling shows who wrote each line: "Explore.exe" comes from
  // the process, "EXPLORE.EXE" from the location.
  os.AddFile("C:\\WINDOWS\\EXPLORE.EXE", FixtureThreat(4)).heldWithoutDeleteSharing = true;
  os.AddProcess(44, "C:\\WINDOWS\\Explore.exe");
  EXPECT_EQ(RunAndReadReport(), kBanner + Line("C:\\WINDOWS\\Explore.exe", "terminated.") +
                                    Line("C:\\WINDOWS\\Explore.exe", "NOT removed.") +
                                    Line("C:\\WINDOWS\\EXPLORE.EXE", "NOT removed."));
}

TEST_F(ProcessSweepTest, ToolhelpBaseNamesResolveAgainstTheCurrentDirectory) {
  os.version = {platform::kPlatformWin32Windows, 4};
  // On this platform the snapshot gives just "evil.exe", with no folder. The file can be opened
  // only because the current directory is the one that holds it, and the report prints the bare
  // name as listed.
  os.fs.currentDirectory = "C:\\Downloads";
  os.AddFile("C:\\Downloads\\evil.exe", FixtureThreat(6));
  os.AddProcess(44, "C:\\Downloads\\evil.exe").exeFile = "evil.exe";
  EXPECT_EQ(RunAndReadReport(),
            kBanner + Line("evil.exe", "terminated.") + Line("evil.exe", "removed."));
}

TEST_F(ProcessSweepTest, EmptyOrNonMatchingProcessListAddsNothing) {
  struct Case {
    const char* name;
    void (*arrange)(platform::FakeServices&);
  } cases[] = {
      {"no match", [](platform::FakeServices&) {}},
  };
  for (const auto& c : cases) {
    platform::FakeServices fresh;
    fresh.InstallTypicalSystem();
    fresh.AddFile("C:\\WINDOWS\\explorer.exe", "the shell");
    fresh.AddProcess(8, "C:\\WINDOWS\\explorer.exe");
    // This threat lies at a known location and no process runs it. Its "removed." line, with no
    // "terminated." before it, shows that the later check still works when the process sweep has
    // no match.
    fresh.AddFile("C:\\WINDOWS\\IEXPLORER.EXE", FixtureThreat(1));
    c.arrange(fresh);
    EXPECT_EQ(removal::RunProgram(fresh), 0) << c.name;
    // Stops the test before boxes[0] is read if no message box was shown.
    ASSERT_EQ(fresh.boxes.size(), 1u) << c.name;
    EXPECT_EQ(fresh.boxes[0].text, kBanner + Line("C:\\WINDOWS\\IEXPLORER.EXE", "removed."))
        << c.name;
    EXPECT_NE(fresh.FindProcess(8), nullptr) << c.name;
  }
}

// A listing that failed is no listing of nothing: a threat may run unseen.
TEST_F(ProcessSweepTest, ListingThatFailedIsALineOfTheReportAndExitCodeThree) {
  const struct {
    const char* what;
    platform::OsVersion version;
    void (*arrange)(platform::FakeServices&);
  } kCases[] = {
      {"PSAPI.DLL missing (NT 4.0)", {platform::kPlatformWin32Nt, 4},
       [](platform::FakeServices& os) { os.psapiLoadable = false; }},
      {"EnumProcesses fails", {platform::kPlatformWin32Nt, 5},
       [](platform::FakeServices& os) { os.FailEveryCall(platform::Call::EnumProcesses); }},
      {"the snapshot fails (98)", {platform::kPlatformWin32Windows, 4},
       [](platform::FakeServices& os) { os.snapshotFails = true; }},
  };
  const std::string listingLine = "The running processes could not be listed.\r\n";
  for (const auto& c : kCases) {
    for (bool threatAtALocation : {false, true}) {
      for (const char* arguments : {"", "/quiet"}) {
        SCOPED_TRACE(std::string(c.what) + (threatAtALocation ? ", a threat" : ", clean") + " " +
                     arguments);
        platform::FakeServices fresh;
        fresh.InstallTypicalSystem();
        fresh.version = c.version;
        fresh.SetArguments(arguments);
        // This threat runs but lies outside the known locations, so with the listing gone nothing
        // leads to it. It must not appear in the report, and its process must still be there at
        // the end.
        fresh.AddFile("C:\\Temp\\Evil.exe", FixtureThreat(1));
        fresh.AddProcess(44, "C:\\Temp\\Evil.exe");
        if (threatAtALocation) fresh.AddFile("C:\\WINDOWS\\IEXPLORER.EXE", FixtureThreat(2));
        c.arrange(fresh);
        const bool quiet = *arguments != '\0';
        const int exitCode = removal::RunProgram(fresh);
        // With /quiet the report goes to the output, otherwise into a message box. An empty text
        // stands in when no box was shown, so that the comparison fails instead of reading past
        // the end.
        const std::string report = quiet ? fresh.outputWritten
                                         : (fresh.boxes.empty() ? "" : fresh.boxes[0].text);
        EXPECT_EQ(report, kBanner + listingLine +
                              (threatAtALocation ? Line("C:\\WINDOWS\\IEXPLORER.EXE", "removed.")
                                                 : sweep_test::NotFoundLine()));
        // The failed listing sets the exit code under /quiet even if a threat was removed at a
        // known location, so the failure is not covered up by the 2 of a successful removal.
        EXPECT_EQ(exitCode, quiet ? removal::kExitActionFailed : 0);
        EXPECT_NE(fresh.FindProcess(44), nullptr);
      }
    }
  }
}

}  // namespace

namespace {

using sweep_test::FixtureThreat;
using sweep_test::Line;
using sweep_test::kBanner;

// An administrator elevated on a user's desktop: the user's processes give
// their full rights only with SeDebugPrivilege; a protected process, and
// without the privilege another user's, can still be named from Vista on.
TEST(ProcessSecurityTest, AnotherUsersThreatIsFoundWhereWindowsLetsItBeOpened) {
  const std::string threat = "C:\\Users\\u\\AppData\\svc.exe";
  const struct {
    const char* what;
    bool held;       // the token has SeDebugPrivilege
    bool vista;      // PROCESS_QUERY_LIMITED_INFORMATION and QueryFullProcessImageNameA
    bool protectedProcess;
    std::string report;
    bool terminated;
  } kCases[] = {
      {"privilege enabled, XP", true, false, false,
       Line(threat, "terminated.") + Line(threat, "removed."), true},
      {"privilege enabled, Vista", true, true, false,
       Line(threat, "terminated.") + Line(threat, "removed."), true},
      {"no privilege, XP: the process cannot be opened", false, false, false,
       Line("C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE", "removed."), false},
      {"no privilege, Vista: named through the limited query", false, true, false,
       Line(threat, "NOT terminated.") + Line(threat, "NOT removed."), false},
      {"protected, Vista: named, never terminated", true, true, true,
       Line(threat, "NOT terminated.") + Line(threat, "NOT removed."), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    platform::FakeServices os;
    os.InstallTypicalSystem();
    os.debugPrivilegeHeld = c.held;
    os.queryFullProcessImageNamePresent = c.vista;
    os.AddFile(threat, FixtureThreat(1));
    os.AddFile("C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE", FixtureThreat(2));
    platform::FakeProcess& process = os.AddProcess(44, threat);
    process.otherUser = true;
    process.protectedProcess = c.protectedProcess;
    // A running image cannot be deleted: only a terminated one goes.
    EXPECT_EQ(removal::RunProgram(os), 0);
    ASSERT_EQ(os.boxes.size(), 1u);
    // A second threat at a known location is removed in every case. The row for XP without the
    // privilege already lists that line as its whole report, so it is added here just for the
    // others.
    const std::string kazaa = c.report.find("KAZAA") == std::string::npos
                                  ? Line("C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE", "removed.")
                                  : std::string();
    EXPECT_EQ(os.boxes[0].text, kBanner + c.report + kazaa);
    EXPECT_EQ(os.FindProcess(44) == nullptr, c.terminated);
    // The privilege must be switched on when the token has it, and must not appear as enabled when
    // the token lacks it.
    EXPECT_EQ(os.debugPrivilegeEnabled, c.held);
    EXPECT_EQ(os.liveHandles(), 0u);
  }
}

}  // namespace

namespace {

// On 64-bit Windows a 64-bit process's image in C:\Windows\System32 is the
// real System32's file, not the SysWOW64 file of that name that a 32-bit
// program's path would reach; the known location keeps its WOW64 meaning.
TEST_F(ProcessSweepTest, UnderWow64AnImageInSystem32IsTheRealSystem32File) {
  // Two files named tool.exe are planted, the threat in System32 and a harmless one in SysWOW64. A
  // sweep with redirection still on would open the harmless one and miss the match.
  os.SetWow64();
  const std::string image = "C:\\WINDOWS\\system32\\tool.exe";
  os.AddFile(image, FixtureThreat(1));
  os.AddFile("C:\\WINDOWS\\SYSWOW64\\tool.exe", "MZ harmless");
  // The known location is written with SYSTEM32 but reaches this file through redirection, so the
  // report names SYSTEM32 while the file that goes is the one in SYSWOW64.
  os.AddFile("C:\\WINDOWS\\SYSWOW64\\KAZAA.EXE", FixtureThreat(2));
  os.AddProcess(64, image);
  EXPECT_EQ(RunAndReadReport(), kBanner + Line(image, "terminated.") + Line(image, "removed.") +
                                    Line("C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE", "removed."));
  EXPECT_FALSE(os.HasFile(image));
  EXPECT_TRUE(os.HasFile("C:\\WINDOWS\\SYSWOW64\\tool.exe"));
  EXPECT_FALSE(os.HasFile("C:\\WINDOWS\\SYSWOW64\\KAZAA.EXE"));
  // Redirection is off only for the process sweep, and back on after it.
  const long off = FirstCall("DisableFileSystemRedirection");
  const long back = FirstCall("RevertFileSystemRedirection");
  ASSERT_GE(off, 0);
  // As off is at least 0, an open that was not logged gives -1 and fails here too. The image has
  // to be opened after redirection is switched off.
  EXPECT_LT(off, FirstCall("OpenFileForReading C:\\WINDOWS\\system32\\tool.exe"));
  EXPECT_LT(FirstCall("OpenFileForDeletion C:\\WINDOWS\\system32\\tool.exe"), back);
  // Redirection must be back before the known locations are checked, or KAZAA.EXE would be looked
  // for in the real System32, where none was planted.
  EXPECT_LT(back, FirstCall("OpenFileForReading C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE"));
}

}  // namespace

namespace {

using sweep_test::FixtureThreat;
using sweep_test::Line;
using sweep_test::kBanner;

// These paths are at namespace scope so that the scenes' lambdas can use them without a capture,
// which their conversion to function pointers rules out.
const char kPairA[] = "C:\\Temp\\a.exe";
const char kPairB[] = "C:\\Users\\Public\\b.exe";
const char kCopies[] = "C:\\Temp\\copy.exe";
const char kLaunched[] = "C:\\Temp\\launched.exe";
const char kLauncher[] = "C:\\Tools\\launcher.exe";

// How a Windows holds a process still, as the fake is told it.
struct Route {
  const char* what;
  platform::OsVersion version;
  bool suspendProcess;  // NtSuspendProcess (XP on)
  bool toolhelp;        // ToolHelp32's thread snapshot (not NT 4.0)
  bool openThread;      // OpenThread (2000 and ME on)
  process::Suspension expected;
};

// The flags alone do not decide. ME is given suspendProcess yet is expected to go by threads, so
// that call counts on the NT platform only. 98 has the thread snapshot but no OpenThread, and one
// without the other gives no way to hold a process.
const Route kRoutes[] = {
    {"XP and later: the process", {platform::kPlatformWin32Nt, 5}, true, true, true, process::Suspension::Process},
    {"2000: its threads", {platform::kPlatformWin32Nt, 5}, false, true, true, process::Suspension::Threads},
    {"NT 4.0: no way", {platform::kPlatformWin32Nt, 4}, false, false, false, process::Suspension::None},
    {"ME: its threads", {platform::kPlatformWin32Windows, 4}, true, true, true, process::Suspension::Threads},
    {"98: no way", {platform::kPlatformWin32Windows, 4}, true, true, false, process::Suspension::None},
};

// What runs, and what the run must leave.
struct Scene {
  const char* what;
  void (*plant)(platform::FakeServices&);
  // The Report's lines after the banner, where processes are held still
  // and where they cannot be; with /detect; the exit codes with /quiet.
  std::string held;
  std::string notHeld;
  std::string detected;
  int exitHeld;
  int exitNotHeld;
  std::vector<std::string> goneFiles;  // without /detect, where processes are held still
};

// Each process names the other's file in restarts, so ending one while the other can still act
// brings the first back. Both have to be held still before either is ended.
void PlantPair(platform::FakeServices& os) {
  os.AddFile(kPairA, FixtureThreat(1));
  os.AddFile(kPairB, FixtureThreat(1));
  os.AddProcess(44, kPairA).restarts = kPairB;
  os.AddProcess(48, kPairB).restarts = kPairA;
}

// Where held and notHeld differ, as for the pair, holding still is what decides the outcome.
// Without it both get a "terminated." line, but the copies started again keep the files in use, so
// neither is removed and the exit code is 3 instead of 2.
const Scene kScenes[] = {
    {"a watchdog pair, each restarting the other", PlantPair,
     Line(kPairA, "terminated.") + Line(kPairB, "terminated.") + Line(kPairA, "removed.") +
         Line(kPairB, "removed."),
     // Each one ended is started again by the other at once.
     Line(kPairA, "terminated.") + Line(kPairB, "terminated.") + Line(kPairA, "NOT removed.") +
         Line(kPairB, "NOT removed."),
     Line(kPairA, "found.") + Line(kPairB, "found."), 2, 3, {kPairA, kPairB}},
    {"301 copies of one file",
     [](platform::FakeServices& os) {
       os.AddFile(kCopies, FixtureThreat(2));
       // The ids run 100, 104 and so on up to 1300, which makes 301 processes. They share one
       // file, so the report has one "terminated." line for all of them, and a single survivor
       // would keep the file from being removed.
       for (std::uint32_t id = 100; id < 100 + 301 * 4; id += 4) os.AddProcess(id, kCopies);
     },
     Line(kCopies, "terminated.") + Line(kCopies, "removed."), Line(kCopies, "terminated.") + Line(kCopies, "removed."),
     Line(kCopies, "found."), 2, 2, {kCopies}},
    {"a launcher of other bytes restarts the threat",
     [](platform::FakeServices& os) {
       os.AddFile(kLauncher, "MZ a launcher");
       os.AddFile(kLaunched, FixtureThreat(3));
       // The launcher's bytes do not match, so it is not held and starts the threat again on every
       // route. That is why both columns expect "NOT removed." and 3.
       os.AddProcess(40, kLauncher).restarts = kLaunched;
       os.AddProcess(44, kLaunched);
     },
     Line(kLaunched, "terminated.") + Line(kLaunched, "NOT removed."),
     Line(kLaunched, "terminated.") + Line(kLaunched, "NOT removed."), Line(kLaunched, "found."), 3, 3, {}},
    {"one of a pair refuses to end: resumed at once, it restarts the other", [](platform::FakeServices& os) {
       PlantPair(os);
       // Process 48 is held but cannot be ended, so it has to be resumed, and then it starts the
       // other's file again. Holding still does not help here, and the two columns are the same.
       os.FindProcess(48)->terminable = false;
     },
     Line(kPairA, "terminated.") + Line(kPairB, "NOT terminated.") + Line(kPairA, "NOT removed.") +
         Line(kPairB, "NOT removed."),
     Line(kPairA, "terminated.") + Line(kPairB, "NOT terminated.") + Line(kPairA, "NOT removed.") +
         Line(kPairB, "NOT removed."),
     Line(kPairA, "found.") + Line(kPairB, "found."), 3, 3, {}},
    {"a clean machine",
     [](platform::FakeServices& os) {
       os.AddFile(kLauncher, "MZ a launcher");
       // The launcher would start a file if it were ended, but nothing here matches, so a run that
       // touches it would show up in the checks on process 40.
       os.AddProcess(40, kLauncher).restarts = kLaunched;
     },
     sweep_test::NotFoundLine(), sweep_test::NotFoundLine(), sweep_test::NotFoundLine(), 0, 0, {}},
};

// The entry the list gives the process with that id.
process::ProcessEntry ListedEntry(platform::FakeServices& os, std::uint32_t id) {
  process::ProcessList list(process::ProcessList::Mode::Plain);
  process::ListProcesses(os, list);
  for (std::size_t i = 0; i < list.Count(); ++i) {
    if (list.At(i).id == id) return list.At(i);
  }
  // ADD_FAILURE records the failure without returning, so it can be used in a function that
  // returns a value, where the ASSERT macros cannot.
  ADD_FAILURE() << "not listed: " << id;
  return {};
}

bool Called(const platform::FakeServices& os, const std::string& prefix) {
  return std::any_of(os.log.begin(), os.log.end(),
                     [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// Every process of every match is held still, then all are ended, in one
// run; a process of other bytes is never held nor ended; /detect holds and
// ends nothing.
TEST(EveryCopyTest, EachRouteHoldsEveryProcessOfAMatchStillThenEndsThemAll) {
  for (const Route& route : kRoutes) {
    for (const Scene& scene : kScenes) {
      for (const char* arguments : {"/quiet", "/quiet /detect"}) {
        SCOPED_TRACE(std::string(route.what) + ", " + scene.what + ", " + arguments);
        platform::FakeServices os;
        os.InstallTypicalSystem();
        os.version = route.version;
        os.suspendProcessPresent = route.suspendProcess;
        os.toolhelpPresent = route.toolhelp;
        os.openThreadPresent = route.openThread;
        os.SetArguments(arguments);
        scene.plant(os);
        const bool detect = std::string(arguments).find("/detect") != std::string::npos;
        const bool held = route.expected != process::Suspension::None;
        const int exitCode = removal::RunProgram(os);
        EXPECT_EQ(os.outputWritten,
                  kBanner + (detect ? scene.detected : held ? scene.held : scene.notHeld));
        // With /detect the code is 2 for a find and 0 for none, whatever the route, as nothing is
        // ended and so no action can fail.
        EXPECT_EQ(exitCode, detect ? (scene.exitHeld == 0 ? 0 : 2) : held ? scene.exitHeld : scene.exitNotHeld);
        // The launcher runs on, never held still nor ended.
        if (platform::FakeProcess* launcher = os.FindProcess(40)) {
          const std::string thread = "OpenThread " + std::to_string(launcher->threads[0].id);
          for (const std::string& line : os.log) {
            // Whole lines are compared, since "SuspendProcess 40" taken as a prefix would also fit
            // an id such as 400.
            EXPECT_TRUE(line != "TerminateProcess 40 0" && line != "SuspendProcess 40" && line != thread) << line;
          }
        }
        // Processes that were started again have ids the test did not choose, so a whole range of
        // ids is searched for one left suspended.
        for (std::uint32_t id = 0; id < 0x9000; ++id) {
          if (platform::FakeProcess* process = os.FindProcess(id)) EXPECT_FALSE(process->HeldStill()) << id;
        }
        if (detect) {
          for (const char* call : {"TerminateProcess", "SuspendProcess", "SuspendThread", "OpenThread"}) {
            EXPECT_FALSE(Called(os, call)) << call;
          }
        } else if (held) {
          for (const std::string& file : scene.goneFiles) {
            EXPECT_FALSE(os.HasFile(file)) << file;
            // The file being gone is not enough: a copy that was started again from it must not be
            // running either.
            EXPECT_TRUE(os.RunningIds(file).empty()) << file;
          }
        }
        test_support::ExpectAllReleased(os);
      }
    }
  }
}

// Each process is opened with the rights to end it, hold it still and read
// its image through the same handle; where the thread route serves, only
// threads a second snapshot still shows as the process's are suspended.
TEST(EveryCopyTest, TheRouteIsWindowsAnswerAndTheThreadsAreTheProcesss) {
  for (const Route& route : kRoutes) {
    SCOPED_TRACE(route.what);
    platform::FakeServices os;
    os.version = route.version;
    os.suspendProcessPresent = route.suspendProcess;
    os.toolhelpPresent = route.toolhelp;
    os.openThreadPresent = route.openThread;
    platform::FakeProcess& threat = os.AddProcess(44, kPairA);
    // A second thread, so that the thread route meets a process with more than one thread to
    // suspend.
    threat.threads.push_back({7001, 0});
    os.AddProcess(60, "C:\\Other\\tool.exe");
    const process::ProcessEntry listed = ListedEntry(os, 44);
    {
      process::ProcessStop stop(os);
      // Hold succeeds on every route, even where the process cannot be held still. True therefore
      // does not mean that the process is stopped; HeldBy tells that, and gives None on NT 4.0 and
      // 98.
      ASSERT_TRUE(stop.Hold(listed, 44));
      EXPECT_EQ(stop.HeldBy(44), route.expected);
      EXPECT_EQ(os.FindProcess(44)->HeldStill(), route.expected != process::Suspension::None);
      EXPECT_FALSE(os.FindProcess(60)->HeldStill());
      // The entry describes kPairA but id 60 runs another program, as happens when an id is reused
      // after the listing. Hold must refuse it, or a later termination would hit the wrong
      // process.
      EXPECT_FALSE(stop.Hold(listed, 60));  // it runs another image
      EXPECT_FALSE(stop.Hold(listed, process::kPlaceholderId));
    }
    // Not ended: resumed when the holder went.
    EXPECT_NE(os.FindProcess(44), nullptr);
    // The inner block has ended, so the ProcessStop is gone and its destructor has let the process
    // run again without a call from the test.
    EXPECT_FALSE(os.FindProcess(44)->HeldStill());
    test_support::ExpectAllReleased(os);
  }
  // A thread id that, between the snapshots, came to name another
  // process's thread is never suspended.
  platform::FakeServices os;
  // Takes away the suspension of whole processes, so the thread route is used and OpenThread is
  // reached.
  os.suspendProcessPresent = false;
  os.AddProcess(44, kPairA);
  platform::FakeProcess& other = os.AddProcess(60, "C:\\Other\\tool.exe");
  const std::uint32_t threatThread = os.FindProcess(44)->threads[0].id;
  // Runs after the first snapshot has given the thread's id and just before that id is opened.
  // From then on the id belongs to process 60, which the second snapshot reveals.
  os.BeforeNextCall(platform::Call::OpenThread, [&os, &other, threatThread] {
    os.FindProcess(44)->threads[0].id = 9999;
    other.threads[0].id = threatThread;
  });
  const process::ProcessEntry listed = ListedEntry(os, 44);
  process::ProcessStop stop(os);
  // Holding succeeds although no thread was suspended: the one thread id that was known turned out
  // to belong elsewhere and was passed over.
  ASSERT_TRUE(stop.Hold(listed, 44));
  EXPECT_FALSE(os.FindProcess(60)->HeldStill());
  EXPECT_FALSE(Called(os, "SuspendThread"));
}

// A process held still and then not ended runs on as found, also when the
// run stops because memory ran out.
TEST(EveryCopyTest, WhatWasHeldAndNotEndedIsResumedOnEveryPath) {
  for (const Route& route : kRoutes) {
    // Where nothing can be held still there is nothing to resume. The routes that remain all have
    // the thread snapshot and OpenThread, so those two flags are not set below.
    if (route.expected == process::Suspension::None) continue;
    for (bool exhausted : {false, true}) {
      SCOPED_TRACE(std::string(route.what) + (exhausted ? ", memory runs out at the termination" : ""));
      platform::FakeServices os;
      os.InstallTypicalSystem();
      os.version = route.version;
      os.suspendProcessPresent = route.suspendProcess;
      os.SetArguments("/quiet");
      os.AddFile(kCopies, FixtureThreat(2));
      // Two processes of one match, of which one refuses to end. The match gets a single "NOT
      // terminated." line although 48 does end, and the file stays because 44 still runs it.
      os.AddProcess(44, kCopies).terminable = false;
      os.AddProcess(48, kCopies);
      if (exhausted) {
        // The failure is set up from inside the hook, counted from the calls made so far, so the
        // test need not know the number of the terminating call, which can differ between routes.
        os.BeforeNextCall(platform::Call::TerminateProcess, [&os] { os.ThrowOnNthCall(os.callCount() + 1); });
      }
      const int exitCode = removal::RunProgram(os);
      // Running out of memory has an exit code of its own, apart from the one for a termination or
      // removal that failed.
      EXPECT_EQ(exitCode, exhausted ? removal::kExitFailed : removal::kExitActionFailed);
      ASSERT_NE(os.FindProcess(44), nullptr);
      EXPECT_FALSE(os.FindProcess(44)->HeldStill());
      // When memory runs out the run stops partway, so neither its report nor the fate of process
      // 48 is checked; that 44 runs on and all handles are released is checked in both cases.
      if (!exhausted) {
        EXPECT_EQ(os.outputWritten,
                  kBanner + Line(kCopies, "NOT terminated.") + Line(kCopies, "NOT removed."));
        EXPECT_TRUE(Called(os, route.expected == process::Suspension::Process ? "ResumeProcess 44" : "ResumeThread"));
        EXPECT_EQ(os.FindProcess(48), nullptr);
      }
      test_support::ExpectAllReleased(os);
    }
  }
}

}  // namespace
