// Quotes one argument the way programs that start others build a command
// line for the C runtime to split: left as it is unless empty or holding a
// blank or quote; otherwise quoted, with backslashes doubled before a quote
// and before the closing one.
#pragma once

#include <string>

namespace sweep_test {

inline std::string QuoteArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  return quoted + std::string(backslashes * 2, '\\') + "\"";
}

}  // namespace sweep_test
