// The removal run: the process sweep, the known-location sweep and the
// message box with the Report.
#pragma once

#include "platform/services.h"

namespace removal {

extern const char* const kBanner;

// The Report and FoundAny of one run.
struct Run {
  platform::Text report;
  bool foundAny = false;
};

enum class Outcome { Terminated, NotTerminated, Removed, NotRemoved };

void AppendOutcome(Run& run, Outcome outcome, const platform::Text& path);
void AppendNotFound(Run& run);

// Whether a SignatureText is one of the catalogue's.
bool IsThreatSignature(const platform::Text& signature);

void SweepRunningProcesses(platform::Services& os, Run& run);
void SweepLocations(platform::Services& os, Run& run);

platform::Text ExpandLocation(platform::Services& os, const platform::Text& location);
platform::Text ExpandEnvironment(platform::Services& os, const platform::Text& text);

// Sweeps, shows the Report and returns the exit code, 0.
int RunRemoval(platform::Services& os);

// RunRemoval, or, when an unexpected failure escapes it, an error box and
// exit code 1.
int RunProgram(platform::Services& os);

}  // namespace removal
