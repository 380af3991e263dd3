// The whole program against the fake Windows, with one service call failing
// at a time and with every call of one kind failing, started without
// arguments, with /quiet, with /detect, with both, and with /full alone and
// with the others: the run must always end with the Report where it belongs,
// give back every handle, delete only matches (nothing at all with /detect),
// report only what really happened, count in the full scan's summary only
// what happened and name every file it lost, and end with the exit code the
// Report calls for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "handles_released.h"
#include "fake/fake_services.h"
#include "removal/removal_run.h"
#include "sweep_fixture.h"

namespace {

using sweep_test::kThreatName;

using sweep_test::kBanner;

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
    {"C:\\WINDOWS\\SYSTEM32\\SMSS.EXE", false},
    // For the full scan: copies under other names, on a second drive and
    // behind links, and what it passes over.
    {"C:\\Users\\Bob\\Downloads\\setup.exe", true},
    {"D:\\Backup\\copy.bin", true},
    {"O:\\outside\\target.exe", true},  // no drive O:, reached only through links
    {"C:\\Users\\Bob\\notes.txt", false},
    {"C:\\Users\\Bob\\tool.exe", false},
};

// Autostart entries: two that start matches (one in a user's hive, with the
// Windows folder to fill in), one that starts an honest program.
struct PlantedEntry {
  const char* printedKey;  // as the Report names the key
  const char* name;
  std::uint32_t type;
  const char* data;
  bool startsMatch;
};
const PlantedEntry kEntries[] = {
    {"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "IEXPLORER", platform::kRegSz,
     "\"C:\\WINDOWS\\IEXPLORER.EXE\" /start", true},
    {"HKU\\S-1-5-21-7\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "DirectX", platform::kRegExpandSz,
     "%ProgramFiles%\\DIRECTX\\DIRECTX.EXE", true},
    {"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "Shell", platform::kRegSz,
     "C:\\WINDOWS\\explorer.exe", false},
};

// Where the fake stores a key the Report names.
std::string StoredKey(const std::string& printed) {
  if (printed.rfind("HKLM\\", 0) == 0) return printed.substr(5);
  return platform::FakeRegistry::UsersKey(printed.substr(4));
}

// A second name (hard link) of a running match, in a folder the full scan walks.
const char kKazaa[] = "C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE";
const char kKazaaLink[] = "C:\\Users\\Bob\\kazaa.exe";

// NT 6 here stands for 64-bit Windows: the program under WOW64.
const platform::OsVersion kFamilies[] = {{platform::kPlatformWin32Nt, 5},
                                         {platform::kPlatformWin32Windows, 4},
                                         {platform::kPlatformWin32Nt, 6}};

// Where a copy that refuses to end runs (process 70).
bool RefusingCopyPlanted(platform::OsVersion version) {
  return version.platformId != platform::kPlatformWin32Nt || version.majorVersion == 6;
}

void PlantSystem(FakeServices& os, platform::OsVersion version) {
  os.version = version;
  if (version.majorVersion == 6) os.SetWow64();
  os.InstallTypicalSystem();
  os.fs.AddDrive('D', platform::kDriveFixed, 0xD15C);
  os.fs.AddDrive('E', 2);  // removable: never walked
  os.AddFile("E:\\stick.exe", FixtureThreat(1));
  int threat = 1;
  for (const Planted& file : kFiles) {
    const std::string honest = (platform::AsciiUpper(file.path).find(".EXE") != std::string::npos
                                    ? "MZ honest "
                                    : "honest ") +
                               std::string(file.path);
    os.AddFile(file.path, file.matches ? FixtureThreat(threat++ % 6 + 1) : honest);
  }
  os.FindFile("C:\\WINDOWS\\IEXPLORER.EXE")->readOnly = true;  // as a dropper leaves it
  for (const PlantedEntry& entry : kEntries) {
    os.SetRegistryBytes(StoredKey(entry.printedKey), entry.name, std::string(entry.data) + '\0', entry.type);
  }
  if (version.platformId == platform::kPlatformWin32Nt) os.AddSecondName(kKazaa, kKazaaLink);
  os.fs.AddFileLink("C:\\Users\\Bob\\link.exe", "O:\\outside\\target.exe", false);
  os.fs.AddFileLink("C:\\Users\\Bob\\symlink.exe", "O:\\outside\\target.exe", true);
  os.fs.AddFolderLink("C:\\Users\\Bob\\Outside", "O:\\outside", true);
  os.AddFile("C:\\Users\\Bob\\cloud.exe", FixtureThreat(1)).attributes = platform::kAttributeOffline;
  os.AddFile("C:\\Users\\Bob\\empty.exe", "");
  os.AddFile("C:\\Users\\Bob\\??.exe", "MZ unreachable");
  os.AddFile("C:\\Users\\Bob\\????.exe", "MZ short").shortName = "____~KN2.EXE";
  // Only the NT family can tell a folder that shows its own parent.
  if (version.platformId == platform::kPlatformWin32Nt) {
    os.fs.AddFolderLink("C:\\Users\\Bob\\Again", "C:\\Users", false);
  }
  os.AddProcess(8, "C:\\WINDOWS\\explorer.exe");
  os.AddProcess(44, "C:\\Temp\\evil.exe");
  os.AddProcess(60, "C:\\WINDOWS\\system32\\kazaa.exe");
  os.AddProcess(4, "System").nameReadable = false;
  // A copy that refuses to end, on 95/98/ME and 64-bit Windows: held still
  // and then resumed. Its file is on no drive, so no other sweep meets it.
  if (RefusingCopyPlanted(version)) {
    os.AddProcess(70, "O:\\outside\\target.exe").terminable = false;
  }
  // The session manager as NT 4.0 to 7 name it.
  os.AddProcess(12, "C:\\WINDOWS\\system32\\smss.exe").moduleFileName =
      "\\SystemRoot\\System32\\smss.exe";
  if (version.platformId == platform::kPlatformWin32Windows) {
    // Started by a tool with an environment of its own, on a system
    // without GetSystemWindowsDirectoryA.
    os.RemoveEnv("WINDIR");
    os.systemWindowsDirectoryPresent = false;
  }
}

bool ImageRunning(FakeServices& os, const std::string& path) {
  for (std::uint32_t id : {8u, 44u, 60u, 70u}) {
    platform::FakeProcess* process = os.FindProcess(id);
    if (process && platform::AsciiUpper(process->imagePath) == platform::AsciiUpper(path)) {
      return true;
    }
  }
  return false;
}

// Whether path is the image of one of the processes the world started,
// running or not.
bool ImageListed(FakeServices& os, const std::string& path) {
  for (std::uint32_t id : {8u, 44u, 60u, 12u, 70u}) {
    platform::FakeProcess* process = os.FindProcess(id);
    if (process == nullptr) continue;
    if (platform::AsciiUpper(process->imagePath) == platform::AsciiUpper(path)) return true;
  }
  return false;
}

// How the program is started, and what its arguments make of the run.
struct Start {
  const char* arguments;
  bool quiet;
  bool detectOnly;
  bool full = false;
  bool logged = false;  // to kLogFile
  bool events = false;  // /eventlog
  bool sourceRegistered = false;  // by an earlier run: the source's key is looked at, not created
};

const char kLogFile[] = "C:\\Logs\\sweep.log";

const Start kStarts[] = {
    {"", false, false},
    {"/quiet", true, false},
    {"/detect", false, true},
    {"/q -N", true, true},
    {"/full", false, false, true},
    {"/q /f /detect", true, true, true},
    {"/log C:\\Logs\\sweep.log", false, false, false, true},
    {"/q /LOG:C:\\Logs\\sweep.log", true, false, false, true},
    {"/e /log C:\\Logs\\sweep.log", false, false, false, true, true},
    {"/q /f /eventlog", true, false, true, false, true},
    {"/q /eventlog", true, false, false, false, true, true},
};

const std::uint32_t kProcessIds[] = {8, 44, 60, 4, 12, 70};

// What a run leaves behind.
struct Left {
  int exitCode = -1;
  std::string output;  // the box's text, or what reached standard output
  std::vector<bool> filesPresent;
  std::vector<bool> processesRunning;
};

Left WhatIsLeft(FakeServices& os, int exitCode, bool quiet) {
  Left left;
  left.exitCode = exitCode;
  left.output = quiet ? os.outputWritten : os.boxes.empty() ? std::string() : os.boxes.back().text;
  for (const Planted& file : kFiles) left.filesPresent.push_back(os.HasFile(file.path));
  for (std::uint32_t id : kProcessIds) left.processesRunning.push_back(os.FindProcess(id) != nullptr);
  return left;
}

std::optional<Call> KindOf(const std::string& logLine) {
  const std::string name = logLine.substr(0, logLine.find(' '));
  for (int kind = 0; kind < platform::kCallKinds; ++kind) {
    if (name == CallName(static_cast<Call>(kind))) return static_cast<Call>(kind);
  }
  return std::nullopt;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Checks the Report's lines against what happened, and the exit code
// against the lines. When the check after a deletion failed, a file that is
// gone may read "NOT removed.": the program could not tell.
// An autostart entry's line: of a planted entry that starts a match, and
// true to what became of the value.
void CheckEntryLine(FakeServices& os, Start start, const std::string& entry, const std::string& outcome) {
  for (const PlantedEntry& planted : kEntries) {
    if (entry != std::string(planted.printedKey) + " \"" + planted.name + "\"") continue;
    EXPECT_TRUE(planted.startsMatch) << entry;
    const bool present = !os.RegistryValue(StoredKey(planted.printedKey), planted.name).empty();
    if (start.detectOnly) {
      EXPECT_EQ(outcome, "found.") << entry;
      EXPECT_TRUE(present) << entry;
    } else if (outcome == "removed.") {
      EXPECT_FALSE(present) << entry;
    } else {
      EXPECT_EQ(outcome, "NOT removed.") << entry;
      EXPECT_TRUE(present) << entry;
    }
    return;
  }
  ADD_FAILURE() << "an entry not planted: " << entry << " " << outcome;
}

void CheckReport(FakeServices& os, int exitCode, Start start, const std::string& report,
                 std::optional<Call> failed) {
  ASSERT_EQ(report.rfind(kBanner, 0), 0u) << report;
  const std::string prefix = kThreatName + " (";
  const std::string notFound = kThreatName + " has not been found on your system.";
  std::map<std::string, bool> lastDeletion;  // by upper-case path: removed?
  std::set<std::string> foundPaths;          // by upper-case path
  bool anyOutcome = false;
  bool anyNot = false;
  bool anyNotChecked = false;
  bool listingFailed = false;
  std::size_t lineStart = kBanner.size();
  while (lineStart < report.size()) {
    std::size_t end = report.find("\r\n", lineStart);
    ASSERT_NE(end, std::string::npos);
    std::string line = report.substr(lineStart, end - lineStart);
    lineStart = end + 2;
    if (line == "The running processes could not be listed.") {
      // Said first, and only when the listing's own calls failed.
      EXPECT_EQ(lineStart, kBanner.size() + line.size() + 2) << report;
      EXPECT_TRUE(failed == Call::EnumProcesses || failed == Call::CreateProcessSnapshot) << report;
      listingFailed = true;
      continue;
    }
    if (line == notFound) {
      EXPECT_EQ(lineStart, report.size());
      EXPECT_FALSE(anyOutcome);
      continue;
    }
    if (StartsWith(line, "Full scan: ")) {
      EXPECT_TRUE(start.full) << line;
      continue;
    }
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    std::size_t close = line.rfind(") ");
    std::string path = line.substr(prefix.size(), close - prefix.size());
    std::string outcome = line.substr(close + 2);
    if (StartsWith(path, "HKLM\\") || StartsWith(path, "HKU\\")) {
      CheckEntryLine(os, start, path, outcome);
      anyOutcome = true;
      anyNot = anyNot || outcome == "NOT removed.";
      continue;
    }
    if (outcome == "could not be checked.") {
      // A running program whose file a failure kept from being read, or
      // read through another name (redirection left on), in any mode.
      EXPECT_TRUE(ImageListed(os, path) || path == "C:\\WINDOWS\\System32\\smss.exe") << line;
      anyNotChecked = true;
      continue;
    }
    anyOutcome = true;
    if (start.detectOnly) {
      EXPECT_EQ(outcome, "found.") << line;
      // Each planted file is one path, whichever sweep found it first.
      EXPECT_TRUE(foundPaths.insert(platform::AsciiUpper(path)).second) << "again: " << line;
      continue;
    }
    anyNot = anyNot || StartsWith(outcome, "NOT ");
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
  if (!start.quiet && !start.detectOnly && !start.full && !start.logged && !start.events) {
    EXPECT_EQ(exitCode, 0);
  } else {
    EXPECT_EQ(exitCode, anyNot || listingFailed ? 3 : anyOutcome ? 2 : anyNotChecked ? 5 : 0);
  }
  // EnumProcesses serves the listing alone: its failure is always said.
  const bool enumerated = std::any_of(os.log.begin(), os.log.end(), [](const std::string& call) {
    return StartsWith(call, "EnumProcesses ");
  });
  if (failed == Call::EnumProcesses && enumerated) EXPECT_TRUE(listingFailed) << report;
  // An entry that starts no match stays, whatever failed.
  for (const PlantedEntry& planted : kEntries) {
    if (!planted.startsMatch) EXPECT_FALSE(os.RegistryValue(StoredKey(planted.printedKey), planted.name).empty());
  }
  if (start.detectOnly) return;
  // A file is gone exactly when the last line about it says "removed.";
  // a later sweep may delete what an earlier one could not.
  for (const Planted& file : kFiles) {
    auto last = lastDeletion.find(platform::AsciiUpper(file.path));
    bool removed = last != lastDeletion.end() && last->second;
    // A failed look at whether the name went (by path, or by name relative
    // to the folder) cannot tell: "NOT removed." is the safe word then.
    if ((failed == Call::GetFileAttributes || failed == Call::OpenRelative) && !removed &&
        last != lastDeletion.end()) {
      continue;
    }
    EXPECT_EQ(os.HasFile(file.path), !removed) << file.path;
  }
  // The second name goes only with a line saying so, and with it the file:
  // "removed." for the first name is said only when none of the others is left.
  auto linkLine = lastDeletion.find(platform::AsciiUpper(kKazaaLink));
  const bool linkRemoved = linkLine != lastDeletion.end() && linkLine->second;
  if (os.version.platformId != platform::kPlatformWin32Nt) return;
  if (failed != Call::GetFileAttributes) EXPECT_EQ(os.HasFile(kKazaaLink), !linkRemoved) << report;
  auto kazaaLine = lastDeletion.find(platform::AsciiUpper(kKazaa));
  if (kazaaLine != lastDeletion.end() && kazaaLine->second && failed != Call::GetFileAttributes) {
    EXPECT_TRUE(!os.HasFile(kKazaaLink) || linkLine != lastDeletion.end()) << report;
  }
}

// The log holds the whole block, or the Report's last line says it could not
// be written; returns the Report without that line.
std::string CheckLog(FakeServices& os, int exitCode, const std::string& report) {
  const std::string failure = std::string("The log \"") + kLogFile + "\" could not be written: ";
  const std::size_t at = report.rfind(failure);
  const platform::FakeFile* log = os.FindFile(kLogFile);
  const std::string end = "2026-12-24T06:52:50Z exit code " + std::to_string(exitCode) + "\r\n";
  if (at != std::string::npos) {
    EXPECT_EQ(report.find("\r\n", at), report.size() - 2) << "not the last line: " << report;
    if (log != nullptr) EXPECT_NE(log->contents.substr(log->contents.size() - std::min(log->contents.size(), end.size())), end);
    return report.substr(0, at);
  }
  if (log == nullptr) {
    ADD_FAILURE() << "no log, and the Report does not say why";
    return report;
  }
  const std::string& block = log->contents;
  const std::size_t firstLine = block.find("\r\n");
  EXPECT_EQ(block.rfind("2026-12-24T06:52:50Z ", 0), 0u) << block;
  EXPECT_NE(block.substr(0, firstLine).find(" started, arguments: "), std::string::npos) << block;
  EXPECT_EQ(block.substr(firstLine + 2), report + end);
  return report;
}

// With /eventlog: on 95/98/ME the Report's last line says there is no Event
// Log and nothing was reported; on NT the events are the Report's action and
// summary lines, one each, and the run's end, unless the Report's last line
// says they could not all be written. Returns the Report without that line.
std::string CheckEvents(FakeServices& os, int exitCode, const std::string& report) {
  const auto& events = os.eventLog.events;
  const std::string lastLine = report.substr(report.rfind("\r\n", report.size() - 3) + 2);
  if (os.version.platformId != platform::kPlatformWin32Nt) {
    EXPECT_EQ(lastLine, "The events were not written: Windows 95, 98 and ME have no Event Log.\r\n");
    EXPECT_TRUE(events.empty());
    return report.substr(0, report.size() - lastLine.size());
  }
  if (StartsWith(lastLine, "The events could not be written to the Event Log: Windows error ")) {
    return report.substr(0, report.size() - lastLine.size());
  }
  std::string rest = report;
  if (StartsWith(lastLine, "The events' source \"SmartKiller Sweep\" could not be registered: Windows error ")) {
    rest = report.substr(0, report.size() - lastLine.size());
  }
  std::vector<std::string> expected;
  for (std::size_t at = 0; at < rest.size();) {
    const std::size_t end = rest.find("\r\n", at);
    const std::string line = rest.substr(at, end - at);
    at = end + 2;
    if (StartsWith(line, kThreatName + " (") || StartsWith(line, "Full scan") || StartsWith(line, "The log \"")) {
      expected.push_back(line);
    }
  }
  EXPECT_EQ(events.size(), expected.size() + 1) << report;
  for (std::size_t i = 0; i < events.size() && i < expected.size(); ++i) {
    EXPECT_EQ(events[i].strings.at(0), expected[i]);
  }
  if (!events.empty()) {
    EXPECT_EQ(events.back().id, 200u + static_cast<std::uint32_t>(exitCode));
    EXPECT_EQ(events.back().strings.at(0), rest);
  }
  return rest;
}

// The full scan's summary as count by what it counts: "files", "folders",
// "digested" and each passed-over phrase in its plural form.
using Summary = std::map<std::string, std::uint64_t>;

std::optional<Summary> ReadSummary(const std::string& report) {
  const std::size_t at = report.find("Full scan: ");
  if (at == std::string::npos) return std::nullopt;
  const std::string line = report.substr(at, report.find("\r\n", at) - at);
  static const std::regex kHead(
      R"(Full scan: ([0-9,]+) files? in ([0-9,]+) folders? examined, ([0-9,]+) executables? digested(; (.*))?\.)");
  std::smatch head;
  if (!std::regex_match(line, head, kHead)) {
    ADD_FAILURE() << "summary reads: " << line;
    return std::nullopt;
  }
  auto number = [](std::string digits) {
    digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
    return std::stoull(digits);
  };
  Summary summary{{"files", number(head[1])}, {"folders", number(head[2])}, {"digested", number(head[3])}};
  const std::string parts = head[5];
  static const std::regex kPart(R"(([0-9][0-9,]*) ([^,]+)|(the drives could not be listed))");
  // The first noun that fits, then every other word that has a plural.
  static const std::pair<const char*, const char*> kNouns[] = {
      {"file link ", "file links "}, {"file ", "files "}, {"folder ", "folders "},
      {"drive ", "drives "}, {"match ", "matches "}};
  static const std::pair<const char*, const char*> kOthers[] = {
      {" was ", " were "}, {"it is", "they are"}, {"its path", "their path"},
      {"(behind a link)", "(behind links)"}};
  for (auto it = std::sregex_iterator(parts.begin(), parts.end(), kPart); it != std::sregex_iterator(); ++it) {
    if ((*it)[3].matched) {
      summary["the drives could not be listed"] = 1;
      continue;
    }
    std::string phrase = std::string((*it)[2]) + " ";
    auto pluralOf = [&](const std::pair<const char*, const char*>& plural) {
      const std::size_t found = phrase.find(plural.first);
      if (found == std::string::npos) return false;
      phrase.replace(found, std::strlen(plural.first), plural.second);
      return true;
    };
    for (const auto& noun : kNouns) {
      if (pluralOf(noun)) break;
    }
    for (const auto& other : kOthers) pluralOf(other);
    phrase.pop_back();
    summary[phrase] = number((*it)[1]);
  }
  return summary;
}

std::uint64_t Of(const Summary& summary, const std::string& what) {
  auto it = summary.find(what);
  return it == summary.end() ? 0 : it->second;
}

// What the full scan of the planted tree counts without faults.
std::string ExpectedSummary(platform::OsVersion version, bool detectOnly) {
  const bool nt = version.platformId == platform::kPlatformWin32Nt;
  // Without /detect the sweeps before have removed four matches, and the
  // second name (NT) with its first. The NT family reaches every name by
  // the name listed; 95/98/ME cannot pass a name with '?' that has no 8.3 name.
  return std::string("Full scan: ") +
         (detectOnly ? (nt ? "18 files in 11 folders examined, 14" : "17 files in 11 folders examined, 12")
                     : (nt ? "13 files in 11 folders examined, 9" : "13 files in 11 folders examined, 8")) +
         " executables digested; " + (nt ? "" : "1 file could not be reached, ") +
         "1 file was not opened because it is offline, 1 empty file "
         "passed over, 1 file link not followed, 1 linked folder not entered, " +
         (nt ? "1 folder already on its path not entered again, " : "") +
         "1 match on another volume (behind a link) left alone.\r\n";
}

// A fault may lose files and folders from the walk, or make files
// unreadable, but never silently: whatever is missing against the run
// without faults is named, and nothing passed over is invented.
void CheckSummary(const std::string& report, const std::string& baselineReport) {
  const std::optional<Summary> base = ReadSummary(baselineReport);
  const std::optional<Summary> now = ReadSummary(report);
  ASSERT_TRUE(base.has_value());
  ASSERT_TRUE(now.has_value()) << report;
  for (const char* counted : {"files", "folders", "digested", "files could not be reached",
                              "files were not opened because they are offline",
                              "empty files passed over", "file links not followed",
                              "linked folders not entered",
                              "folders already on their path not entered again",
                              "folders replaced since they were listed and not entered",
                              "files replaced since they were listed and not digested",
                              "matches on another volume (behind links) left alone"}) {
    EXPECT_LE(Of(*now, counted), Of(*base, counted)) << counted;
  }
  const bool listingLost = Of(*now, "folders could not be listed") > Of(*base, "folders could not be listed") ||
                           Of(*now, "drives could not be read") > Of(*base, "drives could not be read") ||
                           Of(*now, "the drives could not be listed") > 0;
  if (Of(*now, "files") < Of(*base, "files") || Of(*now, "folders") < Of(*base, "folders")) {
    EXPECT_TRUE(listingLost) << report;
  }
  if (Of(*now, "digested") < Of(*base, "digested")) {
    EXPECT_TRUE(Of(*now, "files could not be read") > Of(*base, "files could not be read") || listingLost)
        << report;
  }
}

// Kinds of call that only the walk and the full scan's check make.
bool OnlyTheWalkCalls(Call call) {
  for (Call walking : {Call::GetLogicalDriveStrings, Call::GetDriveType, Call::GetVolumeInformation,
                       Call::FindFirstFile, Call::FindNextFile, Call::FindClose, Call::OpenFolder,
                       Call::ReadFile, Call::ReadFolderEntries, Call::OpenRelative, Call::GetFileAttributeTag}) {
    if (call == walking) return true;
  }
  return false;
}

// Checks one finished run; failed is the kind of call that failed, what
// names the run in failure messages, baseline is the same run without faults.
// Its summary is compared with the baseline's when the walk met the same
// tree: the fault struck only once the walk had begun.
void CheckRun(FakeServices& os, int exitCode, Start start, std::optional<Call> failed,
              const std::string& what, const Left& baseline, const std::string& failedCall = "",
              bool sameTree = false) {
  SCOPED_TRACE(what);
  test_support::ExpectAllReleased(os);
  for (const Planted& file : kFiles) {
    if (!file.matches) EXPECT_TRUE(os.HasFile(file.path)) << file.path;
  }
  // Without its command line the program runs as one started without arguments.
  if (failed == Call::GetCommandLine) start = kStarts[0];
  ASSERT_FALSE(os.callNames().empty());
  const std::string last = os.callNames().back();
  // The box is the last thing handed to Windows, and the only one shown.
  // Standard output is written as the Report grows.
  if (start.quiet) {
    EXPECT_TRUE(os.boxes.empty());
  } else {
    EXPECT_EQ(last, "MessageBox");
    EXPECT_TRUE(os.outputWritten.empty());
  }
  if (start.detectOnly) {
    for (const std::string line : os.callNames()) {
      EXPECT_FALSE(StartsWith(line, "TerminateProcess") || StartsWith(line, "DeleteFile")) << line;
    }
    for (const Planted& file : kFiles) EXPECT_TRUE(os.HasFile(file.path)) << file.path;
    for (std::uint32_t id : kProcessIds) {
      if (id != 70 || RefusingCopyPlanted(os.version)) EXPECT_NE(os.FindProcess(id), nullptr) << id;
    }
  }
  const bool outputFailed =
      start.quiet ? failed == Call::GetStandardOutput ||
                        (failed == Call::WriteFile && failedCall.find(" to a file") == std::string::npos)
                  : failed == Call::MessageBox;
  if (!outputFailed) {
    std::string report = WhatIsLeft(os, exitCode, start.quiet).output;
    if (start.events) report = CheckEvents(os, exitCode, report);
    if (start.logged) report = CheckLog(os, exitCode, report);
    CheckReport(os, exitCode, start, report, failed);
    if (start.full) {
      EXPECT_TRUE(ReadSummary(report).has_value()) << report;
      if (sameTree) CheckSummary(report, baseline.output);
    }
    return;
  }
  // The output comes last: its failure changes neither what was done nor
  // the exit code, and what did get out is the start of the whole.
  const Left left = WhatIsLeft(os, exitCode, start.quiet);
  EXPECT_EQ(left.exitCode, baseline.exitCode);
  EXPECT_EQ(left.filesPresent, baseline.filesPresent);
  EXPECT_EQ(left.processesRunning, baseline.processesRunning);
  EXPECT_EQ(baseline.output.rfind(left.output, 0), 0u) << left.output;
}

std::string Describe(platform::OsVersion version, Start start) {
  return "platform " + std::to_string(version.platformId) + ", arguments \"" + start.arguments +
         "\"";
}

// A fake planted for version and started as start; no fault set yet.
void Prepare(FakeServices& os, platform::OsVersion version, Start start) {
  PlantSystem(os, version);
  // A log is created only in a folder that is there.
  if (start.logged) os.fs.AddFolder("C:\\Logs");
  if (start.sourceRegistered) {
    const char* const key = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\SmartKiller Sweep";
    os.SetRegistryBytes(key, "EventMessageFile", std::string("%SystemRoot%\\System32\\EventCreate.exe") + '\0',
                        platform::kRegExpandSz);
    os.SetRegistryBytes(key, "TypesSupported", std::string("\x07\0\0\0", 4), platform::kRegDword);
  }
  os.SetArguments(start.arguments);
}

// Runs the program on a prepared fake without faults: what it leaves.
Left RunWithoutFaults(FakeServices& os, platform::OsVersion version, Start start) {
  Prepare(os, version, start);
  return WhatIsLeft(os, removal::RunProgram(os), start.quiet);
}

// Each start on each family is a case of its own, so that the matrix's
// runs, which are most of this suite's time, spread over the processors.
struct MatrixCase {
  Start start;
  platform::OsVersion version;
};

std::vector<MatrixCase> EveryStartOnEveryFamily() {
  std::vector<MatrixCase> cases;
  for (Start start : kStarts) {
    for (platform::OsVersion version : kFamilies) cases.push_back({start, version});
  }
  return cases;
}

// "Nt5_Quiet_Full": the family, then what the start asks for.
std::string MatrixCaseName(const ::testing::TestParamInfo<MatrixCase>& info) {
  const platform::OsVersion& version = info.param.version;
  const Start& start = info.param.start;
  std::string name = version.platformId != platform::kPlatformWin32Nt ? "Windows9x"
                                                                      : "Nt" + std::to_string(version.majorVersion);
  const std::pair<bool, const char*> parts[] = {{start.quiet, "Quiet"},     {start.detectOnly, "Detect"},
                                                {start.full, "Full"},       {start.logged, "Log"},
                                                {start.events, "EventLog"}, {start.sourceRegistered, "Registered"}};
  bool any = false;
  for (const auto& [asked, part] : parts) {
    if (!asked) continue;
    name += std::string("_") + part;
    any = true;
  }
  return any ? name : name + "_NoArguments";
}

void PrintTo(const MatrixCase& matrixCase, std::ostream* out) {
  *out << Describe(matrixCase.version, matrixCase.start);
}

class FaultMatrixTest : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(FaultMatrixTest, FailingAnySingleCallStillEndsWithATrueReport) {
  const Start start = GetParam().start;
  const platform::OsVersion version = GetParam().version;
  std::size_t covered = 0;
  FakeServices baseline;
  const Left left = RunWithoutFaults(baseline, version, start);
  CheckRun(baseline, left.exitCode, start, std::nullopt, Describe(version, start) + ", no fault", left);
  if (start.full) EXPECT_EQ(ReadSummary(left.output), ReadSummary(ExpectedSummary(version, start.detectOnly)));
  const std::size_t calls = baseline.callCount();
  ASSERT_GT(calls, 50u);
  const auto walkStart = std::find_if(baseline.log.begin(), baseline.log.end(), [](const std::string& line) {
    return StartsWith(line, "GetLogicalDriveStrings");
  });
  EXPECT_EQ(walkStart != baseline.log.end(), start.full);
  const std::size_t firstWalkCall = static_cast<std::size_t>(walkStart - baseline.log.begin()) + 1;
  for (std::size_t k = 1; k <= calls; ++k) {
    FakeServices os;
    Prepare(os, version, start);
    os.FailNthCall(k);
    int exitCode = removal::RunProgram(os);
    EXPECT_EQ(os.failuresInjected(), 1u);
    covered += os.failuresInjected();
    // The k-th call is the baseline's k-th: the runs are the same until it.
    CheckRun(os, exitCode, start, KindOf(baseline.log[k - 1]),
             Describe(version, start) + ", call " + std::to_string(k) + " fails: " + baseline.log[k - 1], left,
             baseline.log[k - 1], k >= firstWalkCall);
  }
  std::cout << "fault points covered: " << covered << " single calls\n";
}

// On one processor (as the fake has unless told otherwise) the walk's own
// thread digests; these calls come with several, and the Report's own
// window with a Report longer than the screen (full_scan_threads_test.cpp
// fails them).
bool UsedOnlyByDigestThreads(Call call) {
  return call == Call::CreateThread || call == Call::SetThreadPriority ||
         call == Call::WaitForSingleObject || call == Call::ShowReportWindow;
}

// Views, threads, the machine's description and the windows serve the full
// scan alone: the described sweeps read every file in one view, on one
// thread, and show their Report in the message box.
bool UsedOnlyByTheFullScan(Call call) {
  switch (call) {
    case Call::GetSystemInfo:
    case Call::CreateProgressWindow:
    case Call::SetProgressWindowTexts:
    case Call::PeekProgressMessages:
    case Call::DestroyProgressWindow:
    case Call::GetWorkAreaLines:
    case Call::ShowReportWindow:
    case Call::GetProcessAffinityMask:
      return true;
    default:
      return UsedOnlyByDigestThreads(call);
  }
}

TEST_P(FaultMatrixTest, FailingEveryCallOfOneKindStillEndsWithATrueReport) {
  const Start start = GetParam().start;
  const platform::OsVersion version = GetParam().version;
  FakeServices baseline;
  const Left left = RunWithoutFaults(baseline, version, start);
  std::size_t kinds = 0;
  for (int kind = 0; kind < platform::kCallKinds; ++kind) {
    Call call = static_cast<Call>(kind);
    FakeServices os;
    Prepare(os, version, start);
    os.FailEveryCall(call);
    int exitCode = removal::RunProgram(os);
    if (!start.full && UsedOnlyByTheFullScan(call)) {
      EXPECT_EQ(os.failuresInjected(), 0u) << CallName(call) << " is called without /full";
    }
    CheckRun(os, exitCode, start, call, Describe(version, start) + ", every " + CallName(call) + " fails", left,
             "", OnlyTheWalkCalls(call));
    kinds += os.failuresInjected() > 0 ? 1 : 0;
  }
  std::cout << "fault points covered: " << kinds << " kinds of call failing every time\n";
}

INSTANTIATE_TEST_SUITE_P(EveryStart, FaultMatrixTest, ::testing::ValuesIn(EveryStartOnEveryFamily()),
                         MatrixCaseName);

// A kind of call fails in the matrix above exactly when a run without faults
// makes it (the runs are the same until its first call), so the runs without
// faults show that no kind of the list goes unfailed.
TEST(FaultInjectionTest, EveryKindOfCallIsMadeByTheMatrixsRuns) {
  std::set<Call> made;
  for (const MatrixCase& matrixCase : EveryStartOnEveryFamily()) {
    FakeServices baseline;
    RunWithoutFaults(baseline, matrixCase.version, matrixCase.start);
    for (const std::string& line : baseline.log) {
      const std::optional<Call> call = KindOf(line);
      ASSERT_TRUE(call.has_value()) << line;
      made.insert(*call);
    }
  }
  for (int kind = 0; kind < platform::kCallKinds; ++kind) {
    Call call = static_cast<Call>(kind);
    if (UsedOnlyByDigestThreads(call)) continue;
    EXPECT_EQ(made.count(call), 1u) << CallName(call) << " is never called";
  }
}

TEST(FaultInjectionTest, FaultWhileReadingAViewMakesTheFileUnreadable) {
  for (Start start : kStarts) {
    FakeServices os;
    Prepare(os, kFamilies[0], start);
    os.FindFile("C:\\WINDOWS\\IEXPLORER.EXE")->readFault = true;
    int exitCode = removal::RunProgram(os);
    CheckRun(os, exitCode, start, std::nullopt, std::string("read fault, ") + start.arguments,
             Left{});
    EXPECT_TRUE(os.HasFile("C:\\WINDOWS\\IEXPLORER.EXE"));
    EXPECT_EQ(WhatIsLeft(os, exitCode, start.quiet).output.find("IEXPLORER"), std::string::npos);
  }
}

}  // namespace
