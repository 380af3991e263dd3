// The walk of every fixed drive, folder by folder, depth first. It decides
// what is entered, handed on or passed over, and counts what it passed over;
// what is done with a file is its caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/scoped.h"
#include "platform/services.h"

namespace walk {

// A file to look at.
struct Candidate {
  // How it is named in the Report: on the NT family its full path as listed,
  // printed one to one (platform/printed_path.h), however long; on 95/98/ME
  // how it is reached (long names, 8.3 names where needed).
  platform::Text path;
  std::uint32_t driveSerial = 0;  // the volume serial number of the drive being walked
  std::uint64_t size = 0;     // as listed: its high and low words
  // NT family: the handle of the folder listed, kept open as long as a
  // candidate holds it (a match is deleted through it by its name), and the
  // entry's name and file id as listed. None on 95/98/ME.
  std::shared_ptr<const platform::ScopedHandle> folder;
  platform::WideText name;
  bool reparsePoint = false;  // listed as a reparse point that is no link (deduplicated)
  bool hasFileId = false;
  std::uint64_t fileId = 0;
};

// Opens the candidate for reading (OpenFileForReading's handle): on the NT
// family relative to its folder's handle by its listed name, so no Win32
// rewriting (trailing dots and spaces, device names) can reach another file;
// by its path on 95/98/ME. kInvalidHandle on failure.
platform::Handle OpenCandidate(platform::Services& os, const Candidate& file);
// Whether the file open in handle is still the entry listed: its index is
// the listed file id, where the listing gave one.
enum class Listed { Same, Replaced, Unknown };  // Unknown: its index could not be read
Listed StillListed(platform::Services& os, platform::Handle handle, const Candidate& file);

// What the walk met. Every file listed is counted in files and, if it was
// not handed on, in exactly one of the file counts below it; every folder
// listed is either walked (folders) or in exactly one of the folder counts,
// except that one whose listing broke off part-way is in folders and in
// unlistedFolders.
struct Counts {
  std::uint64_t files = 0;              // files listed
  std::uint64_t folders = 0;            // folders listed, drive roots included
  std::uint64_t linkedFiles = 0;        // symbolic links to files: not followed
  std::uint64_t offlineFiles = 0;       // offline or recalled on access: not opened
  std::uint64_t emptyFiles = 0;         // nothing to read
  std::uint64_t unreachableFiles = 0;   // 95/98/ME: neither the name nor an 8.3 name can be passed
  std::uint64_t linkedFolders = 0;      // reparse points: never entered
  std::uint64_t repeatedFolders = 0;    // already on the path being walked
  std::uint64_t unreachableFolders = 0;  // 95/98/ME, as unreachableFiles
  std::uint64_t replacedFolders = 0;    // no longer the folder listed when opened: not entered
  std::uint64_t unlistedFolders = 0;    // could not be identified or listed, or only in part
  std::uint64_t unreadDrives = 0;       // drives whose type or fixed volume could not be read
  bool drivesUnlisted = false;          // the list of drives could not be read
};

// Receives each file; returns false to end the walk there.
using Sink = std::function<bool(const Candidate&)>;

// Walks every fixed drive (GetLogicalDriveStrings, GetDriveType) in the
// order the system lists them. Never enters a reparse point or a folder
// already on the current path (same volume and file index, NT family),
// never follows a file that is a symbolic link, and hands on every other
// file that is neither empty nor offline. On the NT family each folder is
// opened relative to its parent's handle by its listed name and checked
// through its own handle (its index the listed file id, no reparse
// attribute); a folder that cannot be so opened is not listed, never
// walked by path. On 95/98/ME paths are passed to the ANSI calls (under
// MAX_PATH, without '?'), through 8.3 names where the long ones cannot be.
Counts WalkFixedDrives(platform::Services& os, const Sink& take);

}  // namespace walk
