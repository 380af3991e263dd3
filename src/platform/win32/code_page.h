// Names from the wide-character NT calls, passed on to the ANSI ones.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// A name as the ANSI calls can pass it: only when the code page carries it
// unchanged. Converted with best fit, as FindFirstFileA does, a name such as
// a full-width "ＡＢＣ.EXE" would come back as "ABC.EXE": another file, or
// none. Such a name comes as "?", which no name contains, so that the walk
// goes by the 8.3 name. `bytes` is the wide name's length in bytes, without
// a terminator; `to` receives at most size - 1 characters and a terminator.
void ToAnsiUnchanged(const wchar_t* name, unsigned long bytes, char* to, std::size_t size);

// The same round trip for whole names, ended by their NUL: false when the
// code page does not carry the name unchanged either way.
bool WidenUnchanged(const std::string& text, std::vector<wchar_t>& wide);
bool NarrowUnchanged(const wchar_t* wide, std::string& text);

}  // namespace platform
