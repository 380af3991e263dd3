// Where what a run says goes: the message box at the end, or, with /quiet,
// standard output as it is appended; and the /log file as it is appended.
#pragma once

#include <optional>
#include <vector>

#include "platform/services.h"
#include "removal/event_log.h"
#include "removal/run_log.h"
#include "removal/standard_output.h"

namespace removal {

// False only where nobody can answer a box: on the NT family, a window
// station without WSF_VISIBLE (a service in session 0, a deployment agent's
// own station). Where that cannot be read, the desktop counts as visible.
bool DesktopVisible(platform::Services& os);

class RunOutput {
 public:
  // logFile empty: no log; events: write them to the Event Log (/eventlog).
  RunOutput(platform::Services& os, bool quiet, const platform::Text& logFile,
            const std::vector<platform::Text>& arguments, bool events = false);

  // A piece of the Report, as soon as it is appended.
  void Append(const platform::Text& text);
  // With /eventlog, the event of a Report line just appended.
  void Action(Outcome outcome, const platform::Text& path, std::uint32_t processId,
              const platform::Text& line);
  // With /eventlog, the event of an autostart entry's line just appended.
  void EntryAction(Outcome outcome, const platform::Text& entry, const platform::Text& line);
  void FullScanSummary(const platform::Text& line, bool cancelled);
  // The end of the run: the log's end line; then shown, the whole text, in the
  // box (with /quiet it was written as it came). When the log could not be
  // written, one line saying why follows the text wherever it went; so does
  // one when the events could not be.
  void Finish(int exitCode, const platform::Text& shown, const platform::Text& title,
              std::uint32_t style);
  // A full scan may find hundreds of copies: from now on a text with more
  // lines than the screen's work area holds is shown in a scrolling window
  // instead of the box (the box still shows it when that window cannot).
  void UseReportWindowWhenLong() { reportWindow_ = true; }

 private:
  void Show(const platform::Text& text, const platform::Text& title, std::uint32_t style);

  platform::Services& os_;
  const bool quiet_;
  std::optional<StandardOutput> output_;
  std::optional<EventLog> events_;  // before log_, so that its handle is released last
  std::optional<RunLog> log_;
  platform::Text logFile_;
  platform::Text appended_;  // with events: the whole Report, for the run's end event
  bool reportWindow_ = false;
};

}  // namespace removal
