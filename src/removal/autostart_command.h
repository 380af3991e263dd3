// What program an autostart value's data starts, read as Windows reads it:
// the text of a REG_SZ or REG_EXPAND_SZ value, the system's own folders
// filled in, and the paths CreateProcess would try for its command line.
#pragma once

#include <string>
#include <vector>

#include "platform/services.h"

namespace removal {

// The folders a REG_EXPAND_SZ value may name, as the system and the
// registry of the value's view give them (never the caller's environment:
// a user may set any variable of their own); empty where unknown.
struct SystemFolders {
  platform::Text windows;          // %SystemRoot%, %WINDIR%
  platform::Text programFiles;     // %ProgramFiles%
  platform::Text programFilesX86;  // %ProgramFiles(x86)%
  platform::Text commonFiles;      // %CommonProgramFiles%
};

// The text of a value's data: REG_SZ or REG_EXPAND_SZ, one NUL at its end
// or none, no NUL inside. False for anything else (binary data, a list of
// strings, text cut by a NUL), which is left alone.
bool ValueText(std::uint32_t type, const std::string& data, platform::Text& text);

// text with each reference to a system folder filled in (names compared
// ignoring ASCII case). False when it names any other variable, a folder
// that is unknown, or a '%' that closes nothing: such a value is left alone.
bool ExpandSystemFolders(const platform::Text& text, const SystemFolders& folders, platform::Text& expanded);

// The paths CreateProcess would try for command, in its order: a quoted
// path alone; else each space-separated prefix, the shortest first; each
// with ".exe" added where its last part has no extension. Empty when the
// program is not named by a full path (a bare name found through the
// search path, a relative path) or a quote is not closed.
std::vector<platform::Text> ProgramCandidates(const platform::Text& command);

}  // namespace removal
