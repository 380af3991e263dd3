#include "removal/command_line.h"

#include "platform/ascii_text.h"
#include "removal/banner.h"
#include "removal/printable_text.h"

namespace removal {

using platform::Text;

namespace {

const char* const kUsage =
    "Usage: smartkiller-sweep.exe [/quiet] [/detect] [/full] [/log FILE] [/eventlog]\r\n"
    "\r\n"
    "Without arguments it removes the threat and shows what it did in a message box.\r\n"
    "/quiet or /q: no message box and no window; the Report goes to standard output\r\n"
    "when the program was given one (a file or a pipe), and nowhere else.\r\n"
    "/detect or /n: look for the threat, but terminate and delete nothing.\r\n"
    "/full or /f: then look at every executable on every fixed drive too.\r\n"
    "/log FILE or /log:FILE: append what the run did to FILE (created if missing);\r\n"
    "a link or anything but a plain file is refused, and the removal goes on.\r\n"
    "/eventlog or /e: also write each action and the run's end to the Application\r\n"
    "event log, source \"SmartKiller Sweep\" (the NT family; 95, 98 and ME have none).\r\n"
    "/? or /help: show this text.\r\n"
    "Arguments may start with / or - and are matched ignoring case.\r\n"
    "\r\n"
    "Exit codes with any argument: 0 not found; 2 found, and every action\r\n"
    "succeeded (with /detect: found); 3 found, and something was NOT terminated or\r\n"
    "NOT removed; 4 the full scan was cancelled at the screen, and no action\r\n"
    "failed; 5 not found, but a running program could not be checked; 1 the run\r\n"
    "failed unexpectedly. 87: an argument was not understood.\r\n";

struct Switch {
  const char* name;  // upper case, without its '/' or '-'
  bool Options::*flag;
};

const Switch kSwitches[] = {
    {"QUIET", &Options::quiet},       {"Q", &Options::quiet},
    {"DETECT", &Options::detectOnly}, {"N", &Options::detectOnly},
    {"FULL", &Options::full},         {"F", &Options::full},
    {"?", &Options::usage},           {"HELP", &Options::usage},
    {"EVENTLOG", &Options::eventLog}, {"E", &Options::eventLog},
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Past the program's name: nothing inside a quoted name is special.
const char* SkipProgramName(const char* p) {
  if (*p == '"') {
    ++p;
    while (*p != '\0' && *p != '"') ++p;
    return *p == '"' ? p + 1 : p;
  }
  while (*p != '\0' && !IsBlank(*p)) ++p;
  return p;
}

// The argument that starts at p; p is left just after it.
Text NextArgument(const char*& p) {
  Text argument;
  bool quoted = false;
  for (;;) {
    std::size_t backslashes = 0;
    while (*p == '\\') {
      ++p;
      ++backslashes;
    }
    bool copy = true;
    if (*p == '"') {
      if (backslashes % 2 == 0) {
        if (quoted && p[1] == '"') {
          ++p;  // the second quote of "" is the literal one
        } else {
          copy = false;
        }
        quoted = !quoted;
      }
      backslashes /= 2;
    }
    argument.append(backslashes, '\\');
    if (*p == '\0' || (!quoted && IsBlank(*p))) return argument;
    if (copy) argument += *p;
    ++p;
  }
}

bool Options::*FlagOf(const Text& argument) {
  if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-')) return nullptr;
  const Text name = platform::AsciiUpper(argument.substr(1));
  for (const Switch& known : kSwitches) {
    if (name == known.name) return known.flag;
  }
  return nullptr;
}

}  // namespace

std::vector<Text> SplitCommandLine(const char* line) {
  std::vector<Text> arguments;
  if (line == nullptr) return arguments;
  const char* p = SkipProgramName(line);
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (*p == '\0') return arguments;
    arguments.push_back(NextArgument(p));
  }
}

// /log FILE (FILE the next argument) or /log:FILE; at is moved past what it
// took. False when the argument is not /log, or FILE is missing or empty.
bool ReadLogFile(const std::vector<Text>& arguments, std::size_t& at, Text& file) {
  const Text& argument = arguments[at];
  if (argument.size() < 4 || (argument[0] != '/' && argument[0] != '-')) return false;
  const Text name = platform::AsciiUpper(argument.substr(1, 4));
  if (argument.size() == 4 && name == "LOG") {
    // "/log /quiet" lacks its file: the switch is not taken for one.
    if (at + 1 >= arguments.size() || arguments[at + 1].empty()) return false;
    if (FlagOf(arguments[at + 1]) != nullptr) return false;
    file = arguments[++at];
    return true;
  }
  if (name != "LOG:" || argument.size() == 5) return false;
  file = argument.substr(5);
  return true;
}

Options ReadOptions(const std::vector<Text>& arguments) {
  Options options;
  options.anyArgument = !arguments.empty();
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const Text& argument = arguments[at];
    bool Options::*flag = FlagOf(argument);
    Text logFile;
    if (flag != nullptr) {
      options.*flag = true;
    } else if (ReadLogFile(arguments, at, logFile) && options.logFile.empty()) {
      options.logFile = logFile;
    } else if (options.understood) {
      // A second /log would leave one of the two files unwritten: it is
      // named, as any argument not understood.
      options.understood = false;
      options.notUnderstood = argument;
    }
  }
  return options;
}

Text UsageText(const Options& options) {
  Text text = kBanner;
  if (!options.understood) {
    text += "Argument not understood: \"" + Printable(options.notUnderstood) + "\"\r\n\r\n";
  }
  return text + kUsage;
}

}  // namespace removal
