// The whole program against the fake Windows, with one service call failing
// at a time and with every call of one kind failing: the run must always end
// with the Report, give back every handle, delete only matches, and report
// only what really happened.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/fake_services.h"
#include "removal/removal_run.h"
#include "sweep_fixture.h"

namespace {

using platform::Call;
using platform::FakeServices;
using sweep_test::FixtureThreat;

struct Planted {
  const char* path;
  bool matches;
};

// Matches for both sweeps, one of them running from a known location, and
// honest files and processes beside them.
const Planted kFiles[] = {
    {"C:\\Temp\\evil.exe", true},
    {"C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE", true},
    {"C:\\WINDOWS\\IEXPLORER.EXE", true},
    {"C:\\PROGRAM FILES\\DIRECTX\\DIRECTX.EXE", true},
    {"C:\\WINDOWS\\EXPLORE.EXE", false},
    {"C:\\WINDOWS\\explorer.exe", false},
};

const platform::OsVersion kFamilies[] = {{platform::kPlatformWin32Nt, 5},
                                         {platform::kPlatformWin32Windows, 4}};

void PlantSystem(FakeServices& os, platform::OsVersion version) {
  os.version = version;
  os.InstallTypicalSystem();
  int threat = 1;
  for (const Planted& file : kFiles) {
    os.AddFile(file.path, file.matches ? FixtureThreat(threat++) : std::string("honest ") + file.path);
  }
  os.AddProcess(8, "C:\\WINDOWS\\explorer.exe");
  os.AddProcess(44, "C:\\Temp\\evil.exe");
  os.AddProcess(60, "C:\\WINDOWS\\system32\\kazaa.exe");
  os.AddProcess(4, "System").nameReadable = false;
}

bool ImageRunning(FakeServices& os, const std::string& path) {
  for (std::uint32_t id : {8u, 44u, 60u}) {
    platform::FakeProcess* process = os.FindProcess(id);
    if (process && platform::AsciiUpper(process->imagePath) == platform::AsciiUpper(path)) {
      return true;
    }
  }
  return false;
}

// Checks one finished run; what names the run in failure messages.
void CheckRun(FakeServices& os, int exitCode, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(os.liveHandles(), 0u);
  for (const std::string& error : os.handleErrors()) ADD_FAILURE() << error;
  for (const Planted& file : kFiles) {
    if (!file.matches) EXPECT_TRUE(os.HasFile(file.path)) << file.path;
  }
  // The Report is the last thing handed to Windows.
  ASSERT_EQ(os.log.back(), "MessageBox");
  const std::string report = os.boxes.empty() ? std::string() : os.boxes.back().text;
  if (os.boxes.empty()) return;  // the failure was the box itself
  ASSERT_EQ(report.rfind(removal::kBanner, 0), 0u);

  const std::string prefix = std::string(removal::kThreatName) + " (";
  std::map<std::string, bool> lastDeletion;  // by upper-case path: removed?
  std::size_t lineStart = std::string(removal::kBanner).size();
  while (lineStart < report.size()) {
    std::size_t end = report.find("\r\n", lineStart);
    ASSERT_NE(end, std::string::npos);
    std::string line = report.substr(lineStart, end - lineStart);
    lineStart = end + 2;
    if (line == std::string(removal::kThreatName) + " has not been found on your system.") {
      EXPECT_EQ(lineStart, report.size());
      continue;
    }
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    std::size_t close = line.rfind(") ");
    std::string path = line.substr(prefix.size(), close - prefix.size());
    std::string outcome = line.substr(close + 2);
    if (outcome == "removed." || outcome == "NOT removed.") {
      lastDeletion[platform::AsciiUpper(path)] = outcome == "removed.";
    } else if (outcome == "terminated.") {
      EXPECT_FALSE(ImageRunning(os, path)) << line;
    } else if (outcome == "NOT terminated.") {
      EXPECT_TRUE(ImageRunning(os, path)) << line;
    } else {
      ADD_FAILURE() << "unknown line: " << line;
    }
  }
  // A file is gone exactly when the last line about it says "removed.";
  // a later sweep may delete what an earlier one could not.
  for (const Planted& file : kFiles) {
    auto last = lastDeletion.find(platform::AsciiUpper(file.path));
    bool removed = last != lastDeletion.end() && last->second;
    EXPECT_EQ(os.HasFile(file.path), !removed) << file.path;
  }
}

TEST(FaultInjectionTest, FailingAnySingleCallStillEndsWithATrueReport) {
  std::size_t covered = 0;
  for (platform::OsVersion version : kFamilies) {
    FakeServices baseline;
    PlantSystem(baseline, version);
    CheckRun(baseline, removal::RunProgram(baseline), "no fault");
    const std::size_t calls = baseline.callCount();
    ASSERT_GT(calls, 50u);
    for (std::size_t k = 1; k <= calls; ++k) {
      FakeServices os;
      PlantSystem(os, version);
      os.FailNthCall(k);
      int exitCode = removal::RunProgram(os);
      EXPECT_EQ(os.failuresInjected(), 1u);
      covered += os.failuresInjected();
      CheckRun(os, exitCode, "platform " + std::to_string(version.platformId) + ", call " +
                                 std::to_string(k) + " fails: " + os.log[k - 1]);
    }
  }
  std::cout << "fault points covered: " << covered << " single calls\n";
}

TEST(FaultInjectionTest, FailingEveryCallOfOneKindStillEndsWithATrueReport) {
  std::size_t kinds = 0;
  for (int kind = 0; kind < platform::kCallKinds; ++kind) {
    Call call = static_cast<Call>(kind);
    std::size_t injected = 0;
    for (platform::OsVersion version : kFamilies) {
      FakeServices os;
      PlantSystem(os, version);
      os.FailEveryCall(call);
      int exitCode = removal::RunProgram(os);
      injected += os.failuresInjected();
      CheckRun(os, exitCode, std::string("every ") + CallName(call) + " fails");
    }
    EXPECT_GT(injected, 0u) << CallName(call) << " is never called";
    kinds += injected > 0 ? 1 : 0;
  }
  std::cout << "fault points covered: " << kinds << " kinds of call failing every time\n";
}

TEST(FaultInjectionTest, FaultWhileReadingAViewMakesTheFileUnreadable) {
  FakeServices os;
  PlantSystem(os, kFamilies[0]);
  os.FindFile("C:\\WINDOWS\\IEXPLORER.EXE")->readFault = true;
  int exitCode = removal::RunProgram(os);
  CheckRun(os, exitCode, "read fault");
  EXPECT_TRUE(os.HasFile("C:\\WINDOWS\\IEXPLORER.EXE"));
  EXPECT_EQ(os.boxes.back().text.find("IEXPLORER"), std::string::npos);
}

}  // namespace
