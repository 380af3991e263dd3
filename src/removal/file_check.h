// The one check of a file, shared by every sweep: digest it, compare the
// digest with the catalogue, and act on a match as the sweep does.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "digest/file_views.h"
#include "platform/scoped.h"
#include "platform/services.h"
#include "process/qxProcesses.h"
#include "removal/run.h"

namespace removal {

enum class Sweep { RunningProcesses, KnownLocations, FullScan };

// Where a file to check came from.
struct Origin {
  Sweep sweep;
  std::uint32_t processId = 0;     // RunningProcesses: the process listed running it
  std::uint32_t volumeSerial = 0;  // FullScan: the drive being walked
  // FullScan on the NT family, and a running image whose path the ANSI
  // calls cannot carry: the folder's handle and the name under it (for an
  // image, the rest of its path below its volume's root), which a deletion
  // goes by; kNoHandle elsewhere.
  platform::Handle folder = platform::kNoHandle;
  const platform::WideText* name = nullptr;
  // Where the path the lines print is not the one to open (a running image
  // named in UTF-16 and opened by its ANSI form): the one to open.
  const platform::Text* openPath = nullptr;

  static Origin RunningProcess(const process::ProcessEntry& listed) {
    return {Sweep::RunningProcesses, listed.id, 0, platform::kNoHandle, nullptr, nullptr};
  }
  static Origin KnownLocation() { return {Sweep::KnownLocations, 0, 0, platform::kNoHandle, nullptr, nullptr}; }
  static Origin FixedDrive(std::uint32_t serial, platform::Handle folder = platform::kNoHandle,
                           const platform::WideText* name = nullptr) {
    return {Sweep::FullScan, 0, serial, folder, name, nullptr};
  }
};

// What became of one file.
enum class Checked {
  NoMatch,         // not one of the threat's files
  NotExecutable,   // full scan: it does not start with "MZ", so it was not digested
  Unreadable,      // full scan: it could not be opened, read or identified
  OtherVolume,     // full scan: a match on another volume than the drive's, reached
                   // through a link the listing did not show: left alone
  Replaced,        // full scan: no longer the file listed when it was opened: not digested
  Empty,           // full scan: listed empty, and empty through its handle: nothing to read
  AlreadyHandled,  // detect-only: a file this run has reported already
  // Full scan: a name listed before this run removed its file under every
  // name (a hard link in the same folder), not found when opened.
  RemovedBeforeOpened,
  Handled,         // a match, acted on or reported now
  // The full scan's steps on the way, never what became of a file:
  OpenedExecutable,  // it starts with "MZ" and is open, to be digested
  MatchIdentified,   // its digest matched and its identity was taken, to be acted on
};

// Checks the file at path for the known-location sweep. A match sets
// FoundAny and gets its lines: with detect-only "found." (once per file),
// else the deletion.
Checked CheckFile(platform::Services& os, Run& run, const platform::Text& path, const Origin& origin);

// The process sweep's check of the running images (each naming a file:
// a full path, or ToolHelp32's name on 95/98/ME): every file digested first,
// as the list names it (its UTF-16 path on the NT family, opened by its ANSI
// form where the code page carries it, else relative to its volume's root;
// the lines name it by PrintedPath). With detect-only a match gets "found."
// (once per file); else every process listed running a match is held still,
// then all are ended, each match gets one line for its processes, and after
// one pause each file is deleted.
void SweepRunningImages(platform::Services& os, Run& run, const std::vector<process::ListedImage>& images);

// The full scan's check, the same in three parts, so that digest threads
// can digest while the walk goes on: OpenExecutable opens and reads the
// first two bytes (on the walk's thread: most files end there, and handing
// each on would cost more than reading it), DigestExecutable digests (safe
// on any thread), ActOnExamined acts, on the walk's thread and in the
// walk's order. The full scan digests executables only, takes a file's
// identity only when it matched, and acts only on a match on the walked
// drive's volume; with detect-only a file already reported gets no second
// line.
struct OpenedFile {
  Checked checked = Checked::Unreadable;  // OpenedExecutable: open in file
  platform::ScopedHandle file;
};

struct Examined {
  Checked checked = Checked::Unreadable;  // MatchIdentified: in identity
  platform::FileIdentity identity;
};

// Opens the file and reads its first two bytes: an executable ("MZ") comes
// back open, anything else as NotExecutable or Unreadable.
OpenedFile OpenExecutable(platform::Services& os, const platform::Text& path);
// The same for a file already opened (kInvalidHandle: it could not be).
OpenedFile ReadExecutableHead(platform::Services& os, platform::ScopedHandle file);

// Digests the open executable through views, as long as the handle says
// it is (not as its folder listed it); the identity is taken, through that
// handle, for a match only. stop is asked between views: when it says so,
// the file counts as unreadable (nothing is done with it).
Examined DigestExecutable(platform::Services& os, platform::Handle file,
                          const digest::ViewLimits& limits, const std::function<bool()>& stop = {});

// What CheckFile does with an examined file of the full scan; where.folder,
// when given, and where.name are what a deletion goes by.
Checked ActOnExamined(platform::Services& os, Run& run, const platform::Text& path,
                      const Examined& examined, const Origin& where);

}  // namespace removal
