// Names from the wide-character NT calls, passed on to the ANSI ones.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// A name for the Report: each character the code page carries unchanged as
// its bytes, every other one as '?'. Never a look-alike by best fit, as
// FindFirstFileA gives: a full-width "ＡＢＣ.EXE" would read as "ABC.EXE",
// another file's name. `bytes` is the wide name's length in bytes, without
// a terminator.
std::string PrintableAnsi(const wchar_t* name, unsigned long bytes);

// The same round trip for whole names, ended by their NUL: false when the
// code page does not carry the name unchanged either way.
bool WidenUnchanged(const std::string& text, std::vector<wchar_t>& wide);
bool NarrowUnchanged(const wchar_t* wide, std::string& text);

}  // namespace platform
