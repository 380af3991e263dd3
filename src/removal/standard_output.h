// The program's standard output, for runs with nobody at the screen.
#pragma once

#include "platform/services.h"

namespace removal {

// Writes all of text to standard output when the program has one; a short
// write is continued. A failed write, or one that takes nothing, ends the
// writing: what is lost cannot be said anywhere else.
void WriteToStandardOutput(platform::Services& os, const platform::Text& text);

}  // namespace removal
