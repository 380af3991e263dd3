// Names from the wide-character NT calls, passed on to the ANSI ones.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// A name for the Report: each character the code page carries unchanged as
// its bytes, every other one as '?'. Never a look-alike by best fit, as
// FindFirstFileA gives: a full-width "ＡＢＣ.EXE" would read as "ABC.EXE",
// another file's name. `bytes` is the wide name's length in bytes, without
// a terminator.
std::string PrintableAnsi(const wchar_t* name, unsigned long bytes);

}  // namespace platform
