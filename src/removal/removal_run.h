// The removal run: the process sweep, the known-location sweep, with /full
// the full scan, and the message box with the Report.
#pragma once

#include <vector>

#include "platform/services.h"
#include "removal/command_line.h"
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

// Whether a SignatureText is one of the catalogue's.
bool IsThreatSignature(const platform::Text& signature);

void SweepRunningProcesses(platform::Services& os, Run& run);
void SweepLocations(platform::Services& os, Run& run);

platform::Text ExpandLocation(platform::Services& os, const platform::Text& location);
platform::Text ExpandEnvironment(platform::Services& os, const platform::Text& text);

// Sweeps as options say (or shows the usage), the Report going to output as
// it grows, and returns the exit code.
int RunRemoval(platform::Services& os, const Options& options, RunOutput& output);

// RunRemoval with the options of the command line (as /quiet where nobody
// can answer a box), or, when an unexpected failure escapes it, an error box
// (with /quiet: the error on standard output) and exit code 1; both logged
// with /log.
int RunProgram(platform::Services& os);

}  // namespace removal
