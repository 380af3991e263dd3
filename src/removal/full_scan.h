// The full scan (/full): every fixed drive walked after the two
// sweeps, each executable checked as at a known location, and one summary
// line of what was examined and what was passed over.
#pragma once

#include "platform/services.h"
#include "removal/run.h"
#include "walk/drive_walk.h"

namespace removal {

// What the file checks of a full scan came to.
struct ScanCounts {
  std::uint64_t digested = 0;     // executables digested
  std::uint64_t unreadable = 0;   // files that could not be opened, read or identified
  std::uint64_t otherVolume = 0;  // matches on another volume, left alone
  std::uint64_t replaced = 0;     // executables whose index was not the one listed
  std::uint64_t empty = 0;        // files empty through their handle
};

// Walks every fixed drive, checks each file the walk hands on (digested by
// one thread per processor, acted on in the walk's order), and appends the
// summary line. At the screen a progress window shows the scan; its Cancel
// ends the walk after the file in hand and sets run.cancelled.
void SweepFixedDrives(platform::Services& os, Run& run, bool atTheScreen);

// "Full scan: ..." with CR LF ("Full scan cancelled: ..." when it was): the
// files, folders and executables examined, then every count of what was
// passed over that is not zero.
platform::Text FullScanSummary(const walk::Counts& walked, const ScanCounts& checked,
                               bool cancelled = false);

}  // namespace removal
