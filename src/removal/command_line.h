// The program's command line: split into arguments as the Microsoft C
// runtime splits it, and read as the options of one run.
#pragma once

#include <vector>

#include "platform/services.h"

namespace removal {

// The arguments after the program's name, split as msvcrt.dll splits a
// command line into argv: blanks (space, tab) separate arguments except
// inside double quotes; 2n backslashes before a quote give n backslashes and
// the quote opens or closes a quoted part, 2n+1 give n and a literal quote;
// "" inside a quoted part gives one quote and closes the part; other
// backslashes are literal. The name ends at its closing quote when it starts
// with one, else at the first blank, as CreateProcess reads it. None for
// nullptr. (The runtimes of Visual C++ 2008 and later, and Wine's msvcrt,
// keep a quoted part open after "" and read quotes anywhere in the name.)
std::vector<platform::Text> SplitCommandLine(const char* line);

struct Options {
  bool quiet = false;       // /quiet, /q: no window; the Report to standard output
  bool detectOnly = false;  // /detect, /n: look, but terminate and delete nothing
  bool full = false;        // /full, /f: then walk every fixed drive too
  bool usage = false;       // /?, /help: show the usage and do nothing else
  bool understood = true;   // false when an argument was not understood
  platform::Text notUnderstood;  // then the first such argument
  bool anyArgument = false;  // any argument given: the exit code tells what happened
  platform::Text logFile;    // /log FILE or /log:FILE: the run's block is appended there
  bool eventLog = false;     // /eventlog, /e: each action and the run's end as events
};

// Arguments are matched ignoring case and may start with '/' or '-'. /log
// takes the next argument as its file, /log: the rest of its own; a /log
// without a file, and a second /log, are not understood.
Options ReadOptions(const std::vector<platform::Text>& arguments);

// The banner, the argument not understood (if any) and how to start the program.
platform::Text UsageText(const Options& options);

}  // namespace removal
