// The full scan at speed against the fake: digest threads give the same
// Report as one thread, the progress window (shown at the screen only)
// moves forward and its Cancel ends the scan with nothing half done, and a
// Report longer than the screen gets its scrolling window.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "handles_released.h"
#include "fake/fake_services.h"
#include "removal/removal_run.h"
#include "sweep_fixture.h"

namespace {

using platform::Call;
using platform::FakeServices;
using sweep_test::FixtureThreat;
using sweep_test::Line;

// The progress window must carry exactly this title; the window test compares it with the titles
// the fake recorded.
const std::string kTitle = "SmartKiller Sweep";

// One set of planted files. RunTree calls plant after InstallTypicalSystem, so these files come on
// top of the fake's usual ones.
struct Tree {
  const char* what;
  std::function<void(FakeServices&)> plant;
};

// Matches spread between many other files, unreadable and read-only ones
// among them, on two drives.
void ManyFiles(FakeServices& os, int folders, int perFolder) {
  // The kind comes from a running number over all folders, so matches fall at different places in
  // each folder. With 20 per folder, F0 has kind 0 at 0, 7 and 14, while F1 starts at number 20,
  // kind 6, and has its first at file1. Of each seven files two are matches, one a non-matching
  // "MZ" file, one locked and three text.
  for (int f = 0; f < folders; ++f) {
    for (int i = 0; i < perFolder; ++i) {
      const std::string path = "C:\\Data\\F" + std::to_string(f) + "\\file" + std::to_string(i);
      const int kind = (f * perFolder + i) % 7;
      if (kind == 0) {
        // i % 6 keeps the number between 1 and 6, so file0 of F0 carries threat 1, which the
        // LongReport test relies on.
        os.AddFile(path + ".exe", FixtureThreat(1 + (i % 6)));
      } else if (kind == 1) {
        os.AddFile(path + ".exe", FixtureThreat(2)).readOnly = true;
      } else if (kind == 2) {
        // The length grows with i, so files of this kind within one folder differ in size and
        // content.
        os.AddFile(path + ".exe", "MZ" + std::string(100 + i, 'x'));
      } else if (kind == 3) {
        os.AddFile(path + ".exe", "MZ locked").lockedByOther = true;
      } else {
        os.AddFile(path + ".txt", std::string(10 + i, 't'));
      }
    }
  }
}

// Other tests take "many files" as kTrees[3] and count on its 12 * 20 = 240 files: a new tree
// belongs at the end, and a changed size needs the progress test changed too.
const Tree kTrees[] = {
    {"no files", [](FakeServices&) {}},
    {"one match", [](FakeServices& os) { os.AddFile("C:\\Temp\\copy.exe", FixtureThreat(3)); }},
    {"a few folders", [](FakeServices& os) { ManyFiles(os, 3, 5); }},
    {"many files", [](FakeServices& os) { ManyFiles(os, 12, 20); }},
    {"two drives", [](FakeServices& os) {
       ManyFiles(os, 4, 6);
       os.fs.AddDrive('D', platform::kDriveFixed, 0xD15C);
       os.AddFile("D:\\Backup\\copy.bin", FixtureThreat(2));
       os.AddFile("D:\\Backup\\other.bin", "MZ other");
     }},
};

// What a run is compared by. The exit code starts at -1 until RunProgram's result replaces it.
struct Outcome {
  int exitCode = -1;
  std::string report;
  std::vector<bool> present;
};

// Plants the tree, runs the whole program once and checks that its handles came back. A caller
// that must inject failures, press Cancel or look at the fake afterwards passes its own in keep;
// otherwise a local one is used and dies here, so its log is copied out through calls.
Outcome RunTree(const Tree& tree, const char* arguments, std::uint32_t processors,
            std::vector<std::string>* calls = nullptr, FakeServices* keep = nullptr) {
  FakeServices local;
  FakeServices& os = keep != nullptr ? *keep : local;
  os.InstallTypicalSystem();
  tree.plant(os);
  os.systemInfo.numberOfProcessors = processors;
  os.handlesMayBeQueued = processors > 1;
  os.SetArguments(arguments);
  std::vector<std::string> paths;
  Outcome outcome;
  outcome.exitCode = removal::RunProgram(os);
  // Wherever the Report went: standard output, its box, or its own window.
  outcome.report = os.outputWritten;
  // Later sources win: a box replaces standard output, and a report window replaces both. Of
  // several boxes the last one counts.
  if (!os.boxes.empty()) outcome.report = os.boxes.back().text;
  if (!os.reportWindows.empty()) outcome.report = os.reportWindows.back().text;
  test_support::ExpectAllReleased(os);
  if (calls != nullptr) *calls = os.log;
  return outcome;
}

// Each tree and argument set is run once on one processor as the yardstick, then on 2, 4 and 8.
// "/full" without /quiet is among them, so the runs that show a window are compared too.
TEST(FullScanThreads, ManyThreadsGiveTheReportOfOne) {
  for (const Tree& tree : kTrees) {
    for (const char* arguments : {"/full /quiet", "/full /detect /quiet", "/full"}) {
      const Outcome single = RunTree(tree, arguments, 1);
      for (std::uint32_t processors : {2u, 4u, 8u}) {
        SCOPED_TRACE(std::string(tree.what) + ", " + arguments + ", " + std::to_string(processors) +
                     " processors");
        std::vector<std::string> calls;
        const Outcome threaded = RunTree(tree, arguments, processors, &calls);
        EXPECT_EQ(threaded.report, single.report);
        EXPECT_EQ(threaded.exitCode, single.exitCode);
        // One thread for each processor, even for the tree with no files: the number does not
        // depend on how much there is to digest.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateThread"), processors);
        // The log entry includes the priority: -1 is below normal, so each digest thread must have
        // been lowered once.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetThreadPriority -1"), processors);
      }
    }
  }
}

TEST(FullScanThreads, OneProcessorDigestsOnTheWalksOwnThread) {
  std::vector<std::string> calls;
  RunTree(kTrees[3], "/full /quiet", 1, &calls);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateThread"), 0);
}

// Losing a thread call may cost speed but not results. Each call fails for the whole run, so the
// scan has to finish without it.
TEST(FullScanThreads, FailingThreadCallsStillGiveTheReportOfOne) {
  const Outcome single = RunTree(kTrees[3], "/full /quiet", 1);
  for (Call call : {Call::CreateThread, Call::SetThreadPriority, Call::WaitForSingleObject,
                    Call::GetSystemInfo, Call::GetProcessAffinityMask}) {
    SCOPED_TRACE(std::string("every ") + platform::CallName(call) + " fails");
    FakeServices os;
    os.FailEveryCall(call);
    const Outcome threaded = RunTree(kTrees[3], "/full /quiet", 4, nullptr, &os);
    // Proves the run really reached the failing call; without this the comparison could pass with
    // nothing tested.
    EXPECT_GT(os.failuresInjected(), 0u);
    EXPECT_EQ(threaded.report, single.report);
    EXPECT_EQ(threaded.exitCode, single.exitCode);
  }
}

// The numbers of a counts line, in order.
std::vector<long> Numbers(const std::string& text) {
  // A comma is skipped without ending the number, so "1,240 files" gives 1240, while in "240, 3"
  // the space does the separating. The space added to the text ends a number that stands last.
  std::vector<long> numbers;
  std::string digits;
  for (char c : text + " ") {
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c != ',' && !digits.empty()) {
      numbers.push_back(std::stol(digits));
      digits.clear();
    }
  }
  return numbers;
}

TEST(FullScanProgress, WindowForAFullScanAtTheScreenOnly) {
  const struct {
    const char* arguments;
    bool window;
  } kCases[] = {{"/full", true},           {"/full /detect", true}, {"/f", true},
                {"/full /quiet", false},   {"", false},             {"/detect", false},
                {"/quiet /detect", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    FakeServices os;
    RunTree(kTrees[3], c.arguments, 1, nullptr, &os);
    // Exactly one window for a full scan at the screen, none otherwise; the vector comparison also
    // catches a second window.
    EXPECT_EQ(os.progressWindowTitles, c.window ? std::vector<std::string>{kTitle} : std::vector<std::string>{});
    EXPECT_FALSE(os.progressWindowOpen);
    if (!c.window) EXPECT_TRUE(os.progress.empty());
  }
}

TEST(FullScanProgress, CountsRiseAndTheBarNeverGoesBack) {
  for (std::uint32_t processors : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(processors) + " processors");
    FakeServices os;
    RunTree(kTrees[3], "/full /detect", processors, nullptr, &os);
    // Guards the loop below, which would pass without checking anything if no progress had been
    // shown.
    ASSERT_GT(os.progress.size(), 5u);
    std::uint32_t position = 0;
    // Below zero, so that a first count of 0 is accepted and found > 0 at the end needs a real
    // match.
    long examined = -1, found = -1;
    bool scanning = false;
    for (const platform::ProgressShown& shown : os.progress) {
      EXPECT_GE(shown.position, position) << shown.counts;
      // The range's end itself is never shown, not even by the last update.
      EXPECT_LT(shown.position, platform::kProgressRange);
      position = shown.position;
      const std::vector<long> numbers = Numbers(shown.counts);
      // The bar's position is checked in the counting phase too; only the counts need the
      // three-number line of examined, total and found.
      if (numbers.size() != 3) continue;  // still counting
      scanning = true;
      // 12 folders of 20 files, the locked and read-only ones included.
      EXPECT_EQ(numbers[1], 240) << "the first pass counted every file: " << shown.counts;
      EXPECT_GE(numbers[0], examined) << shown.counts;
      EXPECT_GE(numbers[2], found) << shown.counts;
      EXPECT_EQ(shown.folder.rfind("C:\\Data\\F", 0), 0u) << shown.folder;
      examined = numbers[0];
      found = numbers[2];
    }
    EXPECT_TRUE(scanning);
    // position now holds the last value shown: the bar must have passed its middle by the end of
    // the scan.
    EXPECT_GT(position, platform::kProgressRange / 2);
    EXPECT_GT(found, 0);
  }
}

// The file each match line names, and whether it was removed.
void ExpectNothingHalfDone(const FakeServices& os, const std::string& report) {
  // For " (C:\a.exe) removed." found at 0, the path starts at 2, close is 10, and 10 - 0 - 2 = 8
  // characters give "C:\a.exe".
  for (std::size_t at = report.find(" (C:\\"); at != std::string::npos; at = report.find(" (C:\\", at + 1)) {
    const std::size_t close = report.find(") ", at);
    const std::string path = report.substr(at + 2, close - at - 2);
    // The 11 characters include the carriage return, so only a line ending right after "removed."
    // counts; with any other ending the file must still be there.
    const bool removed = report.compare(close, 11, ") removed.\r") == 0;
    EXPECT_EQ(const_cast<FakeServices&>(os).HasFile(path), !removed) << path;
  }
}

// Cancel pressed before each look at the window in turn: the scan ends
// after the file in hand, the Report says so with the counts so far, every
// handle is given back and no deletion is half done; exit code 4, or 3
// when an action failed.
TEST(FullScanProgress, CancelAtEveryPointEndsTheScanWithNothingHalfDone) {
  for (std::uint32_t processors : {1u, 4u}) {
    // With threads the producer also looks while it waits, so a run may
    // look a little more or less often than the one counted.
    FakeServices counting;
    // A run without Cancel, made only to learn how many looks there are to cancel at.
    RunTree(kTrees[3], "/full", processors, nullptr, &counting);
    const std::size_t looks = std::count(counting.log.begin(), counting.log.end(), "PeekProgressMessages");
    ASSERT_GT(looks, 3u);
    for (std::size_t look = 1; look <= looks; ++look) {
      SCOPED_TRACE(std::to_string(processors) + " processors, cancelled at look " + std::to_string(look));
      FakeServices os;
      std::size_t seen = 0;
      // A hook serves one call only, so press sets itself again until the chosen look. It captures
      // seen and press by reference; both live until the run is over.
      std::function<void()> press = [&] {
        if (++seen == look) {
          os.cancelPressed = true;
        } else {
          os.BeforeNextCall(Call::PeekProgressMessages, press);
        }
      };
      os.BeforeNextCall(Call::PeekProgressMessages, press);
      const Outcome outcome = RunTree(kTrees[3], "/full", processors, nullptr, &os);
      // False when a threaded run ended before reaching the chosen look; the Report must then not
      // speak of a cancel.
      const bool pressed = seen >= look;
      // On one processor each look must be reached. With threads the number varies, so this is
      // demanded only for the first half.
      if (processors == 1 || look <= looks / 2) EXPECT_TRUE(pressed);
      EXPECT_EQ(outcome.report.find("Full scan cancelled: ") != std::string::npos, pressed) << outcome.report;
      const bool failed = outcome.report.find("NOT removed.") != std::string::npos;
      // A failed action outranks the cancel in the exit code.
      if (pressed) EXPECT_EQ(outcome.exitCode, failed ? removal::kExitActionFailed : removal::kExitCancelled);
      ExpectNothingHalfDone(os, outcome.report);
      EXPECT_FALSE(os.progressWindowOpen);
    }
  }
}

TEST(FullScanProgress, CancelledScanCountsOnlyWhatItExamined) {
  FakeServices os;
  // Set once, so Cancel is pressed at the very first look, which comes while files are still being
  // counted.
  os.BeforeNextCall(Call::PeekProgressMessages, [&] { os.cancelPressed = true; });
  const Outcome outcome = RunTree(kTrees[3], "/full /detect", 1, nullptr, &os);
  // Cancelled while counting: nothing examined.
  EXPECT_NE(outcome.report.find("Full scan cancelled: 0 files in "), std::string::npos) << outcome.report;
  EXPECT_EQ(outcome.exitCode, removal::kExitCancelled);
}

// The yardstick is the quiet run, which opens no window. A failed look at the messages must not be
// taken for Cancel either, since the whole Report has to match.
TEST(FullScanProgress, AFailingWindowLeavesTheScanAsItIs) {
  const Outcome quiet = RunTree(kTrees[3], "/full /detect /quiet", 1);
  for (Call call : {Call::CreateProgressWindow, Call::SetProgressWindowTexts,
                    Call::PeekProgressMessages, Call::DestroyProgressWindow}) {
    SCOPED_TRACE(std::string("every ") + platform::CallName(call) + " fails");
    FakeServices os;
    os.FailEveryCall(call);
    const Outcome outcome = RunTree(kTrees[3], "/full /detect", 1, nullptr, &os);
    EXPECT_EQ(outcome.report, quiet.report);
    EXPECT_EQ(outcome.exitCode, quiet.exitCode);
  }
}

// The window needs all of these: /full, a known screen height, a Report longer than it, and a
// window that opens. Otherwise the Report goes to its box.
TEST(LongReport, RunsOffTheScreenIntoItsScrollingWindow) {
  const struct {
    const char* what;
    const char* arguments;
    std::uint32_t workAreaLines;
    Call failing;
    bool window;
  } kCases[] = {
      {"too long for the screen", "/full /detect", 20, Call::Sleep, true},
      {"fits the screen", "/full /detect", 500, Call::Sleep, false},
      {"screen unknown", "/full /detect", 0, Call::Sleep, false},
      {"work area cannot be read", "/full /detect", 20, Call::GetWorkAreaLines, false},
      {"window cannot be shown", "/full /detect", 20, Call::ShowReportWindow, false},
      {"without /full", "/detect", 2, Call::Sleep, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeServices os;
    os.workAreaLines = c.workAreaLines;
    // Sleep in the table means that no call fails; it is never made to fail itself.
    if (c.failing != Call::Sleep) os.FailEveryCall(c.failing);
    // A copy, so that plant can be replaced for one case while the shared table stays as it is.
    Tree tree = kTrees[3];
    if (std::string(c.arguments) == "/detect") {
      tree.plant = [](FakeServices& fake) {
        fake.AddFile("C:\\WINDOWS\\IEXPLORER.EXE", FixtureThreat(1));
        fake.AddFile("C:\\WINDOWS\\SYSTEM32\\IEXPLORER.EXE", FixtureThreat(2));
      };
    }
    const int exitCode = RunTree(tree, c.arguments, 1, nullptr, &os).exitCode;
    EXPECT_EQ(os.reportWindows.size(), c.window ? 1u : 0u);
    EXPECT_EQ(os.boxes.size(), c.window ? 0u : 1u);
    // at() throws when the expected window or box is missing, which fails the test instead of
    // reading past an empty vector.
    const platform::ShownBox& shown = c.window ? os.reportWindows.at(0) : os.boxes.at(0);
    EXPECT_EQ(shown.title, "");  // the same title as the box
    EXPECT_EQ(shown.text.rfind(sweep_test::kBanner, 0), 0u);
    // Both files are planted with threat 1, so the same kind of match line is expected for either.
    const std::string match = std::string(c.arguments) == "/detect" ? "C:\\WINDOWS\\IEXPLORER.EXE"
                                                                     : "C:\\Data\\F0\\file0.exe";
    EXPECT_NE(shown.text.find(Line(match, "found.")), std::string::npos) << shown.text;
    EXPECT_EQ(exitCode, removal::kExitFound);
  }
}

}  // namespace
