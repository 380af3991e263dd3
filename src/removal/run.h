// What one run has found and said: its state, the lines of its Report, and
// the exit codes they lead to.
#pragma once

#include <vector>

#include "platform/services.h"
#include "removal/run_output.h"

namespace removal {

extern const platform::Text kProgramTitle;  // "SmartKiller Sweep"

// Exit codes. A run without arguments, shown in the box, always ends with 0,
// as it always did; usage shown on request is 0 too.
constexpr int kExitNotFound = 0;
constexpr int kExitFailed = 1;             // an unexpected failure escaped the run
constexpr int kExitFound = 2;              // found; every action succeeded
// A line reads NOT terminated or NOT removed, or the processes could not be listed.
constexpr int kExitActionFailed = 3;
constexpr int kExitCancelled = 4;          // the full scan was cancelled; 3 wins
// Nothing matched, but a running program could not be checked (its file
// unreadable, or not the program the process runs); 3 and 4 win, and any
// match gives the codes above.
constexpr int kExitNotChecked = 5;
constexpr int kExitInvalidArgument = 87;   // ERROR_INVALID_PARAMETER

// A file this run has matched.
struct Match {
  platform::Text path;
  platform::FileIdentity identity;
  bool gone = false;  // deleted, and removed under every name
  // The names it was known by before its deletion (autostart.h's
  // RecordedNames), which an autostart entry starting it is compared with.
  std::vector<platform::Text> names;
};

// What one run has found and said: the Report, FoundAny, and what the
// exit code and a detect-only run need besides.
struct Run {
  platform::Text report;
  bool foundAny = false;
  bool detectOnly = false;    // matches are reported as found, nothing more
  // A NOT terminated or NOT removed line was appended, or the running
  // processes could not be listed.
  bool actionFailed = false;
  std::vector<Match> matches;  // every match so far, in the order met
  RunOutput* output = nullptr;  // sees each piece of the Report as it is appended
  bool cancelled = false;      // the full scan was cancelled at the screen
  bool notChecked = false;     // a "could not be checked." line was appended
};

// Appends text to the Report and hands it to the run's output at once.
void AppendToReport(Run& run, const platform::Text& text);

enum class Outcome { Terminated, NotTerminated, Removed, NotRemoved, Found, NotChecked };

// processId: the process a termination (or a detect-only match) concerns, 0 for none.
void AppendOutcome(Run& run, Outcome outcome, const platform::Text& path,
                   std::uint32_t processId = 0);
void AppendNotFound(Run& run);
// The line of an autostart entry (Removed, NotRemoved or Found), entry
// naming its key and value (autostart.h's EntryName).
void AppendEntryOutcome(Run& run, Outcome outcome, const platform::Text& entry);

}  // namespace removal
