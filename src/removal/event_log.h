// The events a run started with /eventlog writes to the Application log on
// the NT family: one for each Report line about a file or process, one for
// the full scan's summary, one for a log that could not be written, and one
// at the end of the run. Their texts come from a message file Windows itself
// ships (EventCreate.exe, whose messages 1 to 1000 are "%1"), so that the
// events stay readable wherever the program itself has gone.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/services.h"

namespace removal {

enum class Outcome;  // run.h

// The event IDs, stable from one version to the next.
constexpr std::uint32_t kEventFound = 100;
constexpr std::uint32_t kEventTerminated = 101;
constexpr std::uint32_t kEventNotTerminated = 102;
constexpr std::uint32_t kEventRemoved = 103;
constexpr std::uint32_t kEventNotRemoved = 104;
constexpr std::uint32_t kEventNotChecked = 105;
// An autostart entry's line: removed, NOT removed, found (/detect).
constexpr std::uint32_t kEventEntryRemoved = 106;
constexpr std::uint32_t kEventEntryNotRemoved = 107;
constexpr std::uint32_t kEventEntryFound = 108;
constexpr std::uint32_t kEventFullScanSummary = 110;
constexpr std::uint32_t kEventLogNotWritten = 120;
constexpr std::uint32_t kEventRunEnded = 200;  // plus the exit code: 200, 201, 202, 203, 204, 205

// The longest insertion string ReportEvent takes (31,839 characters).
constexpr std::size_t kLongestEventString = 31839;

// The options the source's key is looked at and created with: on the NT
// family REG_OPTION_OPEN_LINK, so that a key that is a registry link is
// taken as itself; 95/98/ME, whose registry has no links, know no options.
std::uint32_t SourceKeyOptions(platform::OsVersion version);

class EventLog {
 public:
  // Registers the source where it is missing and opens it (NT family); on
  // 95/98/ME does nothing.
  EventLog(platform::Services& os, const std::vector<platform::Text>& arguments);
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // line: the Report's line, with its CR LF; processId 0 when there is none.
  void Action(Outcome outcome, const platform::Text& path, std::uint32_t processId,
              const platform::Text& line);
  // entry: the key and value as the line names them (Removed, NotRemoved or Found).
  void EntryAction(Outcome outcome, const platform::Text& entry, const platform::Text& line);
  void FullScanSummary(const platform::Text& line, bool cancelled);
  void LogNotWritten(const platform::Text& logFile, const platform::Text& line);
  // The run's end event, then the source is closed (once). Empty when every
  // event was written, else the one Report line that says why not.
  platform::Text Finish(int exitCode, const platform::Text& report);

 private:
  enum class SourceKey { Missing, Present, Link, Unknown };
  SourceKey LookAtSourceKey(std::uint32_t options, long& error);
  void Register();
  // Writes the strings in UTF-16, the one at pathAt a printed path, which
  // goes in UTF-16 with every character of its name (platform/printed_path.h).
  // firstIsReport: the first string is the whole Report, whose own line
  // ends stay (every other control character, in any string, is a '?').
  static constexpr std::size_t kNoPath = static_cast<std::size_t>(-1);
  void Report(std::uint16_t type, std::uint32_t id, std::vector<platform::Text> strings,
              std::size_t pathAt = kNoPath, bool firstIsReport = false);
  void Close();

  platform::Services& os_;
  const platform::Text arguments_;
  const bool present_;  // the NT family has an Event Log
  platform::Handle source_ = platform::kNoHandle;
  platform::Text writeFailure_;         // "Windows error N" of the first event not written
  platform::Text registrationFailure_;  // the same for the source's registration
  bool finished_ = false;
};

}  // namespace removal
