// Deleting a matched file: only the very file whose bytes matched, and only
// while they still match.
#pragma once

#include "platform/services.h"

namespace removal {

// Deletes the file at path if the path still reaches the file that was
// identified when its bytes were digested and those bytes still give a
// catalogue signature; true when the path no longer reaches it afterwards.
// Anything that may have swapped it since (a rename, a replaced file, a
// folder on the path turned into a link or junction), a file rewritten in
// place, and a deletion that only waits for another program's handle all
// give false.
bool DeleteDigestedFile(platform::Services& os, const platform::Text& path,
                        const platform::FileIdentity& digested);

// The same for an entry of a folder, opened relative to the folder's handle
// by the name it was listed under, so that no Win32 rewriting of a printed
// path (trailing dots and spaces, device names, characters outside the
// code page, its length) can reach another file or none: true when the
// name no longer reaches it afterwards. NT family only.
bool DeleteDigestedEntry(platform::Services& os, platform::Handle folder, const platform::WideText& name,
                         const platform::FileIdentity& digested);

}  // namespace removal
