// Runs with nobody at the screen: the exit codes, the Report on standard
// output (short, failed and missing writes), /detect in both sweeps, and an
// unexpected failure under /quiet.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "fake/fake_services.h"
#include "removal/removal_run.h"
#include "sweep_fixture.h"

namespace {

using platform::Call;
using platform::FakeServices;
using sweep_test::FixtureThreat;
using sweep_test::Line;
using sweep_test::NotFoundLine;

using sweep_test::kBanner;
const char kIexplorer[] = "C:\\WINDOWS\\IEXPLORER.EXE";
const char kDirectx[] = "C:\\PROGRAM FILES\\DIRECTX\\DIRECTX.EXE";

// Calls the program made whose name starts with prefix, failed ones too.
long Count(const FakeServices& os, const std::string& prefix) {
  return std::count_if(os.callNames().begin(), os.callNames().end(),
                       [&](const std::string& name) { return name.rfind(prefix, 0) == 0; });
}

// --- Exit codes ------------------------------------------------------------

struct Scenario {
  const char* name;
  void (*arrange)(FakeServices&);
  // Exit codes without arguments, with /quiet, /detect, and both.
  int exitCodes[4];
};

const char* const kStarts[] = {"", "/quiet", "/detect", "/quiet /detect"};

const Scenario kScenarios[] = {
    {"clean", [](FakeServices&) {}, {0, 0, 0, 0}},
    {"a match removed", [](FakeServices& os) { os.AddFile(kIexplorer, FixtureThreat(1)); },
     {0, 2, 2, 2}},
    {"a read-only match, removed",
     [](FakeServices& os) { os.AddFile(kIexplorer, FixtureThreat(1)).readOnly = true; },
     {0, 2, 2, 2}},
    {"a match held open without delete sharing",
     [](FakeServices& os) { os.AddFile(kIexplorer, FixtureThreat(1)).heldWithoutDeleteSharing = true; },
     {0, 3, 2, 2}},
    {"one match removed, one held open",
     [](FakeServices& os) {
       os.AddFile(kIexplorer, FixtureThreat(1));
       os.AddFile(kDirectx, FixtureThreat(2)).heldWithoutDeleteSharing = true;
     },
     {0, 3, 2, 2}},
    {"a running match terminated and removed",
     [](FakeServices& os) {
       os.AddFile("C:\\Temp\\evil.exe", FixtureThreat(3));
       os.AddProcess(44, "C:\\Temp\\evil.exe");
     },
     {0, 2, 2, 2}},
    {"a running match that cannot be terminated",
     [](FakeServices& os) {
       os.AddFile("C:\\Temp\\evil.exe", FixtureThreat(3));
       os.AddProcess(44, "C:\\Temp\\evil.exe").terminable = false;
     },
     {0, 3, 2, 2}},
    {"a running match that ends by itself before it is terminated",
     [](FakeServices& os) {
       // Gone when the termination looks for it: NOT terminated, yet its
       // file is then removed; the run still needs a look.
       os.AddFile("C:\\Temp\\evil.exe", FixtureThreat(3));
       os.AddProcess(44, "C:\\Temp\\evil.exe");
       os.BeforeNextCall(Call::OpenFileForReading, [&os] { os.FindProcess(44)->running = false; });
     },
     {0, 3, 2, 2}},
    {"of two running copies one refuses to end, the file stays",
     [](FakeServices& os) {
       // The second copy keeps the file: NOT terminated and NOT removed by
       // the process sweep, NOT removed again by the known-location sweep.
       os.AddFile("C:\\WINDOWS\\EXPLORE.EXE", FixtureThreat(4));
       os.AddProcess(44, "C:\\WINDOWS\\EXPLORE.EXE");
       os.AddProcess(48, "C:\\WINDOWS\\explore.exe").terminable = false;
     },
     {0, 3, 2, 2}},
};

TEST(ExitCodeTest, FollowsTheReportWheneverQuietOrDetectIsGiven) {
  for (const Scenario& scenario : kScenarios) {
    std::string boxText[4];
    for (int start = 0; start < 4; ++start) {
      SCOPED_TRACE(std::string(scenario.name) + ", arguments \"" + kStarts[start] + "\"");
      FakeServices os;
      os.InstallTypicalSystem();
      scenario.arrange(os);
      os.SetArguments(kStarts[start]);
      EXPECT_EQ(removal::RunProgram(os), scenario.exitCodes[start]);
      const bool quiet = start == 1 || start == 3;
      EXPECT_EQ(os.boxes.size(), quiet ? 0u : 1u);
      boxText[start] = quiet ? os.outputWritten : os.boxes.at(0).text;
    }
    // /quiet writes the bytes the box would have shown.
    EXPECT_EQ(boxText[1], boxText[0]) << scenario.name;
    EXPECT_EQ(boxText[3], boxText[2]) << scenario.name;
  }
}

// --- The Report on standard output ------------------------------------------

const std::string kRemovedReport = kBanner + Line(kIexplorer, "removed.");

FakeServices& PlantQuietRun(FakeServices& os, platform::Handle output) {
  os.InstallTypicalSystem();
  os.AddFile(kIexplorer, FixtureThreat(1));
  os.SetArguments("/quiet");
  os.standardOutput = output;
  return os;
}

TEST(QuietRunTest, ShortWritesAreContinuedUntilTheWholeReportIsOut) {
  for (std::uint32_t largest : {1u, 7u, 64u, 0u}) {
    FakeServices fresh;
    PlantQuietRun(fresh, platform::kFakeStandardOutput).largestWrite = largest;
    EXPECT_EQ(removal::RunProgram(fresh), 2) << largest;
    EXPECT_EQ(fresh.outputWritten, kRemovedReport) << largest;
    EXPECT_TRUE(fresh.boxes.empty()) << largest;
    EXPECT_TRUE(fresh.handleErrors().empty()) << largest;  // the handle is not closed
  }
}

void PlantManyRunningMatches(FakeServices& os) {
  os.InstallTypicalSystem();
  // Each match gives two lines of about 290 bytes.
  for (std::uint32_t i = 0; i < 130; ++i) {
    const std::string path =
        "C:\\Temp\\" + std::string(230, 'd') + "\\evil" + std::to_string(i) + ".exe";
    os.AddFile(path, FixtureThreat(1 + static_cast<int>(i % 6)));
    os.AddProcess(100 + 4 * i, path);
  }
}

TEST(LargeReportTest, AReportTooLargeForOneWriteArrivesWhole) {
  FakeServices shown;
  PlantManyRunningMatches(shown);
  removal::RunProgram(shown);
  ASSERT_EQ(shown.boxes.size(), 1u);
  ASSERT_GT(shown.boxes[0].text.size(), 64u * 1024u);

  FakeServices os;
  PlantManyRunningMatches(os);
  os.SetArguments("/quiet");
  EXPECT_EQ(removal::RunProgram(os), 2);
  EXPECT_EQ(os.outputWritten, shown.boxes[0].text);
  EXPECT_GT(Count(os, "WriteFile"), 2);
  for (const std::string& call : os.log) {
    if (call.rfind("WriteFile ", 0) == 0) EXPECT_LE(std::stoul(call.substr(10)), 32768u) << call;
  }
}

struct WriteFault {
  const char* name;
  std::function<void(FakeServices&)> arrange;
  std::string written;  // what reaches standard output
  long writeCalls;
};

TEST(QuietRunTest, AFailedOrMissingWriteChangesNeitherWhatWasDoneNorTheExitCode) {
  // The call number of the second WriteFile of a run cut into 10-byte writes.
  FakeServices probe;
  PlantQuietRun(probe, platform::kFakeStandardOutput).largestWrite = 10;
  removal::RunProgram(probe);
  const auto first = std::find_if(probe.log.begin(), probe.log.end(), [](const std::string& call) {
    return call.rfind("WriteFile", 0) == 0;
  });
  ASSERT_NE(first, probe.log.end());
  const std::size_t secondWrite = static_cast<std::size_t>(first - probe.log.begin()) + 2;

  const WriteFault faults[] = {
      {"no standard output", [](FakeServices& os) { os.standardOutput = platform::kNoHandle; },
       "", 0},
      {"standard output invalid",
       [](FakeServices& os) { os.standardOutput = platform::kInvalidHandle; }, "", 0},
      {"GetStandardOutput fails", [](FakeServices& os) { os.FailEveryCall(Call::GetStandardOutput); }, "",
       0},
      {"every write fails", [](FakeServices& os) { os.FailEveryCall(Call::WriteFile); }, "", 1},
      // Bounded, so that a writer that goes on trying fails instead of hanging.
      {"a write that takes nothing", [](FakeServices& os) { os.writesTakingNothing = 3; }, "", 1},
      {"the second write fails",
       [&](FakeServices& os) {
         os.largestWrite = 10;
         os.FailNthCall(secondWrite);
       },
       kBanner.substr(0, 10), 2},
  };

  for (const WriteFault& fault : faults) {
    FakeServices fresh;
    PlantQuietRun(fresh, platform::kFakeStandardOutput);
    fault.arrange(fresh);
    EXPECT_EQ(removal::RunProgram(fresh), 2) << fault.name;
    EXPECT_FALSE(fresh.HasFile(kIexplorer)) << fault.name;
    EXPECT_TRUE(fresh.boxes.empty()) << fault.name;
    EXPECT_EQ(fresh.outputWritten, fault.written) << fault.name;
    EXPECT_EQ(Count(fresh, "WriteFile"), fault.writeCalls) << fault.name;
  }
}

TEST(QuietRunTest, UnexpectedFailureIsWrittenToStandardOutputAndNeverShown) {
  const std::string failure =
      "SmartKiller Sweep stopped because of an unexpected error. Nothing more was done.\r\n";
  for (platform::Handle output : {platform::kFakeStandardOutput, platform::kNoHandle}) {
    FakeServices probe;
    removal::RunProgram(PlantQuietRun(probe, output));
    // From the second call on: the first reads the command line, and before
    // it is read the run cannot know that it is quiet.
    for (std::size_t n = 2; n <= probe.callCount(); ++n) {
      const std::string call = probe.log[n - 1];
      const std::string what = "throws at call " + std::to_string(n) + ": " + call;
      // Releases run in destructors, where a throw ends the program (the real
      // ones never throw); the registry reader catches whatever it meets.
      const std::string kind = call.substr(0, call.find(' '));
      if (kind == "CloseHandle" || kind == "UnmapView" || kind == "RegCloseKey") continue;
      const bool caughtInside = kind == "RegOpenKey" || kind == "RegQueryValue";
      FakeServices fresh;
      PlantQuietRun(fresh, output).ThrowOnNthCall(n);

      EXPECT_EQ(removal::RunProgram(fresh), caughtInside ? 2 : 1) << what;
      EXPECT_TRUE(fresh.boxes.empty()) << what;
      if (output == platform::kNoHandle) {
        EXPECT_EQ(Count(fresh, "WriteFile"), 0) << what;
      } else if (caughtInside) {
        EXPECT_EQ(fresh.outputWritten, kRemovedReport) << what;
      } else {
        ASSERT_GE(fresh.outputWritten.size(), failure.size()) << what;
        const std::size_t before = fresh.outputWritten.size() - failure.size();
        EXPECT_EQ(fresh.outputWritten.substr(before), failure) << what;
        // Only a Report cut short by the failure may come before it.
        EXPECT_EQ(kRemovedReport.rfind(fresh.outputWritten.substr(0, before), 0), 0u) << what;
      }
    }
  }
}

// --- /detect ---------------------------------------------------------------

TEST(DetectTest, BothSweepsLookButNothingIsTerminatedOrDeletedAndEachFileIsOneLine) {
  for (platform::OsVersion version :
       {platform::OsVersion{platform::kPlatformWin32Nt, 5},
        platform::OsVersion{platform::kPlatformWin32Windows, 4}}) {
    for (const char* arguments : {"/detect", "/n /quiet"}) {
      SCOPED_TRACE(std::string(arguments) + ", platform " + std::to_string(version.platformId));
      FakeServices os;
      os.version = version;
      os.InstallTypicalSystem();
      os.SetArguments(arguments);
      // Running outside the known locations; running from one (found by
      // both sweeps, named in another case); at a known location only.
      os.AddFile("C:\\Temp\\evil.exe", FixtureThreat(1));
      os.AddProcess(44, "C:\\Temp\\evil.exe");
      os.AddFile("C:\\WINDOWS\\EXPLORE.EXE", FixtureThreat(2));
      os.AddProcess(48, "C:\\WINDOWS\\Explore.exe");
      os.AddFile(kIexplorer, FixtureThreat(3));
      os.AddFile("C:\\WINDOWS\\explorer.exe", "the shell");
      os.AddProcess(8, "C:\\WINDOWS\\explorer.exe");

      EXPECT_EQ(removal::RunProgram(os), 2);

      const std::string expected = kBanner + Line("C:\\Temp\\evil.exe", "found.") +
                                   Line("C:\\WINDOWS\\Explore.exe", "found.") +
                                   Line(kIexplorer, "found.");
      const bool quiet = std::string(arguments).find("quiet") != std::string::npos;
      EXPECT_EQ(quiet ? os.outputWritten : os.boxes.at(0).text, expected);
      for (const char* path : {"C:\\Temp\\evil.exe", "C:\\WINDOWS\\EXPLORE.EXE", kIexplorer}) {
        EXPECT_TRUE(os.HasFile(path)) << path;
      }
      for (std::uint32_t id : {8u, 44u, 48u}) EXPECT_NE(os.FindProcess(id), nullptr) << id;
      for (const char* acting : {"DeleteFile", "OpenFileForDeletion", "SetDeleteDisposition",
                                 "TerminateProcess"}) {
        EXPECT_EQ(Count(os, acting), 0) << acting;
      }
      EXPECT_EQ(Count(os, "Sleep"), 0);
      for (const std::string& call : os.log) {
        EXPECT_EQ(call.find(" terminate"), std::string::npos) << call;
      }
      EXPECT_EQ(os.liveHandles(), 0u);
    }
  }
}

TEST(DetectTest, AFileBothSweepsReachUnderTwoNamesIsOneLine) {
  // The process list names the file by its short name, the known location by
  // its long one: the same file, reported once, by the process sweep.
  const char kShort[] = "C:\\PROGRA~1\\DIRECTX\\DIRECTX.EXE";
  FakeServices os;
  os.InstallTypicalSystem();
  os.SetArguments("/detect");
  os.AddFile(kDirectx, FixtureThreat(2));
  os.AddSecondName(kDirectx, kShort);
  os.AddProcess(44, kShort);
  // Same bytes, another file: a line of its own.
  os.AddFile(kIexplorer, FixtureThreat(2));

  EXPECT_EQ(removal::RunProgram(os), 2);
  EXPECT_EQ(os.boxes.at(0).text,
            kBanner + Line(kShort, "found.") + Line(kIexplorer, "found."));
}

TEST(DetectTest, AFileBothSweepsReachThatCannotBeIdentifiedIsOneLineByItsPath) {
  // Without identities only the path (ignoring case) tells that the process
  // sweep's match is the known location's.
  for (platform::OsVersion version : {platform::OsVersion{platform::kPlatformWin32Nt, 5},
                                      platform::OsVersion{platform::kPlatformWin32Windows, 4}}) {
    FakeServices os;
    os.version = version;
    os.InstallTypicalSystem();
    os.SetArguments("/detect");
    os.FailEveryCall(Call::GetFileIdentity);
    os.AddFile("C:\\WINDOWS\\EXPLORE.EXE", FixtureThreat(2));
    os.AddProcess(48, "C:\\WINDOWS\\Explore.exe");
    EXPECT_EQ(removal::RunProgram(os), 2);
    EXPECT_EQ(os.boxes.at(0).text,
              "SmartKiller Sweep 1.0.0. Free removal tool by the SmartKiller Sweep developers, "
              "provided as is, without warranty.\r\n\r\n"
              "CoolWWWSearch.SmartKiller (v1/v2) (C:\\WINDOWS\\Explore.exe) found.\r\n")
        << version.platformId;
  }
}

TEST(DetectTest, CleanSystemGivesTheNotFoundLineAndZero) {
  FakeServices os;
  os.InstallTypicalSystem();
  os.SetArguments("-n");
  EXPECT_EQ(removal::RunProgram(os), 0);
  ASSERT_EQ(os.boxes.size(), 1u);
  EXPECT_EQ(os.boxes[0].text, kBanner + NotFoundLine());
  EXPECT_EQ(os.boxes[0].title, "");
  EXPECT_EQ(os.boxes[0].style, platform::kMessageBoxOk);
}

}  // namespace
