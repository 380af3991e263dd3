// The system the fake Windows plays: how it is set up (its version, files,
// processes' calls, desktop, Event Log) and what the program did to it (the
// boxes shown, the output written, the events reported), as the tests set
// and read them. Plain data: the rooms (fake_files.h and the others) answer
// the calls over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fake/fake_file_system.h"
#include "platform/services.h"

namespace platform {

// The standard output the fake hands out: odd, so never one of its own handles.
constexpr Handle kFakeStandardOutput = 0x7;
constexpr Handle kFakeWindowStation = 0xB;

// What the progress window was told, one entry per SetProgressWindowTexts.
struct ProgressShown {
  Text folder;
  Text counts;
  std::uint32_t position = 0;
};

struct ShownBox {
  Text text;
  Text title;
  std::uint32_t style = 0;
};

struct FakeEvent {
  Text source;  // the name RegisterEventSource was given
  std::uint16_t type = 0;
  std::uint32_t id = 0;
  std::vector<Text> strings;  // as the fake writes UTF-16 (FakeNarrowText)
  std::vector<WideText> wideStrings;  // as reported
};

struct FakeEventLogState {
  // The Event Log service runs: when not, RegisterEventSource fails with
  // RPC_S_SERVER_UNAVAILABLE, as a stopped service makes it.
  bool serviceRunning = true;
  // Not 0: ReportEvent fails with this error (5: no right to write the log).
  std::uint32_t reportError = 0;

  std::vector<FakeEvent> events;  // every event reported, in order
  std::size_t sourcesOpen = 0;    // registered and not yet deregistered
};

struct FakeSystem {
  // --- The system under test -------------------------------------------
  OsVersion version{kPlatformWin32Nt, 5, 1};  // XP
  FakeFileSystem fs;  // drives, folders and files; relative names resolve in it
  // Calls that older Windows lack: GetSystemWindowsDirectoryA (2000),
  // POSIX deletion (10 1709); QueryFullProcessImageNameW is the processes'.
  bool systemWindowsDirectoryPresent = true;
  bool posixDeleteSupported = false;
  bool fileNamesListable = true;  // FindFirstFileNameW exists (Vista and later)
  bool wow64ProcessPresent = true;  // IsWow64Process exists (XP SP2 and later)
  Text windowsDirectory = "C:\\WINDOWS";  // what both Windows-folder calls report

  // What GetSystemInfo reports: a single processor by default, so that a run
  // stays on one thread unless a test asks for more.
  SystemInfo systemInfo{65536, 1};
  std::uint32_t processAffinityMask = 0xFFFFFFFF;  // GetProcessAffinityMask
  // How many entries a ReadFolderEntries call gives at most.
  std::size_t folderEntriesPerRead = 5;

  // --- How the program was started -----------------------------------------
  Text commandLine = "\"C:\\Tools\\smartkiller-sweep.exe\"";  // no arguments
  bool finalPathPresent = true;      // GetFinalPathNameByHandleA exists (Vista and later)
  SystemTime systemTime{2026, 12, 24, 6, 52, 50};
  Text computerName = "PC01";

  // --- The processes' calls ------------------------------------------------
  bool psapiLoadable = true;
  bool toolhelpPresent = true;
  bool snapshotFails = false;
  // QueryFullProcessImageNameW is there (Vista and later).
  bool queryFullProcessImageNamePresent = false;
  // NtSuspendProcess and NtResumeProcess are there (the NT family from XP on).
  bool suspendProcessPresent = true;
  bool openThreadPresent = true;  // OpenThread is there (2000 and ME on)
  bool debugPrivilegeHeld = true;  // the token has SeDebugPrivilege (an administrator's)
  bool debugPrivilegeEnabled = false;

  // --- The registry ----------------------------------------------------------
  // What registering an event source meets (keys upper case, as the
  // registry names them). Keys whose RegOpenKeyForSubkeys is refused with
  // ERROR_ACCESS_DENIED:
  std::set<Text> subkeysRefused;
  // The type of each value (key and name, upper case, as stored).
  std::map<std::pair<Text, Text>, std::uint32_t> valueTypes;
  // A 32-bit program on 64-bit Windows (SetWow64): RegOpenKeyWithAccess
  // opens HKLM\SOFTWARE's keys in the 32-bit view (SOFTWARE\WOW6432Node)
  // unless asked for KEY_WOW64_64KEY. Elsewhere the KEY_WOW64_* bits are
  // refused (ERROR_INVALID_PARAMETER), as no caller may pass them where
  // Windows 2000 and earlier, which do not know them, might run.
  bool registryViews = false;
  // Keys whose RegOpenKeyWithAccess asking KEY_SET_VALUE is refused with
  // ERROR_ACCESS_DENIED (their security says so); as stored, upper case.
  std::set<Text> setValueRefused;
  // Values (key and name, upper case) whose RegDeleteValue is refused.
  std::set<std::pair<Text, Text>> deletionsRefused;

  // --- Standard output and the desktop ---------------------------------------
  // kNoHandle: started without one, as a GUI program is unless redirected.
  Handle standardOutput = kFakeStandardOutput;
  std::uint32_t largestWrite = 0;  // when not 0, one WriteFile takes at most this many bytes
  int writesTakingNothing = 0;     // the next this many WriteFile calls succeed and write no byte
  // The window station the program runs in: visible, as on a user's desktop.
  bool windowStationPresent = true;  // false: the NT calls missing, as on 95/98/ME
  std::uint32_t windowStationFlags = kWindowStationVisible;
  // Lines of a message box that fit the screen's work area (GetWorkAreaLines).
  std::uint32_t workAreaLines = 40;
  // Cancel is pressed: PeekProgressMessages says so from its next call on
  // (set it at any point with BeforeNextCall).
  bool cancelPressed = false;

  // What happened on the desktop:
  std::vector<ShownBox> boxes;
  std::vector<ShownBox> reportWindows;     // ShowReportWindow: text and title
  std::vector<Text> progressWindowTitles;  // one per progress window created
  std::vector<ProgressShown> progress;     // in the order told
  bool progressWindowOpen = false;
  std::string outputWritten;  // every byte written to standard output, in order
  std::vector<std::string> outputWrites;  // each WriteFile to standard output, as taken

  // --- The Event Log -----------------------------------------------------------
  FakeEventLogState eventLog;

  bool ntFamily() const { return version.platformId == kPlatformWin32Nt; }
};

}  // namespace platform
