// Text from outside in the ANSI code page (an argument, the log's name, the
// computer's name) made safe to put on a line of its own in the Report, the
// log or an event. A path the system gives in UTF-16 prints one to one
// instead (platform/printed_path.h).
#pragma once

#include "platform/services.h"

namespace removal {

// Control characters shown as '?', so the text cannot start a line of its
// own in the output an administrator's tool collects; so are 0x80 to 0x9F,
// which are the C1 controls (NEL among them) where the output is read as
// Latin-1 or Unicode.
inline platform::Text Printable(platform::Text text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F)) c = '?';
  }
  return text;
}

}  // namespace removal
