// The fault matrix with the real services under Wine: whole runs of the
// program, each with one call failing (or every call of one kind), through
// the fault shim over the real services. Each run gets a fresh system: a
// running match (a copy of the waiter), a match and an honest file at known
// locations, and for the full scan a small tree on C: and on D: that the
// test's driver made with its links (to a folder outside every drive, to a
// file there, back to a parent folder), C: being the prefix's own besides.
// After each run it checks that every handle, view, key and find handle was
// released exactly once, that the Report tells what happened (and the log
// holds it, or the Report says why not), that a full scan's summary loses
// nothing silently, and that the exit code follows the Report.
// Usage: fault_matrix single|kinds FOLDER WAITER THREAT
// WAITER and THREAT are read, then deleted, so the full scan never meets them.
// The runs of a full scan, which make thousands of calls, fail every call of
// each kind but only every n-th single call (a fixed stride).
// Prints "bad RUN: WHY" for each fault found and, at the end, "runs N
// failures F calls KIND..." (the kinds of call that were failed at least
// once) and "reached KIND..." (the kinds the runs without faults made, each
// of which must have been failed); exit code 0 when nothing was bad.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "faults.h"
#include "platform/ascii_text.h"
#include "platform/win32_services.h"
#include "real_failures.h"
#include "removal/removal_run.h"

namespace {

using platform::Handle;
using platform::Text;
using sweep_test::ForwardingServices;

const char kBanner[] =
    "SmartKiller Sweep 1.0.0. Free removal tool by the SmartKiller Sweep developers, "
    "provided as is, without warranty.\r\n\r\n";
const char kThreatName[] = "CoolWWWSearch.SmartKiller (v1/v2)";
const char kKnownMatch[] = "C:\\WINDOWS\\IEXPLORER.EXE";
const char kHonest[] = "C:\\WINDOWS\\EXPLORE.EXE";
// Autostart entries (in this program's own view of HKLM\SOFTWARE): one
// that starts the known match, one that starts the honest file.
const char kEntryKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kEntry[] = "SmartKiller Sweep fault entry";
const char kEntryData[] = "\"C:\\WINDOWS\\IEXPLORER.EXE\" /x";
const char kHonestEntry[] = "SmartKiller Sweep fault honest";
const char kLog[] = "C:\\sweep-matrix.log";
// The program's Event Log source, taken away before each run so that each
// run registers it again.
const char kEventSourceKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\SmartKiller Sweep";
// The full scan's tree; its folders and links are the driver's.
const char* const kTreeMatches[] = {"C:\\sweep-tree\\deep\\a\\b\\renamed.exe", "D:\\backup\\copy.bin"};
const char* const kTreeHonest[] = {"C:\\sweep-tree\\honest.exe", "C:\\sweep-tree\\notes.txt"};
const char kTreeEmpty[] = "C:\\sweep-tree\\empty.exe";
// A second name (hard link) of the first tree match: Wine cannot list a
// file's names, so neither is deleted and each says so.
const char kTreeSecondName[] = "C:\\sweep-tree\\deep\\second.exe";
// Two CJK characters: on the NT family opened by its listed name and named
// with each one's code point, on 95/98/ME reached by its 8.3 name.
const wchar_t kTreeForeign[] = L"C:\\sweep-tree\\\u4e2d\u6587.exe";
const char kTreeForeignPrinted[] = "C:\\SWEEP-TREE\\<U+4E2D><U+6587>.EXE";
// The bigger runs fail only some of their single calls: every n-th, and
// of the kinds the runs before them did not make, each call in a run with a
// log and the first of each kind in a full scan (which makes thousands).
const std::size_t kFullScanSamples = 20;
const std::size_t kLogStride = 5;

// The program's start, its box and its standard output, seen from here.
class Capturing : public ForwardingServices {
 public:
  Capturing(platform::Services& real, Text commandLine, Handle output, HANDLE waiter)
      : ForwardingServices(real), commandLine_(std::move(commandLine)), output_(output), waiter_(waiter) {}
  int MessageBox(const Text& text, const Text&, std::uint32_t) override {
    boxes.push_back(text);
    return 1;
  }
  const char* GetCommandLine() override { return commandLine_.c_str(); }
  Handle GetStandardOutput() override { return output_; }
  // One processor: the full scan digests on the walk's own thread, so that
  // the calls come in one order, the n-th call is the same call in every
  // run, and the shims above, which take no lock, see one call at a time.
  bool GetSystemInfo(platform::SystemInfo& info) override {
    if (!inner().GetSystemInfo(info)) return false;
    info.numberOfProcessors = 1;
    return true;
  }
  // One moment for every run, so that no run's calls follow the clock.
  void GetSystemTime(platform::SystemTime& time) override {
    inner().GetSystemTime(time);
    time = platform::SystemTime{2001, 2, 3, 4, 5, 6};
  }
  // A visible desktop, with or without a display: the Report goes to its box
  // and the full scan tries its progress window, whatever the machine that
  // runs the matrix has. A failed answer stays a failure.
  bool GetUserObjectInformation(Handle object, std::uint32_t& flags) override {
    if (!inner().GetUserObjectInformation(object, flags)) return false;
    flags = platform::kWindowStationVisible;
    return true;
  }
  // The pause before a deletion lets a program just ended go. The one
  // program a run can end is the waiter, so the pause ends once the waiter
  // has, and lasts as asked when it has not. Most runs end it; with the
  // whole pause, four fifths of the matrix's time went on waiting.
  void Sleep(std::uint32_t milliseconds) override {
    if (waiter_ == nullptr || ::WaitForSingleObject(waiter_, milliseconds) == WAIT_FAILED) inner().Sleep(milliseconds);
  }
  std::vector<Text> boxes;

 private:
  Text commandLine_;
  Handle output_;
  HANDLE waiter_;
};

// Every handle, view and key handed out, and each release of one.
class Auditing : public ForwardingServices {
 public:
  using ForwardingServices::ForwardingServices;
  Handle OpenFileForReading(const Text& name) override { return Held(inner().OpenFileForReading(name)); }
  Handle CreateFileMapping(Handle file, std::uint64_t size) override {
    return Held(inner().CreateFileMapping(file, size));
  }
  const unsigned char* MapViewOfFile(Handle mapping, std::uint64_t offset,
                                     std::uint32_t length) override {
    const unsigned char* view = inner().MapViewOfFile(mapping, offset, length);
    if (view != nullptr) views_.insert(view);
    return view;
  }
  Handle OpenFileForDeletion(const Text& path) override { return Held(inner().OpenFileForDeletion(path)); }
  Handle OpenProcess(std::uint32_t access, std::uint32_t id) override {
    return Held(inner().OpenProcess(access, id));
  }
  Handle CreateProcessSnapshot() override { return Held(inner().CreateProcessSnapshot()); }
  Handle CreateThreadSnapshot() override { return Held(inner().CreateThreadSnapshot()); }
  Handle OpenThread(std::uint32_t access, std::uint32_t id) override { return Held(inner().OpenThread(access, id)); }
  Handle OpenFileForAppending(const Text& path, bool create) override {
    return Held(inner().OpenFileForAppending(path, create));
  }
  Handle OpenFolder(const Text& path) override { return Held(inner().OpenFolder(path)); }
  Handle OpenRelative(Handle folder, const platform::WideText& name, platform::RelativeOpen kind,
                      std::uint32_t& error) override {
    return Held(inner().OpenRelative(folder, name, kind, error));
  }
  Handle FindFirstFile(const Text& pattern, platform::FindData& data, std::uint32_t& error) override {
    const Handle find = inner().FindFirstFile(pattern, data, error);
    if (find != platform::kInvalidHandle && !finds_.insert(find).second) errors.push_back("a find handle handed out twice");
    return find;
  }
  bool FindClose(Handle find) override {
    if (finds_.erase(find) == 0) errors.push_back("FindClose of a find handle not held");
    return inner().FindClose(find);
  }
  long RegOpenKey(platform::RootKey root, const Text& subkey, Handle& key) override {
    const long result = inner().RegOpenKey(root, subkey, key);
    if (result == platform::kErrorSuccess) keys_.insert(key);
    return result;
  }
  bool CloseHandle(Handle handle) override {
    if (handles_.erase(handle) == 0) errors.push_back("CloseHandle of a handle not held");
    return inner().CloseHandle(handle);
  }
  bool UnmapView(const unsigned char* view) override {
    if (views_.erase(view) == 0) errors.push_back("UnmapView of a view not held");
    return inner().UnmapView(view);
  }
  long RegCloseKey(Handle key) override {
    if (keys_.erase(key) == 0) errors.push_back("RegCloseKey of a key not held");
    return inner().RegCloseKey(key);
  }
  long RegOpenKeyForSubkeys(platform::RootKey root, const Text& subkey, Handle& key) override {
    const long result = inner().RegOpenKeyForSubkeys(root, subkey, key);
    if (result == platform::kErrorSuccess) keys_.insert(key);
    return result;
  }
  long RegOpenKeyToQuery(platform::RootKey root, const Text& subkey, std::uint32_t options, Handle& key) override {
    const long result = inner().RegOpenKeyToQuery(root, subkey, options, key);
    if (result == platform::kErrorSuccess) keys_.insert(key);
    return result;
  }
  long RegOpenKeyWithAccess(platform::RootKey root, const Text& subkey, std::uint32_t options,
                            std::uint32_t access, Handle& key) override {
    const long result = inner().RegOpenKeyWithAccess(root, subkey, options, access, key);
    if (result == platform::kErrorSuccess) keys_.insert(key);
    return result;
  }
  long RegCreateKeyEx(Handle parent, const Text& subkey, std::uint32_t options, Handle& key,
                      bool& created) override {
    const long result = inner().RegCreateKeyEx(parent, subkey, options, key, created);
    if (result == platform::kErrorSuccess) keys_.insert(key);
    return result;
  }
  Handle RegisterEventSource(const Text& source) override {
    const Handle handle = inner().RegisterEventSource(source);
    if (handle != platform::kNoHandle) sources_.insert(handle);
    return handle;
  }
  bool DeregisterEventSource(Handle source) override {
    if (sources_.erase(source) == 0) errors.push_back("DeregisterEventSource of a source not held");
    return inner().DeregisterEventSource(source);
  }
  std::size_t stillHeld() const {
    return handles_.size() + views_.size() + keys_.size() + finds_.size() + sources_.size();
  }
  std::size_t obtained = 0;
  std::vector<std::string> errors;

 private:
  Handle Held(Handle handle) {
    if (handle != platform::kNoHandle && handle != platform::kInvalidHandle) {
      if (!handles_.insert(handle).second) errors.push_back("a handle handed out twice");
      ++obtained;
    }
    return handle;
  }
  std::set<Handle> handles_;
  std::set<const unsigned char*> views_;
  std::set<Handle> keys_;
  std::set<Handle> finds_;
  std::set<Handle> sources_;
};

bool Exists(const Text& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void PutEntries() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kEntryKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  RegSetValueExA(key, kEntry, 0, REG_SZ, reinterpret_cast<const BYTE*>(kEntryData), sizeof kEntryData);
  const Text honest = kHonest;
  RegSetValueExA(key, kHonestEntry, 0, REG_SZ, reinterpret_cast<const BYTE*>(honest.c_str()),
                 static_cast<DWORD>(honest.size() + 1));
  RegCloseKey(key);
}

bool EntryPresent(const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEntryKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  const bool present = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return present;
}

void Put(const Text& path, const std::string& bytes) {
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

bool ExistsWide(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// A file the Report names, by that name: the foreign one by its own.
bool ExistsAsNamed(const Text& printed) {
  return platform::AsciiUpper(printed) == kTreeForeignPrinted ? ExistsWide(kTreeForeign) : Exists(printed);
}

void PutWide(const wchar_t* path, const std::string& bytes) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

std::string Read(const Text& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (file != INVALID_HANDLE_VALUE && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got != 0) {
    bytes.append(buffer, got);
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return bytes;
}

// One run's world: the files in place and the waiter running.
struct System {
  Text folder;
  Text waiterBytes;
  Text threatBytes;
  Text runningImage;  // where the waiter runs from
  PROCESS_INFORMATION waiter = {};

  // sourceRegistered: the Event Log source as an earlier run left it.
  void Plant(bool sourceRegistered) {
    Stop();
    Put(runningImage, waiterBytes);
    Put(kKnownMatch, threatBytes);
    SetFileAttributesA(kKnownMatch, FILE_ATTRIBUTE_READONLY);  // as a dropper leaves it
    Put(kHonest, "an honest program");
    PutEntries();
    DeleteFileA(kLog);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kEventSourceKey);
    if (sourceRegistered) {
      HKEY key = nullptr;
      if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) == ERROR_SUCCESS) {
        static const char kFile[] = "%SystemRoot%\\System32\\EventCreate.exe";
        RegSetValueExA(key, "EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(kFile),
                       sizeof kFile);
        RegCloseKey(key);
      }
    }
    for (const char* match : kTreeMatches) Put(match, threatBytes);
    SetFileAttributesA(kTreeSecondName, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(kTreeSecondName);
    CreateHardLinkA(kTreeSecondName, kTreeMatches[0], nullptr);
    Put(kTreeHonest[0], "MZ an honest program");
    Put(kTreeHonest[1], "not an executable");
    Put(kTreeEmpty, "");
    PutWide(kTreeForeign, threatBytes);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string line = "\"" + runningImage + "\"";
    CreateProcessA(runningImage.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                   &waiter);
    // Until its image name can be read, a listing would not show it.
    for (int tries = 0; tries < 100; ++tries) {
      platform::Services& os = platform::RealServices();
      Handle process = os.OpenProcess(platform::kProcessQueryAndRead, waiter.dwProcessId);
      char16_t name[MAX_PATH] = {};
      const bool named = process != 0 && os.GetModuleFileNameEx(process, name, MAX_PATH) != 0;
      if (process != 0) os.CloseHandle(process);
      if (named) break;
      Sleep(20);
    }
  }
  bool WaiterRunning() const {
    return waiter.hProcess != nullptr && WaitForSingleObject(waiter.hProcess, 0) == WAIT_TIMEOUT;
  }
  bool WaiterEnded() const { return waiter.hProcess != nullptr && WaitForSingleObject(waiter.hProcess, 5000) == WAIT_OBJECT_0; }
  void Stop() {
    if (waiter.hProcess == nullptr) return;
    TerminateProcess(waiter.hProcess, 1);
    WaitForSingleObject(waiter.hProcess, 10000);
    CloseHandle(waiter.hProcess);
    CloseHandle(waiter.hThread);
    waiter = {};
  }
};

struct Start {
  const char* arguments;
  bool quiet;
  bool detectOnly;
  bool logged = false;  // to kLog
  bool full = false;
  bool events = false;  // /eventlog
  bool sourceRegistered = false;  // by an earlier run: its key is looked at, not created
};

const Start kStarts[] = {{"", false, false},
                         {"/quiet", true, false},
                         {"/detect", false, true},
                         {"/log C:\\sweep-matrix.log", false, false, true},
                         {"/q /LOG:C:\\sweep-matrix.log", true, false, true},
                         {"/full", false, false, false, true},
                         {"/q /f /detect", true, true, false, true},
                         {"/q /e", true, false, false, false, true},
                         {"/q /eventlog", true, false, false, false, true, true}};

struct Result {
  int exitCode = -1;
  Text box;      // the last box shown
  Text written;  // what reached standard output
  std::vector<const char*> log;
  std::size_t injected = 0;
};

Result RunOnce(System& system, Start start, std::size_t failNth, const char* failKind,
               std::vector<std::string>& bad) {
  system.Plant(start.sourceRegistered);
  const Text outputPath = system.folder + "\\output.txt";
  HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  Capturing capturing(platform::RealServices(), Text("fault_matrix.exe ") + start.arguments,
                      reinterpret_cast<Handle>(output), system.waiter.hProcess);
  Auditing auditing(capturing);
  sweep_test::RealFailures failures(auditing);
  sweep_test::Faults failing(auditing, failures);
  if (failNth != 0) failing.FailNthCall(failNth);
  if (failKind != nullptr) failing.FailEveryCall(failKind);

  Result result;
  result.exitCode = removal::RunProgram(failing);
  CloseHandle(output);
  result.log = failing.log();
  result.injected = failing.failuresInjected();
  result.written = Read(outputPath);
  result.box = capturing.boxes.empty() ? Text() : capturing.boxes.back();

  for (const std::string& error : auditing.errors) bad.push_back(error);
  if (auditing.stillHeld() != 0) bad.push_back(std::to_string(auditing.stillHeld()) + " still held");
  if (!Exists(kHonest)) bad.push_back("the honest file was deleted");
  return result;
}

// The log holds the run's whole block, or the Report's last line says why
// it could not be written; returns the Report without that line.
Text CheckLog(const Result& result, const Text& report, std::vector<std::string>& bad) {
  const Text failure = Text("The log \"") + kLog + "\" could not be written: ";
  const std::size_t at = report.rfind(failure);
  const Text log = Read(kLog);
  const Text end = " exit code " + std::to_string(result.exitCode) + "\r\n";
  const bool ended = log.size() >= end.size() && log.compare(log.size() - end.size(), end.size(), end) == 0;
  if (at != Text::npos) {
    if (report.find("\r\n", at) != report.size() - 2) bad.push_back("the log's line is not the last");
    if (ended) bad.push_back("the log was written, yet the Report says not");
    return report.substr(0, at);
  }
  const std::size_t firstLine = log.find("\r\n");
  if (firstLine == Text::npos || log.substr(0, firstLine).find(" started, arguments: ") == Text::npos) {
    bad.push_back("no log, and the Report does not say why");
    return report;
  }
  const Text rest = log.substr(firstLine + 2);
  if (!ended || rest.compare(0, report.size(), report) != 0 ||
      rest.find("\r\n", report.size()) != rest.size() - 2) {
    bad.push_back("the log is not the Report: " + rest.substr(0, 80));
  }
  return report;
}

// The Report without its last line when that says the events could not all
// be written (or, on 95/98/ME, that there is no Event Log). Wine's event
// calls are stubs: what the events held is the end-to-end test's to read.
Text WithoutEventsLine(const Text& report) {
  const std::size_t last = report.rfind("\r\n", report.size() - 3);
  if (last == Text::npos || report.compare(last + 2, 10, "The events") != 0) return report;
  return report.substr(0, last + 2);
}

// The full scan's summary: files, folders and executables digested, and
// whether it names a lost listing or an unreadable file.
struct Summary {
  bool found = false;
  unsigned long files = 0;
  unsigned long folders = 0;
  unsigned long digested = 0;
  bool listingLost = false;
  bool unreadable = false;
};

Summary ReadSummary(const Text& report) {
  Summary summary;
  const std::size_t at = report.find("Full scan: ");
  if (at == Text::npos) return summary;
  Text line = report.substr(at, report.find("\r\n", at) - at);
  // "1,770" as "1770"; the other commas stay.
  Text digits;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool grouping = line[i] == ',' && i > 0 && i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i - 1])) &&
                          std::isdigit(static_cast<unsigned char>(line[i + 1]));
    if (!grouping) digits += line[i];
  }
  char files[16] = {};
  char folders[16] = {};
  summary.found = std::sscanf(digits.c_str(), "Full scan: %lu %15s in %lu %15s examined, %lu", &summary.files,
                              files, &summary.folders, folders, &summary.digested) == 5;
  summary.listingLost = line.find("could not be listed") != Text::npos ||
                        line.find("drive could not be read") != Text::npos ||
                        line.find("drives could not be read") != Text::npos;
  summary.unreadable = line.find("could not be read,") != Text::npos || line.find("could not be read.") != Text::npos ||
                       line.find("could not be read;") != Text::npos;
  return summary;
}

// A fault may lose files and folders from the walk, or make files
// unreadable, but never silently: whatever is missing against the run
// without faults is named, and nothing is counted that was not met.
void CheckSummary(const Text& report, const Text& baselineReport, std::vector<std::string>& bad) {
  const Summary now = ReadSummary(report);
  const Summary base = ReadSummary(baselineReport);
  if (!now.found || !base.found) {
    bad.push_back("no summary");
    return;
  }
  if (now.files > base.files || now.folders > base.folders || now.digested > base.digested) {
    bad.push_back("counted more than there is: " + std::to_string(now.files) + " files, " +
                  std::to_string(base.files) + " without faults");
  }
  const Text counts = ": " + std::to_string(now.files) + " files, " + std::to_string(now.folders) + " folders, " +
                      std::to_string(now.digested) + " digested; without faults " + std::to_string(base.files) +
                      ", " + std::to_string(base.folders) + ", " + std::to_string(base.digested);
  if ((now.files < base.files || now.folders < base.folders) && !now.listingLost) {
    bad.push_back("files or folders lost silently" + counts);
  }
  if (now.digested < base.digested && !now.unreadable && !now.listingLost) {
    bad.push_back("executables lost silently" + counts);
  }
}

// The Report against what happened: each line true, each file gone exactly
// when the last line about it says removed, the exit code as the lines say.
// When the check after a deletion failed, a file that is gone may read "NOT
// removed.": the program could not tell.
void CheckReport(const System& system, Start start, const Result& result, const char* failed,
                 std::vector<std::string>& bad) {
  Text report = start.quiet ? result.written : result.box;
  if (report.rfind(kBanner, 0) != 0) {
    bad.push_back("no banner: " + report.substr(0, 60));
    return;
  }
  if (start.events) report = WithoutEventsLine(report);
  if (start.logged) report = CheckLog(result, report, bad);
  std::map<Text, bool> lastDeletion;
  std::set<Text> foundPaths;
  bool anyOutcome = false;
  bool anyNot = false;
  bool anyNotChecked = false;
  bool listingFailed = false;
  const Text prefix = Text(kThreatName) + " (";
  for (std::size_t at = std::strlen(kBanner); at < report.size();) {
    const std::size_t end = report.find("\r\n", at);
    if (end == Text::npos) {
      bad.push_back("a line without CR LF");
      return;
    }
    const Text line = report.substr(at, end - at);
    at = end + 2;
    if (line == "The running processes could not be listed.") {
      // Said first, and only when the listing's own calls failed.
      const bool listingCall = std::strcmp(failed, "EnumProcesses") == 0 ||
                               std::strcmp(failed, "CreateProcessSnapshot") == 0;
      if (at != std::strlen(kBanner) + line.size() + 2 || !listingCall) bad.push_back("listing: " + line);
      listingFailed = true;
      continue;
    }
    if (line == Text(kThreatName) + " has not been found on your system.") {
      if (anyOutcome || at != report.size()) bad.push_back("not found after outcomes");
      continue;
    }
    if (line.rfind("Full scan: ", 0) == 0) {
      if (!start.full || !ReadSummary(line + "\r\n").found) bad.push_back("summary: " + line);
      continue;
    }
    const std::size_t close = line.rfind(") ");
    if (line.rfind(prefix, 0) != 0 || close == Text::npos) {
      bad.push_back("unknown line: " + line);
      continue;
    }
    const Text path = line.substr(prefix.size(), close - prefix.size());
    const Text outcome = line.substr(close + 2);
    if (path.rfind("HKLM\\", 0) == 0 || path.rfind("HKU\\", 0) == 0) {
      // An autostart entry: only the one planted to start the match, and
      // its value gone exactly when the line says "removed.".
      anyOutcome = true;
      anyNot = anyNot || outcome == "NOT removed.";
      const Text suffix = " \"" + Text(kEntry) + "\"";
      const bool ours = path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
      const bool expected = start.detectOnly ? outcome == "found." : outcome == "removed." || outcome == "NOT removed.";
      if (!ours || !expected) bad.push_back("entry: " + line);
      if (EntryPresent(kEntry) == (outcome == "removed.")) bad.push_back("entry not as said: " + line);
      continue;
    }
    if (outcome == "could not be checked.") {
      // A running program whose file a failure kept from being read, or whose
      // memory read back other bytes: any process's, in any mode.
      anyNotChecked = true;
      continue;
    }
    anyOutcome = true;
    if (start.detectOnly) {
      if (outcome != "found.") bad.push_back("detect-only: " + line);
      if (!foundPaths.insert(platform::AsciiUpper(path)).second) bad.push_back("found again: " + line);
      continue;
    }
    anyNot = anyNot || outcome.rfind("NOT ", 0) == 0;
    if (outcome == "removed." || outcome == "NOT removed.") {
      lastDeletion[platform::AsciiUpper(path)] = outcome == "removed.";
    } else if (outcome == "terminated.") {
      if (!system.WaiterEnded()) bad.push_back("terminated, yet running: " + line);
    } else if (outcome == "NOT terminated.") {
      if (!system.WaiterRunning()) bad.push_back("NOT terminated, yet ended: " + line);
    } else {
      bad.push_back("unknown outcome: " + line);
    }
  }
  if (start.full && !ReadSummary(report).found) bad.push_back("no summary");
  const bool arguments = start.arguments[0] != '\0';
  const int expected = !arguments ? 0 : anyNot || listingFailed ? 3 : anyOutcome ? 2 : anyNotChecked ? 5 : 0;
  if (result.exitCode != expected) {
    bad.push_back("exit code " + std::to_string(result.exitCode) + ", the Report says " +
                  std::to_string(expected));
  }
  for (const char* honest : kTreeHonest) {
    if (!Exists(honest)) bad.push_back(std::string(honest) + " was deleted");
  }
  if (!EntryPresent(kHonestEntry)) bad.push_back("the honest entry was deleted");
  if (start.detectOnly && !EntryPresent(kEntry)) bad.push_back("detect-only deleted the entry");
  std::vector<Text> matches = {kKnownMatch, system.runningImage};
  for (const char* match : kTreeMatches) matches.push_back(match);
  if (start.detectOnly) {
    for (const Text& match : matches) {
      if (!Exists(match)) bad.push_back("detect-only deleted " + match);
    }
    if (!ExistsWide(kTreeForeign) || !system.WaiterRunning()) bad.push_back("detect-only changed something");
    return;
  }
  // A failed look at whether the name went cannot tell: "NOT removed." then.
  const bool unsure = std::strcmp(failed, "GetFileAttributes") == 0 || std::strcmp(failed, "OpenRelative") == 0;
  for (const auto& deletion : lastDeletion) {
    if (ExistsAsNamed(deletion.first) == deletion.second && !(unsure && !deletion.second)) {
      bad.push_back(deletion.first + (deletion.second ? " said removed, yet there" : " said NOT removed, yet gone"));
    }
  }
  for (const Text& path : matches) {
    auto last = lastDeletion.find(platform::AsciiUpper(path));
    if (last == lastDeletion.end()) {
      // Listed by its base name on 95/98/ME.
      last = lastDeletion.find(platform::AsciiUpper(path.substr(path.rfind('\\') + 1)));
    }
    if (last == lastDeletion.end() && !Exists(path)) bad.push_back(path + " gone unsaid");
  }
}

// The Report's lines about the files the sweeps act on.
std::vector<Text> LinesAbout(const System& system, const Result& result, Start start) {
  const Text& report = start.quiet ? result.written : result.box;
  std::vector<Text> lines;
  // On 95/98/ME the running image is listed by its base name.
  const Text runningName = system.runningImage.substr(system.runningImage.rfind('\\') + 1);
  for (const Text& path : {Text(kKnownMatch), system.runningImage, runningName}) {
    for (std::size_t at = report.find("(" + path + ")"); at != Text::npos; at = report.find("(" + path + ")", at + 1)) {
      lines.push_back(report.substr(at, report.find("\r\n", at) - at));
    }
  }
  return lines;
}

bool IsOutput(const char* call, Start start) {
  const Text name = call;
  // With a log too, a WriteFile may have been the log's or the output's.
  return start.quiet ? name == "GetStandardOutput" || name == "WriteFile" : name == "MessageBox";
}

// Kinds of call that only the full scan makes: when they fail, the walk
// met the same tree as without faults.
bool OnlyTheWalkCalls(const char* call) {
  for (const char* walking : {"GetLogicalDriveStrings", "GetDriveType", "GetVolumeInformation", "FindFirstFile",
                              "FindNextFile", "FindClose", "OpenFolder", "ReadFile", "ReadFolderEntries",
                              "OpenRelative", "GetFileAttributeTag"}) {
    if (std::strcmp(call, walking) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const bool kinds = std::strcmp(argv[1], "kinds") == 0;
  System system;
  system.folder = argv[2];
  system.waiterBytes = Read(argv[3]);
  system.threatBytes = Read(argv[4]);
  if (system.waiterBytes.empty() || system.threatBytes.empty()) return 2;
  DeleteFileA(argv[3]);
  DeleteFileA(argv[4]);
  CreateDirectoryA(system.folder.c_str(), nullptr);
  const Text runFolder = system.folder + "\\run";
  CreateDirectoryA(runFolder.c_str(), nullptr);
  system.runningImage = runFolder + "\\waiter.exe";
  // ToolHelp32's base names resolve against the current directory.
  SetCurrentDirectoryA(runFolder.c_str());

  int runs = 0;
  int bad = 0;
  std::size_t failures = 0;
  std::set<std::string> kindsFailed;
  std::set<std::string> made;  // the kinds of call the runs so far made
  for (const Start& start : kStarts) {
    std::vector<std::string> problems;
    const Result baseline = RunOnce(system, start, 0, nullptr, problems);
    CheckReport(system, start, baseline, "", problems);
    for (const std::string& problem : problems) std::printf("bad \"%s\" without faults: %s\n", start.arguments, problem.c_str());
    bad += static_cast<int>(problems.size());
    const Text baselineReport = start.quiet ? baseline.written : baseline.box;
    std::set<std::string> names(baseline.log.begin(), baseline.log.end());
    const std::set<std::string> kindsMade = made;
    std::set<std::string> firstOfKind;  // a full scan's kinds whose first call was reached
    made.insert(names.begin(), names.end());
    std::size_t firstWalkCall = baseline.log.size() + 1;
    for (std::size_t k = 0; k < baseline.log.size(); ++k) {
      if (std::strcmp(baseline.log[k], "GetLogicalDriveStrings") == 0) {
        firstWalkCall = k + 1;
        break;
      }
    }
    const std::size_t count = kinds ? names.size() : baseline.log.size();
    std::size_t stride = 1;
    if (!kinds && start.full) stride = (count + kFullScanSamples - 1) / kFullScanSamples;
    if (!kinds && start.logged) stride = kLogStride;
    auto name = names.begin();
    for (std::size_t k = 1; k <= count; ++k, ++name) {
      // The stride starts at the first call, the command line's.
      const bool newKind = !kinds && kindsMade.count(baseline.log[k - 1]) == 0 &&
                           (!start.full || firstOfKind.insert(baseline.log[k - 1]).second);
      if ((k - 1) % stride != 0 && !newKind) continue;
      problems.clear();
      const Result result = kinds ? RunOnce(system, start, 0, name->c_str(), problems)
                                  : RunOnce(system, start, k, nullptr, problems);
      const char* failed = kinds ? name->c_str() : k <= result.log.size() ? result.log[k - 1] : "?";
      ++runs;
      failures += result.injected;
      if (result.injected > 0) kindsFailed.insert(failed);
      if (result.injected == 0) problems.push_back("no call failed");
      if (IsOutput(failed, start)) {
        // The output failed: what was done and the exit code stay the baseline's.
        if (result.exitCode != baseline.exitCode) problems.push_back("exit code changed by the output");
      } else if (std::strcmp(failed, "GetCommandLine") == 0) {
        // Without its command line the program runs as one started without arguments.
        CheckReport(system, kStarts[0], result, failed, problems);
      } else {
        CheckReport(system, start, result, failed, problems);
        // The walk met the same tree when the fault struck only once it had
        // begun, and the sweeps before it ended as without faults (a
        // terminated waiter may outlive the pause before its deletion).
        const bool sameTree = (kinds ? OnlyTheWalkCalls(failed) : k >= firstWalkCall) &&
                              LinesAbout(system, result, start) == LinesAbout(system, baseline, start);
        if (start.full && sameTree) {
          CheckSummary(start.quiet ? result.written : result.box, baselineReport, problems);
        }
      }
      for (const std::string& problem : problems) {
        std::printf("bad \"%s\", %s %zu (%s) fails: %s\n", start.arguments, kinds ? "kind" : "call", k, failed,
                    problem.c_str());
      }
      std::fflush(stdout);
      bad += static_cast<int>(problems.size());
    }
  }
  system.Stop();
  // No match is left behind for a later matrix's full scans to meet.
  for (const Text& match : {system.runningImage, Text(kKnownMatch), Text(kTreeMatches[0]), Text(kTreeMatches[1])}) {
    DeleteFileA(match.c_str());
  }
  DeleteFileW(kTreeForeign);
  std::printf("runs %d failures %zu calls", runs, failures);
  for (const std::string& kind : kindsFailed) std::printf(" %s", kind.c_str());
  std::printf("\nreached");
  for (const std::string& kind : made) std::printf(" %s", kind.c_str());
  std::printf("\n");
  return bad == 0 ? 0 : 1;
}
