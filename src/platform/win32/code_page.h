// Names from the wide-character NT calls, passed on to the ANSI ones.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// One character (one UTF-16 unit, or a surrogate pair, count units) in
// the ANSI code page: true with its bytes only when the code page carries
// it exactly, never a look-alike by best fit (a full-width "Ａ" is no "A").
bool NarrowCharacterExactly(const wchar_t* units, int count, std::string& bytes);

// A listed name as the Report prints it (platform/printed_path.h): `bytes`
// is the wide name's length in bytes, without a terminator.
std::string PrintableAnsi(const wchar_t* name, unsigned long bytes);

// Whole names, ended by their NUL, each way: false when the code page does
// not carry the name unchanged.
bool WidenUnchanged(const std::string& text, std::vector<wchar_t>& wide);
bool NarrowUnchanged(const wchar_t* wide, std::string& text);

}  // namespace platform
