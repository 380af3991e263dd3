// /eventlog against the fake: the events of each kind of run, with their IDs,
// levels and strings; the source's registration (missing, ours, someone
// else's, a link, dangling or not, refused); events that cannot be written; 95/98/ME; and
// runs without the switch, which touch no part of the Event Log.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <new>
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
using sweep_test::kBanner;
using sweep_test::kThreatName;
using sweep_test::Line;
using sweep_test::NotFoundLine;

const char kIexplorer[] = "C:\\WINDOWS\\IEXPLORER.EXE";
const char kEvil[] = "C:\\Temp\\evil.exe";
const char kCopy[] = "C:\\Users\\Bob\\copy.exe";
const char kVersion[] = "1.0.0";
// The last part of this key is the source's name, the same one the events must carry. The key lies
// directly below kApplicationKey, which one case makes refuse new subkeys.
const std::string kSourceKey =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\SmartKiller Sweep";
const std::string kApplicationKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
// The data of a registry string includes its closing null, so the expected bytes need it as well.
// %SystemRoot% stays unexpanded in the stored value.
const std::string kMessageFile = std::string("%SystemRoot%\\System32\\EventCreate.exe") + '\0';

constexpr std::uint16_t kInformation = platform::kEventInformation;
constexpr std::uint16_t kWarning = platform::kEventWarning;
constexpr std::uint16_t kError = platform::kEventError;

// Cuts the two characters of the line end, because events carry the Report's line without it. The
// text passed in must end in "\r\n".
std::string Without(const std::string& line) { return line.substr(0, line.size() - 2); }

// Calls that reached the fake (failed ones do not), "Name argument".
long Count(const FakeServices& os, const std::string& prefix) {
  // The comparison is by prefix, so callers can give a bare name or a name with the start of its
  // argument, such as "RegOpenKey SYSTEM". A bare name also matches longer names that begin with
  // it.
  return std::count_if(os.log.begin(), os.log.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// Calls the program made of one kind, failed ones too.
long CallsMade(const FakeServices& os, const std::string& name) {
  // Compares whole names in the list of calls made, not in the log, so a call that the fake was
  // told to fail is counted too. The check of refused registry values depends on this.
  return std::count(os.callNames().begin(), os.callNames().end(), name);
}

// What the run showed: the box's text, or what reached standard output.
std::string Shown(const FakeServices& os) {
  // Output takes precedence over boxes, which lets the same checks serve quiet runs and runs with
  // a box. A run that showed neither gives an empty string.
  if (!os.outputWritten.empty()) return os.outputWritten;
  return os.boxes.empty() ? std::string() : os.boxes.back().text;
}

// The line of the Report that starts with prefix, without its line end.
std::string LineStarting(const std::string& report, const std::string& prefix) {
  const std::size_t at = report.find(prefix);
  // Returning a text instead of an empty string makes the failed comparison itself say which line
  // was absent.
  if (at == std::string::npos) return "(no line \"" + prefix + "\")";
  return report.substr(at, report.find("\r\n", at) - at);
}

// --- The events of each kind of run ------------------------------------------

struct Expected {
  std::uint32_t id;
  std::uint16_t type;
  std::vector<std::string> strings;  // "<Report>": the whole Report; "<summary>": the scan's line
};

// arrange runs after the typical system is installed and the arguments are set, so it can add to
// that system or change it before the program starts.
struct EventRun {
  const char* name;
  const char* arguments;
  std::function<void(FakeServices&)> arrange;
  int exitCode;
  std::vector<Expected> events;
};

// The outcome is given twice, once inside the Report's sentence with its full stop and once as a
// string of its own, so a reader of the events need not parse the sentence. processId stays an
// empty string for a file, which keeps the later strings at the same positions.
Expected Action(std::uint32_t id, std::uint16_t type, const char* path, const char* outcome,
                const char* processId = "") {
  return {id, type,
          {Without(Line(path, (std::string(outcome) + ".").c_str())), kThreatName, path, outcome,
           processId, kVersion}};
}

// The ID is 200 plus the exit code, so a run ending in 3 writes event 203. The arguments are
// expected just as they were typed, "-EventLog /q" included, not in a normalised form.
Expected End(int exitCode, std::uint16_t type, const char* arguments) {
  return {200u + static_cast<std::uint32_t>(exitCode), type,
          {"<Report>", std::to_string(exitCode), arguments, kVersion}};
}

const std::vector<EventRun>& Runs() {
  static const std::vector<EventRun> runs = {
      {"clean", "/eventlog", [](FakeServices&) {}, 0, {End(0, kInformation, "/eventlog")}},
      {"removed", "/q /e",
       [](FakeServices& os) { os.AddFile(kIexplorer, FixtureThreat(1)); }, 2,
       {Action(103, kWarning, kIexplorer, "removed"), End(2, kWarning, "/q /e")}},
      {"NOT removed", "-EventLog /q",
       [](FakeServices& os) { os.AddFile(kIexplorer, FixtureThreat(1)).heldWithoutDeleteSharing = true; }, 3,
       {Action(104, kError, kIexplorer, "NOT removed"), End(3, kError, "-EventLog /q")}},
      {"terminated and removed", "/e",
       [](FakeServices& os) {
         os.AddFile(kEvil, FixtureThreat(3));
         os.AddProcess(44, kEvil);
       },
       2,
       {Action(101, kWarning, kEvil, "terminated", "44"), Action(103, kWarning, kEvil, "removed"),
        End(2, kWarning, "/e")}},
      {"NOT terminated", "/e /q",
       [](FakeServices& os) {
         os.AddFile(kEvil, FixtureThreat(3));
         os.AddProcess(44, kEvil).terminable = false;
       },
       3,
       {Action(102, kError, kEvil, "NOT terminated", "44"), Action(104, kError, kEvil, "NOT removed"),
        End(3, kError, "/e /q")}},
      {"could not be checked", "/e /q",
       [](FakeServices& os) {
         os.AddFile(kEvil, "MZ an honest program");
         os.AddProcess(44, kEvil).image = FixtureThreat(3);
       },
       5,
       {Action(105, kWarning, kEvil, "could not be checked", "44"), End(5, kWarning, "/e /q")}},
      {"/detect", "/detect /e",
       [](FakeServices& os) {
         os.AddFile(kEvil, FixtureThreat(3));
         os.AddProcess(44, kEvil);
         os.AddFile(kIexplorer, FixtureThreat(1));
       },
       2,
       {Action(100, kWarning, kEvil, "found", "44"), Action(100, kWarning, kIexplorer, "found"),
        End(2, kWarning, "/detect /e")}},
      {"/full with its summary", "/q /full /e",
       [](FakeServices& os) {
         os.AddFile(kIexplorer, FixtureThreat(1));
         os.AddFile(kCopy, FixtureThreat(2));
       },
       2,
       {Action(103, kWarning, kIexplorer, "removed"), Action(103, kWarning, kCopy, "removed"),
        {110, kInformation, {"<summary>", "complete", kVersion}}, End(2, kWarning, "/q /full /e")}},
      {"/full cancelled", "/full /e",
       [](FakeServices& os) {
         for (const char* path : {"C:\\Data\\a.exe", "C:\\Data\\b.exe", "C:\\Data\\c.exe"}) {
           os.AddFile(path, "MZ honest");
         }
         os.BeforeNextCall(Call::PeekProgressMessages, [&os] { os.cancelPressed = true; });
       },
       4,
       {{110, kInformation, {"<summary>", "cancelled", kVersion}}, End(4, kWarning, "/full /e")}},
      {"a log that failed", "/e /log C:\\Logs\\sweep.log",
       [](FakeServices& os) { os.AddFolder("C:\\Logs\\sweep.log"); }, 0,
       {{120, kWarning, {"<log>", "C:\\Logs\\sweep.log", kVersion}},
        End(0, kInformation, "/e /log C:\\Logs\\sweep.log")}},
      {"an unexpected failure", "/q /e",
       [](FakeServices& os) {
         os.AddFile(kIexplorer, FixtureThreat(1));
         os.BeforeNextCall(Call::ExpandEnvironmentStrings, [] { throw std::bad_alloc(); });
       },
       1, {End(1, kError, "/q /e")}},
  };
  return runs;
}

TEST(EventLogTest, EachKindOfRunWritesItsEventsWithTheirIdsLevelsAndStrings) {
  for (const EventRun& run : Runs()) {
    SCOPED_TRACE(run.name);
    FakeServices os;
    os.InstallTypicalSystem();
    os.SetArguments(run.arguments);
    run.arrange(os);
    EXPECT_EQ(removal::RunProgram(os), run.exitCode);
    const std::string report = Shown(os);
    // Every event was written: the Report says nothing of them.
    EXPECT_EQ(report.find("The events"), std::string::npos) << report;
    const auto& events = os.eventLog.events;
    ASSERT_EQ(events.size(), run.events.size()) << report;
    for (std::size_t i = 0; i < events.size(); ++i) {
      SCOPED_TRACE("event " + std::to_string(i));
      const Expected& expected = run.events[i];
      EXPECT_EQ(events[i].source, "SmartKiller Sweep");
      EXPECT_EQ(events[i].id, expected.id);
      EXPECT_EQ(events[i].type, expected.type);
      // The rows are shared and constant, so the markers are replaced in a copy. They are filled
      // in from what this run showed, which ties the events to the Report without spelling out its
      // text in the table.
      std::vector<std::string> strings = expected.strings;
      for (std::string& text : strings) {
        if (text == "<Report>") text = report;
        if (text == "<summary>") text = LineStarting(report, "Full scan");
        if (text == "<log>") text = LineStarting(report, "The log \"");
      }
      EXPECT_EQ(events[i].strings, strings);
      // Each fact in a string of its own: no tab or comma joins two.
      for (std::size_t s = 1; s + 1 < strings.size(); ++s) {
        if (expected.strings[s].rfind('<', 0) == 0) continue;
        EXPECT_EQ(events[i].strings[s].find_first_of("\t,"), std::string::npos) << events[i].strings[s];
      }
    }
    EXPECT_EQ(os.eventLog.sourcesOpen, 0u);
    test_support::ExpectAllReleased(os);
  }
}

// The events of a run with a match and of a clean run, as the real program
// writes them: nothing but what the table above also checks, kept as a
// whole so that the end event's Report is seen to be the shown one.
TEST(EventLogTest, TheEndEventCarriesTheWholeReportAsShown) {
  FakeServices os;
  os.InstallTypicalSystem();
  os.SetArguments("/e");
  os.AddFile(kIexplorer, FixtureThreat(1));
  EXPECT_EQ(removal::RunProgram(os), 2);
  ASSERT_EQ(os.boxes.size(), 1u);
  EXPECT_EQ(os.boxes[0].text, kBanner + Line(kIexplorer, "removed."));
  ASSERT_FALSE(os.eventLog.events.empty());
  EXPECT_EQ(os.eventLog.events.back().strings.at(0), kBanner + Line(kIexplorer, "removed."));
  // The box is still the last thing shown; the source is closed before it waits.
  EXPECT_EQ(os.log.back(), "MessageBox");
  // A message box waits for the user, so an event source still open at that point would stay open
  // for as long as the box does.
  EXPECT_EQ(*(os.log.end() - 2), "DeregisterEventSource");
}

TEST(EventLogTest, AReportLongerThanAnEventStringIsCutAndSaysSo) {
  FakeServices os;
  os.InstallTypicalSystem();
  os.SetArguments("/q /e /full");
  // The 300 paths alone make about 20,600 characters, and the rest of each line has to carry the
  // Report past the limit. The run is quiet, so the uncut Report can be read from the output and
  // compared.
  for (int i = 0; i < 300; ++i) {
    os.AddFile("C:\\Users\\Bob\\A folder with a long name to fill the Report\\copy" +
                   std::to_string(i) + ".exe",
               FixtureThreat(1));
  }
  EXPECT_EQ(removal::RunProgram(os), 2);
  ASSERT_FALSE(os.eventLog.events.empty());
  const std::string& report = os.eventLog.events.back().strings.at(0);
  // This guards the test itself: if the lines became shorter and the Report fitted, the checks
  // below would no longer be about cutting.
  ASSERT_GT(os.outputWritten.size(), 31839u);
  // 31,839 characters is the most that Windows takes in one event string. The note counts towards
  // it, so the part of the Report that is kept is shorter by the length of the note.
  EXPECT_EQ(report.size(), 31839u);
  const std::string note = "... (cut: the whole Report has " + std::to_string(os.outputWritten.size()) + " bytes)";
  EXPECT_EQ(report.substr(report.size() - note.size()), note);
  EXPECT_EQ(report.substr(0, report.size() - note.size()),
            os.outputWritten.substr(0, report.size() - note.size()));
}

// --- The source's registration ---------------------------------------------------

struct Registration {
  const char* name;
  std::function<void(FakeServices&)> arrange;
  bool valuesWritten;             // our two values set in a key this run created
  std::string lastLine;           // the Report's line about it, empty when none
  std::string messageFileAfter;   // EventMessageFile of the source's key afterwards
};

TEST(EventLogTest, TheSourceIsRegisteredOnlyWhereItIsMissingAndNeverThroughALink) {
  const std::string elsewhere = "SOFTWARE\\Elsewhere";
  const Registration cases[] = {
      {"missing", [](FakeServices&) {}, true, "", kMessageFile},
      {"present and ours",
       [](FakeServices& os) {
         os.SetRegistryString(kSourceKey, "EventMessageFile", "%SystemRoot%\\System32\\EventCreate.exe");
         os.SetRegistryBytes(kSourceKey, "TypesSupported", std::string("\x07\0\0\0", 4));
       },
       false, "", kMessageFile},
      {"present and someone else's",
       [](FakeServices& os) { os.SetRegistryString(kSourceKey, "EventMessageFile", "C:\\Other\\messages.dll"); },
       false, "", std::string("C:\\Other\\messages.dll") + '\0'},
      {"made by someone else between the look and the creation",
       [](FakeServices& os) {
         os.BeforeNextCall(Call::RegCreateKeyEx, [&os] {
           os.SetRegistryString(kSourceKey, "EventMessageFile", "C:\\Other\\messages.dll");
         });
       },
       false, "", std::string("C:\\Other\\messages.dll") + '\0'},
      {"a link made between the look and the creation",
       [elsewhere](FakeServices& os) {
         os.BeforeNextCall(Call::RegCreateKeyEx, [&os, elsewhere] {
           os.AddRegistryKey(elsewhere);
           os.AddRegistryLink(kSourceKey, elsewhere);
         });
       },
       false, "", ""},
      {"refused",
       [](FakeServices& os) { os.subkeysRefused.insert(platform::AsciiUpper(kApplicationKey)); },
       false, "The events' source \"SmartKiller Sweep\" could not be registered: Windows error 5.\r\n", ""},
      {"a value refused",
       [](FakeServices& os) { os.FailEveryCall(Call::RegSetValue); }, false,
       "The events' source \"SmartKiller Sweep\" could not be registered: Windows error 5.\r\n", ""},
  };
  for (const Registration& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServices os;
    os.InstallTypicalSystem();
    os.SetArguments("/q /e");
    os.AddFile(kIexplorer, FixtureThreat(1));
    c.arrange(os);
    EXPECT_EQ(removal::RunProgram(os), 2);
    EXPECT_EQ(os.outputWritten, kBanner + Line(kIexplorer, "removed.") + c.lastLine);
    // Registered or not, the events go out under the source's name.
    ASSERT_EQ(os.eventLog.events.size(), 2u);
    EXPECT_EQ(os.eventLog.events[0].source, "SmartKiller Sweep");
    EXPECT_EQ(os.RegistryValue(kSourceKey, "EventMessageFile"), c.messageFileAfter);
    const auto& types = os.valueTypes;
    const std::string key = platform::AsciiUpper(kSourceKey);
    if (c.valuesWritten) {
      EXPECT_EQ(types.at({key, "EVENTMESSAGEFILE"}), platform::kRegExpandSz);
      EXPECT_EQ(types.at({key, "TYPESSUPPORTED"}), platform::kRegDword);
      EXPECT_EQ(os.RegistryValue(kSourceKey, "TypesSupported"), std::string("\x07\0\0\0", 4));
    } else {
      EXPECT_EQ(CallsMade(os, "RegSetValue") != 0, std::string(c.name) == "a value refused");
    }
    EXPECT_TRUE(os.RegistryValue(elsewhere, "EventMessageFile").empty());
    test_support::ExpectAllReleased(os);
  }
}

// --- A source's key that is a registry link -------------------------------------

const char kLinkTarget[] =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\sweep.exe";
const std::string kControlSet = "SYSTEM\\ControlSet001";
const std::string kRefused =
    "The events' source \"SmartKiller Sweep\" could not be registered: its key is a registry link, refused.\r\n";

struct LinkCase {
  const char* name;
  bool controlSetLink;  // SYSTEM\CurrentControlSet a link to ControlSet001, as Windows has it
  bool sourceLink;      // the source's own key a link to kLinkTarget
  bool targetThere;
  bool madeDuringRun;   // the link made between the look and the creation
  bool refused;         // the Report says so; the source is registered when its key is no link
};

// A link is refused whether it leads to a key or nowhere: nothing is created
// or written, neither its target nor the link's own key changes, and the
// events still go out. A link made after the look is opened as itself,
// never followed. The links on the way to the key are followed.
TEST(EventLogTest, ASourceKeyThatIsARegistryLinkIsRefusedAndNothingIsCreated) {
  const LinkCase cases[] = {
      {"a link whose target is missing", false, true, false, false, true},
      {"a link to a key that is there", false, true, true, false, true},
      {"a link leading nowhere made between the look and the creation", false, true, false, true, false},
      {"a link to a key made between the look and the creation", false, true, true, true, false},
      {"CurrentControlSet a link on the way, the source missing", true, false, false, false, false},
      {"CurrentControlSet a link on the way, the source a link leading nowhere", true, true, false, false, true},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServices os;
    os.InstallTypicalSystem();
    os.SetArguments("/q /e");
    os.AddFile(kIexplorer, FixtureThreat(1));
    std::string sourceKey = kSourceKey;
    if (c.controlSetLink) {
      os.AddRegistryKey(kControlSet + "\\Services\\EventLog\\Application");
      os.AddRegistryLink("SYSTEM\\CurrentControlSet", kControlSet);
      sourceKey = kControlSet + "\\Services\\EventLog\\Application\\SmartKiller Sweep";
    }
    if (c.targetThere) os.SetRegistryString(kLinkTarget, "Debugger", "C:\\Tools\\debugger.exe");
    const std::map<std::string, std::string> target = os.RegistryValues(kLinkTarget);
    FakeServices linkAlone;
    linkAlone.AddRegistryLink(sourceKey, kLinkTarget);
    if (c.sourceLink && c.madeDuringRun) {
      os.BeforeNextCall(Call::RegCreateKeyEx, [&os, sourceKey] { os.AddRegistryLink(sourceKey, kLinkTarget); });
    } else if (c.sourceLink) {
      os.AddRegistryLink(sourceKey, kLinkTarget);
    }
    EXPECT_EQ(removal::RunProgram(os), 2);
    EXPECT_EQ(os.outputWritten, kBanner + Line(kIexplorer, "removed.") + (c.refused ? kRefused : ""));
    ASSERT_EQ(os.eventLog.events.size(), 2u);
    EXPECT_EQ(os.HasRegistryKey(kLinkTarget), c.targetThere);
    EXPECT_EQ(os.RegistryValues(kLinkTarget), target);
    if (c.sourceLink) {
      EXPECT_EQ(os.RegistryValues(sourceKey), linkAlone.RegistryValues(sourceKey));
      EXPECT_EQ(os.valueTypes.at({platform::AsciiUpper(sourceKey), "SYMBOLICLINKVALUE"}), platform::kRegLink);
      EXPECT_EQ(CallsMade(os, "RegSetValue"), 0);
    } else {
      EXPECT_EQ(os.RegistryValue(sourceKey, "EventMessageFile"), kMessageFile);
      EXPECT_EQ(os.RegistryValue(sourceKey, "TypesSupported"), std::string("\x07\0\0\0", 4));
    }
    // A link seen at the look is refused before anything is asked to be created.
    if (c.refused) EXPECT_EQ(CallsMade(os, "RegCreateKeyEx"), 0);
    test_support::ExpectAllReleased(os);
  }
  // 95/98/ME, whose registry has no links, take no options.
  EXPECT_EQ(removal::SourceKeyOptions({platform::kPlatformWin32Nt, 4}), platform::kRegOptionOpenLink);
  EXPECT_EQ(removal::SourceKeyOptions({platform::kPlatformWin32Windows, 4}), 0u);
}

// The look at the source's key failed: nothing is created, and the Report
// says why, as for any registration that failed.
TEST(EventLogTest, ALookAtTheSourceKeyThatFailedCreatesNothingAndSaysWhy) {
  for (Call failing : {Call::RegOpenKeyToQuery, Call::RegQueryValueType}) {
    SCOPED_TRACE(platform::CallName(failing));
    FakeServices os;
    os.InstallTypicalSystem();
    os.SetArguments("/q /e");
    os.AddFile(kIexplorer, FixtureThreat(1));
    // The type is asked only of a key that is there.
    if (failing == Call::RegQueryValueType) os.AddRegistryLink(kSourceKey, kLinkTarget);
    os.FailEveryCall(failing);
    EXPECT_EQ(removal::RunProgram(os), 2);
    EXPECT_EQ(os.outputWritten,
              kBanner + Line(kIexplorer, "removed.") +
                  "The events' source \"SmartKiller Sweep\" could not be registered: Windows error 5.\r\n");
    ASSERT_EQ(os.eventLog.events.size(), 2u);
    EXPECT_EQ(CallsMade(os, "RegCreateKeyEx"), 0);
    EXPECT_FALSE(os.HasRegistryKey(kLinkTarget));
    test_support::ExpectAllReleased(os);
  }
}

// --- Events that cannot be written -------------------------------------------------

struct WriteFault {
  const char* name;
  std::function<void(FakeServices&)> arrange;
  const char* error;
};

TEST(EventLogTest, EventsThatCannotBeWrittenChangeNothingButTheReportsLastLine) {
  const WriteFault faults[] = {
      {"the service stopped", [](FakeServices& os) { os.eventLog.serviceRunning = false; }, "1722"},
      {"no right to write", [](FakeServices& os) { os.eventLog.reportError = 5; }, "5"},
      {"the end event refused",
       [](FakeServices& os) {
         // Just before the second event, the run's end.
         os.BeforeNextCall(Call::ReportEvent, [&os] {
           os.BeforeNextCall(Call::ReportEvent, [&os] { os.eventLog.reportError = 1502; });
         });
       },
       "1502"},  // ERROR_LOG_FILE_FULL
  };
  for (const char* arguments : {"/e", "/q /e"}) {
    for (const WriteFault& fault : faults) {
      SCOPED_TRACE(std::string(fault.name) + ", " + arguments);
      FakeServices os;
      os.InstallTypicalSystem();
      os.SetArguments(arguments);
      os.AddFile(kIexplorer, FixtureThreat(1));
      fault.arrange(os);
      EXPECT_EQ(removal::RunProgram(os), 2);
      EXPECT_FALSE(os.HasFile(kIexplorer));
      // With the service stopped both events fail, yet the line is expected once. The exit code
      // and the removal are those of a run whose events were written.
      EXPECT_EQ(Shown(os), kBanner + Line(kIexplorer, "removed.") +
                               "The events could not be written to the Event Log: Windows error " +
                               fault.error + ".\r\n");
      EXPECT_EQ(os.boxes.size(), std::string(arguments) == "/e" ? 1u : 0u);
      test_support::ExpectAllReleased(os);
    }
  }
}

// --- Windows 95, 98 and ME -----------------------------------------------------------

TEST(EventLogTest, On95To98AndMeTheSwitchIsAcceptedWritesNothingAndTheReportSaysSo) {
  for (const char* arguments : {"/e", "/q /eventlog /log C:\\sweep.log"}) {
    SCOPED_TRACE(arguments);
    FakeServices os;
    os.version = {platform::kPlatformWin32Windows, 4};
    os.InstallTypicalSystem();
    os.SetArguments(arguments);
    os.AddFile(kIexplorer, FixtureThreat(1));
    EXPECT_EQ(removal::RunProgram(os), 2);
    EXPECT_EQ(Shown(os), kBanner + Line(kIexplorer, "removed.") +
                             "The events were not written: Windows 95, 98 and ME have no Event Log.\r\n");
    // Most names stand alone, but RegOpenKey is limited to keys under SYSTEM, so the test does not
    // forbid the program to open other keys.
    for (const char* call : {"RegisterEventSource", "ReportEvent", "RegOpenKeyForSubkeys",
                             "RegCreateKeyEx", "RegSetValue", "RegOpenKey SYSTEM"}) {
      EXPECT_EQ(Count(os, call), 0) << call;
    }
    test_support::ExpectAllReleased(os);
  }
}

// --- Without the switch --------------------------------------------------------------

TEST(EventLogTest, WithoutTheSwitchNoRunTouchesTheEventLog) {
  // The last two command lines do contain /e, but next to /? or an unknown switch it must have no
  // effect. Exit codes are not checked because these runs end in different ways.
  for (const char* arguments : {"", "/q", "/detect", "/q /full", "/log C:\\sweep.log", "/e /?", "/e /bogus"}) {
    SCOPED_TRACE(arguments);
    FakeServices os;
    os.InstallTypicalSystem();
    os.SetArguments(arguments);
    os.AddFile(kIexplorer, FixtureThreat(1));
    removal::RunProgram(os);
    for (const std::string& call : os.log) {
      for (const char* name : {"RegisterEventSource", "ReportEvent", "DeregisterEventSource",
                               "RegOpenKeyForSubkeys", "RegCreateKeyEx", "RegSetValue"}) {
        EXPECT_NE(call.rfind(name, 0), 0u) << call;
      }
      // Beyond the calls named above, this catches an access of another kind whose argument
      // mentions the Event Log, such as opening the source's key just to look at it.
      EXPECT_EQ(call.find("EventLog"), std::string::npos) << call;
    }
    EXPECT_TRUE(os.eventLog.events.empty());
    EXPECT_EQ(Shown(os).find("The events"), std::string::npos) << Shown(os);
  }
}

}  // namespace

// --- What the strings may hold ---------------------------------------------------

// A path outside the code page prints one way in the Report on standard
// output, the log and the events' lines; the events' path is its UTF-16,
// every character of its name, but for control characters and '<', which
// stay escaped as printed, so that no two files share it either.
TEST(EventLogTest, AnEventCarriesThePathInUtf16AndItsLineAsPrinted) {
  FakeServices os;
  os.InstallTypicalSystem();
  os.AddFolder("C:\\Logs");
  os.SetArguments("/q /e /full /log C:\\Logs\\sweep.log");
  os.fs.AddDrive('D', platform::kDriveFixed, 0xD15C);
  const struct {
    const char* stored;   // as the fake takes it
    const char* printed;  // in the Report
    std::u16string inEvent;
  } files[] = {
      {"D:\\x\\<U+0416>.exe", "D:\\x\\<U+003C>U+0416>.exe", u"D:\\x\\<U+003C>U+0416>.exe"},
      {"D:\\x\\a\tb.exe", "D:\\x\\a<U+0009>b.exe", u"D:\\x\\a<U+0009>b.exe"},
      {"D:\\x\\caf\xE9.exe", "D:\\x\\caf\xE9.exe", u"D:\\x\\caf\u00E9.exe"},
      {"D:\\x\\{U+0414}.exe", "D:\\x\\<U+0414>.exe", u"D:\\x\\\u0414.exe"},
      {"D:\\x\\{U+0416}.exe", "D:\\x\\<U+0416>.exe", u"D:\\x\\\u0416.exe"},
      {"D:\\x\\{U+1F600}.exe", "D:\\x\\<U+1F600>.exe", u"D:\\x\\\U0001F600.exe"},
  };
  for (const auto& file : files) os.AddFile(file.stored, FixtureThreat(1));
  EXPECT_EQ(removal::RunProgram(os), 2);
  std::string lines;
  for (const auto& file : files) lines += Line(file.printed, "removed.");
  EXPECT_NE(os.outputWritten.find(lines), std::string::npos) << os.outputWritten;
  ASSERT_TRUE(os.HasFile("C:\\Logs\\sweep.log"));
  EXPECT_NE(os.FindFile("C:\\Logs\\sweep.log")->contents.find(lines), std::string::npos);
  const auto& events = os.eventLog.events;
  ASSERT_EQ(events.size(), std::size(files) + 2);
  for (std::size_t i = 0; i < std::size(files); ++i) {
    SCOPED_TRACE(files[i].printed);
    EXPECT_EQ(events[i].id, 103u);
    EXPECT_EQ(events[i].strings.at(0), Without(Line(files[i].printed, "removed.")));
    EXPECT_EQ(events[i].wideStrings.at(2), files[i].inEvent);
  }
}

// No event string holds a control character, wherever one came in: a
// path, the log's name, the arguments. The end event's Report keeps only
// the CR LF that end its own lines.
TEST(EventLogTest, NoEventStringHoldsAControlCharacter) {
  struct Case {
    const char* what;
    std::string arguments;
    std::string threatPath;  // empty: none
  };
  std::vector<Case> cases;
  for (const char control : {'\x01', '\t', '\n', '\r', '\x1B', '\x7F'}) {
    const std::string name = std::string("a") + control + "b";
    cases.push_back({"in the log's name", "/q /e /log \"C:\\nodir\\" + name + ".log\"", ""});
    cases.push_back({"in the log's name, without /quiet", "/e /log \"C:\\nodir\\" + name + ".log\"", ""});
    cases.push_back({"in a path", "/q /e /full", "C:\\Temp\\" + name + ".exe"});
    cases.push_back({"in a path, with /detect", "/q /e /full /detect", "C:\\Temp\\" + name + ".exe"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.arguments + " " + c.threatPath);
    FakeServices os;
    os.InstallTypicalSystem();
    os.SetArguments(c.arguments);
    if (!c.threatPath.empty()) os.AddFile(c.threatPath, FixtureThreat(1));
    removal::RunProgram(os);
    const auto& events = os.eventLog.events;
    ASSERT_GE(events.size(), c.threatPath.empty() ? 2u : 3u);
    for (const platform::FakeEvent& event : events) {
      for (std::size_t s = 0; s < event.strings.size(); ++s) {
        std::string text = event.strings[s];
        if (event.id >= 200 && s == 0) {
          for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
            text.replace(at, 2, "  ");
          }
        }
        for (const char byte : text) {
          const auto value = static_cast<unsigned char>(byte);
          EXPECT_TRUE(value >= 0x20 && value != 0x7F) << "event " << event.id << ", string " << s + 1 << ": "
                                                       << static_cast<int>(value);
        }
      }
    }
    if (c.threatPath.empty()) {
      EXPECT_EQ(events[0].id, 120u);
      EXPECT_EQ(events[0].strings.at(1), "C:\\nodir\\a?b.log");
    }
  }
}
