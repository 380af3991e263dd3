// The command line: how it is split into arguments, and what each argument
// (alone, in other cases, combined, or not understood) makes the program do,
// show where, and end with.
#include "removal/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "fake/fake_services.h"
#include "quote_argument.h"
#include "removal/removal_run.h"
#include "sweep_fixture.h"

namespace {

using sweep_test::kThreatName;

using sweep_test::kBanner;

using sweep_test::FixtureThreat;
using sweep_test::Line;
using Arguments = std::vector<std::string>;

struct SplitCase {
  const char* line;
  Arguments expected;
};

TEST(CommandLineTest, SplitsAsTheMicrosoftRuntimeDoes) {
  const SplitCase cases[] = {
      {"sweep.exe", {}},
      {"sweep.exe   ", {}},
      {"", {}},
      {"sweep.exe /q /n", {"/q", "/n"}},
      {"sweep.exe\t/q\t\t-n ", {"/q", "-n"}},
      {"\"C:\\Program Files\\sweep.exe\" /quiet", {"/quiet"}},
      // Inside a quoted name nothing is special, and the name ends at its quote.
      {"\"C:\\a b\\\\\"/q", {"/q"}},
      {"\"C:\\no closing quote /q", {}},
      // An unquoted name ends at the first blank, quotes and all.
      {"C:\\sweep\"a b\" c", {"b c"}},
      {"sweep.exe \"a b\" c", {"a b", "c"}},
      {"sweep.exe a\"b c\"d", {"ab cd"}},
      {"sweep.exe \"\"", {""}},
      {"sweep.exe \"", {""}},
      {"sweep.exe \"\" x", {"", "x"}},
      {"sweep.exe C:\\dir\\ a\\\\b", {"C:\\dir\\", "a\\\\b"}},
      {"sweep.exe a\\\"b", {"a\"b"}},
      {"sweep.exe a\\\\\"b c\"", {"a\\b c"}},
      {"sweep.exe a\\\\\\\"b", {"a\\\"b"}},
      {"sweep.exe \"a\\\\\" b", {"a\\", "b"}},
      {"sweep.exe \"C:\\dir\\\\\"", {"C:\\dir\\"}},
      // msvcrt.dll: "" inside quotes is a literal quote and closes the quoted part.
      {"sweep.exe \"a\"\"b\"", {"a\"b"}},
      {"sweep.exe \"a\"\"b c\"", {"a\"b", "c"}},
      {"sweep.exe \"\"\"\"", {"\""}},
      {"sweep.exe \"/qui\"et", {"/quiet"}},
      {"sweep.exe /\xe9t\xe9", {"/\xe9t\xe9"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(removal::SplitCommandLine(c.line), c.expected) << c.line;
  }
  EXPECT_EQ(removal::SplitCommandLine(nullptr), Arguments{});
}

TEST(CommandLineTest, ArgumentsQuotedByTheStarterComeBackUnchanged) {
  const Arguments arguments = {
      "/quiet", "", " ", "a b", "\"", "\\", "\\\\", "a\\", "a\\\"b", "\"\"", "C:\\Program Files\\",
      "\\\"\\", "tab\there", "x\"y\"z", "-N",
  };
  std::string line = sweep_test::QuoteArgument("C:\\Program Files\\sweep.exe");
  for (const std::string& argument : arguments) line += " " + sweep_test::QuoteArgument(argument);
  EXPECT_EQ(removal::SplitCommandLine(line.c_str()), arguments) << line;
}

// --- What each argument does ----------------------------------------------

enum class Where { Box, StandardOutput };
enum class Shown { RemovedReport, FoundReport, FullRemovedReport, FullFoundReport, Usage, NotUnderstood };

struct ArgumentCase {
  const char* arguments;
  Where where;
  Shown shown;
  int exitCode;
  const char* notUnderstood = "";  // the argument the usage names
};

const char kMatch[] = "C:\\WINDOWS\\IEXPLORER.EXE";

const ArgumentCase kArgumentCases[] = {
    {"", Where::Box, Shown::RemovedReport, 0},
    {"/quiet", Where::StandardOutput, Shown::RemovedReport, 2},
    {"/q", Where::StandardOutput, Shown::RemovedReport, 2},
    {"-QUIET", Where::StandardOutput, Shown::RemovedReport, 2},
    {"-q", Where::StandardOutput, Shown::RemovedReport, 2},
    {"/QuIeT", Where::StandardOutput, Shown::RemovedReport, 2},
    {"\"/quiet\"", Where::StandardOutput, Shown::RemovedReport, 2},
    {"/q /Q", Where::StandardOutput, Shown::RemovedReport, 2},
    {"/detect", Where::Box, Shown::FoundReport, 2},
    {"/n", Where::Box, Shown::FoundReport, 2},
    {"-N", Where::Box, Shown::FoundReport, 2},
    {"-DeTeCt", Where::Box, Shown::FoundReport, 2},
    {"/quiet /detect", Where::StandardOutput, Shown::FoundReport, 2},
    {"-n\t/Q", Where::StandardOutput, Shown::FoundReport, 2},
    // With /full the exit codes come without /quiet or /detect too; the file
    // the known-location sweep removed or found gets no second line.
    {"/full", Where::Box, Shown::FullRemovedReport, 2},
    {"-F", Where::Box, Shown::FullRemovedReport, 2},
    {"/f /n /q", Where::StandardOutput, Shown::FullFoundReport, 2},
    {"/FULL -detect", Where::Box, Shown::FullFoundReport, 2},
    {"/full:c", Where::Box, Shown::NotUnderstood, 87, "/full:c"},
    {"/?", Where::Box, Shown::Usage, 0},
    {"-?", Where::Box, Shown::Usage, 0},
    {"/HELP", Where::Box, Shown::Usage, 0},
    {"-help /quiet", Where::StandardOutput, Shown::Usage, 0},
    {"/q /?", Where::StandardOutput, Shown::Usage, 0},
    {"/? /detect", Where::Box, Shown::Usage, 0},
    {"/bogus", Where::Box, Shown::NotUnderstood, 87, "/bogus"},
    {"/quiet /bogus", Where::StandardOutput, Shown::NotUnderstood, 87, "/bogus"},
    {"/bogus -Q", Where::StandardOutput, Shown::NotUnderstood, 87, "/bogus"},
    {"/? /bogus", Where::Box, Shown::NotUnderstood, 87, "/bogus"},
    {"/detect /x /y", Where::Box, Shown::NotUnderstood, 87, "/x"},
    {"quiet", Where::Box, Shown::NotUnderstood, 87, "quiet"},
    {"--quiet", Where::Box, Shown::NotUnderstood, 87, "--quiet"},
    {"/quiet/detect", Where::Box, Shown::NotUnderstood, 87, "/quiet/detect"},
    {"/q:1", Where::Box, Shown::NotUnderstood, 87, "/q:1"},
    {"\"/quiet \"", Where::Box, Shown::NotUnderstood, 87, "/quiet "},
    {"/", Where::Box, Shown::NotUnderstood, 87, "/"},
    {"-", Where::Box, Shown::NotUnderstood, 87, "-"},
    {"\"\"", Where::Box, Shown::NotUnderstood, 87, ""},
    {"/h", Where::Box, Shown::NotUnderstood, 87, "/h"},
    {"/q \"x\r\ny\"", Where::StandardOutput, Shown::NotUnderstood, 87, "x??y"},
    // C1 controls (NEL is 0x85) as well; the letters of the code page stay.
    {"/q \"x\x7f\x80\x85\x9f\xa0\xe9y\"", Where::StandardOutput, Shown::NotUnderstood, 87,
     "x????\xa0\xe9y"},
    // /log alone makes the exit code tell what happened, in the box too.
    {"/log C:\\Logs\\sweep.log", Where::Box, Shown::RemovedReport, 2},
    {"/LOG:C:\\Logs\\sweep.log /q", Where::StandardOutput, Shown::RemovedReport, 2},
    {"-Log \"C:\\My Logs\\sweep.log\" /n", Where::Box, Shown::FoundReport, 2},
    {"/log", Where::Box, Shown::NotUnderstood, 87, "/log"},
    {"/log:", Where::Box, Shown::NotUnderstood, 87, "/log:"},
    {"/log /quiet", Where::StandardOutput, Shown::NotUnderstood, 87, "/log"},
    {"/logfile x", Where::Box, Shown::NotUnderstood, 87, "/logfile"},
    // /eventlog alone makes the exit code tell what happened too; written, its
    // events add nothing to the Report.
    {"/eventlog", Where::Box, Shown::RemovedReport, 2},
    {"-E /q", Where::StandardOutput, Shown::RemovedReport, 2},
    {"/n /EventLog /Q", Where::StandardOutput, Shown::FoundReport, 2},
    {"/e /?", Where::Box, Shown::Usage, 0},
    {"/eventlog:on", Where::Box, Shown::NotUnderstood, 87, "/eventlog:on"},
    {"/events", Where::Box, Shown::NotUnderstood, 87, "/events"},
};

void ExpectShown(const ArgumentCase& c, const std::string& text) {
  const std::string banner = kBanner;
  const std::string notUnderstood = "Argument not understood: \"";
  switch (c.shown) {
    case Shown::RemovedReport:
      EXPECT_EQ(text, banner + Line(kMatch, "removed."));
      break;
    case Shown::FoundReport:
      EXPECT_EQ(text, banner + Line(kMatch, "found."));
      break;
    case Shown::FullRemovedReport:
    case Shown::FullFoundReport: {
      const std::string start =
          banner + Line(kMatch, c.shown == Shown::FullRemovedReport ? "removed." : "found.");
      EXPECT_EQ(text.rfind(start + "Full scan: ", 0), 0u) << text;
      EXPECT_EQ(text.find("\r\n", start.size()) + 2, text.size()) << text;
      break;
    }
    case Shown::Usage:
    case Shown::NotUnderstood: {
      ASSERT_EQ(text.rfind(banner, 0), 0u) << text;
      EXPECT_NE(text.find("/quiet"), std::string::npos) << text;
      EXPECT_NE(text.find("/detect"), std::string::npos) << text;
      EXPECT_NE(text.find("/full"), std::string::npos) << text;
      EXPECT_NE(text.find("/eventlog"), std::string::npos) << text;
      const bool names = c.shown == Shown::NotUnderstood;
      EXPECT_EQ(text.find(notUnderstood + c.notUnderstood + "\"\r\n") == banner.size(), names)
          << text;
      if (!names) EXPECT_EQ(text.find(notUnderstood), std::string::npos) << text;
      EXPECT_EQ(text.find(kThreatName), std::string::npos) << text;
      break;
    }
  }
}

TEST(ArgumentTest, EachArgumentDecidesWhatIsDoneWhereItIsShownAndTheExitCode) {
  for (const ArgumentCase& c : kArgumentCases) {
    SCOPED_TRACE(std::string("arguments: ") + c.arguments);
    platform::FakeServices fresh;
    fresh.InstallTypicalSystem();
    fresh.fs.AddFolder("C:\\Logs");
    fresh.fs.AddFolder("C:\\My Logs");
    fresh.AddFile(kMatch, FixtureThreat(1));
    fresh.SetArguments(c.arguments);

    EXPECT_EQ(removal::RunProgram(fresh), c.exitCode);

    const bool removes = c.shown == Shown::RemovedReport || c.shown == Shown::FullRemovedReport;
    EXPECT_EQ(fresh.HasFile(kMatch), !removes);
    if (c.where == Where::Box) {
      ASSERT_EQ(fresh.boxes.size(), 1u);
      EXPECT_TRUE(fresh.outputWritten.empty());
      EXPECT_EQ(std::count(fresh.log.begin(), fresh.log.end(), "GetStandardOutput"), 0);
      ExpectShown(c, fresh.boxes[0].text);
      const bool report = c.shown != Shown::Usage && c.shown != Shown::NotUnderstood;
      EXPECT_EQ(fresh.boxes[0].title, report ? "" : "SmartKiller Sweep");
      EXPECT_EQ(fresh.boxes[0].style, c.shown == Shown::NotUnderstood
                                          ? platform::kMessageBoxIconError
                                          : platform::kMessageBoxOk);
    } else {
      EXPECT_TRUE(fresh.boxes.empty());
      ExpectShown(c, fresh.outputWritten);
    }
    if (c.shown == Shown::Usage || c.shown == Shown::NotUnderstood) {
      // Nothing swept: the command line is read, the desktop looked at and
      // the usage shown, no more.
      for (const std::string& call : fresh.log) {
        const std::string name = call.substr(0, call.find(' '));
        EXPECT_TRUE(name == "GetCommandLine" || name == "MessageBox" || name == "GetStandardOutput" ||
                    name == "WriteFile" || name == "GetProcessWindowStation" ||
                    name == "GetUserObjectInformation")
            << call;
      }
    }
    EXPECT_EQ(fresh.liveHandles(), 0u);
    EXPECT_TRUE(fresh.handleErrors().empty());
  }
}

TEST(ArgumentTest, WithoutArgumentsTheCommandLineIsTheOnlyNewCall) {
  for (const char* line : {"\"C:\\Tools\\smartkiller-sweep.exe\"", "sweep.exe", "sweep.exe   ",
                           ""}) {
    platform::FakeServices fresh;
    fresh.InstallTypicalSystem();
    fresh.commandLine = line;
    EXPECT_EQ(removal::RunProgram(fresh), 0) << line;
    EXPECT_EQ(fresh.log.front(), "GetCommandLine") << line;
    EXPECT_EQ(std::count(fresh.log.begin(), fresh.log.end(), "GetCommandLine"), 1) << line;
    EXPECT_EQ(std::count(fresh.log.begin(), fresh.log.end(), "GetStandardOutput"), 0) << line;
    EXPECT_EQ(fresh.log.back(), "MessageBox") << line;
    EXPECT_TRUE(fresh.outputWritten.empty()) << line;
  }
}

// What the caller is told the codes mean: every code a run can end with is
// named there, as a number of its own.
TEST(UsageTest, NamesEveryExitCodeARunCanEndWith) {
  const std::string usage = removal::UsageText(removal::Options{});
  const std::size_t codes = usage.find("Exit codes");
  ASSERT_NE(codes, std::string::npos) << usage;
  const std::string listed = usage.substr(codes);
  for (int code : {removal::kExitNotFound, removal::kExitFailed, removal::kExitFound,
                   removal::kExitActionFailed, removal::kExitCancelled,
                   removal::kExitInvalidArgument}) {
    const std::regex named("(^|[^0-9])" + std::to_string(code) + "[ :]");
    EXPECT_TRUE(std::regex_search(listed, named)) << "exit code " << code << " in\n" << listed;
  }
}

}  // namespace

// One log a run: a second /log, in either form, is the argument not
// understood, and the first stays the run's log (which gets the usage).
TEST(ArgumentTest, ASecondLogIsNotUnderstood) {
  struct {
    std::vector<std::string> arguments;
    const char* notUnderstood;
  } const cases[] = {
      {{"/log", "a.log", "/log", "b.log"}, "/log"},
      {{"/q", "/log:a.log", "-LOG:b.log"}, "-LOG:b.log"},
      {{"/log", "a.log", "/n", "/log:a.log"}, "/log:a.log"},
      {{"/log:a.log", "/bogus", "/log", "b.log"}, "/bogus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notUnderstood);
    const removal::Options options = removal::ReadOptions(c.arguments);
    EXPECT_FALSE(options.understood);
    EXPECT_EQ(options.notUnderstood, c.notUnderstood);
    EXPECT_EQ(options.logFile, "a.log");
  }
}
