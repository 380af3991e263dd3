// The command line, from whatever starts the program.
//
// The input, up to its first NUL byte, is a whole command line: splitting and
// reading it never fails, and the usage that names an argument not
// understood has no line break or control character but its own CR LF line
// ends. The input split at every NUL byte is a list of arguments: quoted as
// a starting program quotes them, they split back into exactly that list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quote_argument.h"
#include "removal/command_line.h"
#include "require.h"

namespace {

bool OnlyOwnLineEnds(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r') {
      if (i + 1 == text.size() || text[i + 1] != '\n') return false;
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  const std::string line = input.substr(0, input.find('\0'));
  const removal::Options options = removal::ReadOptions(removal::SplitCommandLine(line.c_str()));
  Require(OnlyOwnLineEnds(removal::UsageText(options)), "the usage's lines are its own");

  std::vector<std::string> arguments;
  std::string quoted = sweep_test::QuoteArgument("C:\\Program Files\\sweep.exe");
  for (std::size_t from = 0;;) {
    const std::size_t end = input.find('\0', from);
    arguments.push_back(input.substr(from, end - from));
    quoted += " " + sweep_test::QuoteArgument(arguments.back());
    if (end == std::string::npos) break;
    from = end + 1;
  }
  Require(removal::SplitCommandLine(quoted.c_str()) == arguments,
          "quoted arguments split back unchanged");
  return 0;
}
