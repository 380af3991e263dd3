// Deleting a matched file: only the very file whose bytes matched.
#pragma once

#include "platform/services.h"

namespace removal {

// Deletes the file at path if the path still reaches the file that was
// identified when its bytes were digested; true when deleted. Anything
// that may have swapped it since (a rename, a replaced file, a folder on the
// path turned into a link or junction) leaves both files alone.
bool DeleteDigestedFile(platform::Services& os, const platform::Text& path,
                        const platform::FileIdentity& digested);

}  // namespace removal
