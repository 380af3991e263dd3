// Deleting a matched file: only the very file whose bytes matched, and only
// while they still match, under every name it has.
#pragma once

#include <vector>

#include "platform/services.h"

namespace removal {

// A name the deletion acted on, and whether it is gone: no open of it
// reaches the file any more (nothing is there, or another file).
struct DeletedName {
  platform::Text path;
  bool removed = false;
};

// Deletes the file at path if the path still reaches the file that was
// identified when its bytes were digested and those bytes still give a
// catalogue signature; on the NT family under every name it has (hard
// links), each name checked and deleted through its own handle. Returns
// path's outcome first, then one for each other name still reaching the
// file. Anything that may have swapped it since (a rename, a replaced file,
// a folder on the path turned into a link or junction), a file rewritten in
// place, a deletion that only waits for another program's handle, and a
// file with more names than Windows can list (before Vista) leave path
// NOT removed.
std::vector<DeletedName> DeleteDigestedFile(platform::Services& os, const platform::Text& path,
                                            const platform::FileIdentity& digested);

// The same for an entry of a folder, opened relative to the folder's handle
// by the name it was listed under, so that no Win32 rewriting of a printed
// path (trailing dots and spaces, device names, characters outside the
// code page, its length) can reach another file or none; path is how the
// Report names it. Its other names, which Windows lists by a path only,
// are taken from path where path reaches this very file; elsewhere a file
// of several names is left NOT removed. NT family only.
std::vector<DeletedName> DeleteDigestedEntry(platform::Services& os, platform::Handle folder,
                                             const platform::WideText& name, const platform::Text& path,
                                             const platform::FileIdentity& digested);

}  // namespace removal
