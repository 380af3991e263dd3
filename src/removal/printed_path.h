// How the Report, the log and the events name a path the system gave in
// UTF-16 (a running process's image): the one place the process sweep
// makes that form.
#pragma once

#include "platform/printed_path.h"
#include "platform/services.h"

namespace removal {

// platform::PrintedPath, each character outside ASCII narrowed by Windows
// (ToAnsiName: only where the code page carries it exactly).
inline platform::Text PrintedPath(platform::Services& os, const platform::WideText& path) {
  return platform::PrintedPath(path, [&os](const platform::WideText& character, platform::Text& bytes) {
    return os.ToAnsiName(character, bytes);
  });
}

}  // namespace removal
