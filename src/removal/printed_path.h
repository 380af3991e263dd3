// How the Report, the log and the events name a path the system gave in
// UTF-16 (a running process's image): the one place that form is made.
#pragma once

#include "platform/services.h"

namespace removal {

// As the full scan prints a listed name: each character the ANSI code page
// carries unchanged as its bytes, every other one as '?'.
inline platform::Text PrintedPath(platform::Services& os, const platform::WideText& path) {
  return os.ToPrintableName(path);
}

}  // namespace removal
