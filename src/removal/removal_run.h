// The removal run: the process sweep, the known-location sweep, with /full
// the full scan, and the message box with the Report.
#pragma once

#include "platform/services.h"
#include "removal/command_line.h"
#include "removal/run.h"

namespace removal {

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
