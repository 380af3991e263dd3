#include "removal/run_output.h"

namespace removal {

using platform::Text;

bool DesktopVisible(platform::Services& os) {
  if (os.Version().platformId != platform::kPlatformWin32Nt) return true;
  const platform::Handle station = os.GetProcessWindowStation();
  std::uint32_t flags = 0;
  if (station == platform::kNoHandle || !os.GetUserObjectInformation(station, flags)) return true;
  return (flags & platform::kWindowStationVisible) != 0;
}

RunOutput::RunOutput(platform::Services& os, bool quiet, const Text& logFile,
                     const std::vector<Text>& arguments, bool events)
    : os_(os), quiet_(quiet), logFile_(logFile) {
  if (quiet_) output_.emplace(os);
  if (events) events_.emplace(os, arguments);
  if (!logFile.empty()) log_.emplace(os, logFile, arguments);
}

void RunOutput::Append(const Text& text) {
  if (output_) output_->Write(text);
  if (log_) log_->Write(text);
  if (events_) appended_ += text;
}

void RunOutput::Action(Outcome outcome, const Text& path, std::uint32_t processId,
                       const Text& line) {
  if (events_) events_->Action(outcome, path, processId, line);
}

void RunOutput::EntryAction(Outcome outcome, const Text& entry, const Text& line) {
  if (events_) events_->EntryAction(outcome, entry, line);
}

void RunOutput::FullScanSummary(const Text& line, bool cancelled) {
  if (events_) events_->FullScanSummary(line, cancelled);
}

void RunOutput::Finish(int exitCode, const Text& shown, const Text& title, std::uint32_t style) {
  // Closed before the box waits, so the log can be read and copied meanwhile.
  const Text logFailure = log_ ? log_->Finish(exitCode) : Text();
  // The lines saying what could not be written: the log's, then the events'.
  Text failures = logFailure;
  if (events_) {
    if (!logFailure.empty()) events_->LogNotWritten(logFile_, logFailure);
    failures += events_->Finish(exitCode, appended_ + logFailure);
  }
  if (quiet_) {
    output_->Write(failures);
    return;
  }
  if (failures.empty()) {
    Show(shown, title, style);
    return;
  }
  // A text without its own line end (the error box's) gets one first.
  const bool endsLine = shown.size() >= 2 && shown.compare(shown.size() - 2, 2, "\r\n") == 0;
  Show(shown + (endsLine ? "" : "\r\n") + failures, title, style);
}

void RunOutput::Show(const Text& text, const Text& title, std::uint32_t style) {
  if (reportWindow_) {
    std::uint32_t lines = 0;
    for (std::size_t at = text.find("\r\n"); at != Text::npos; at = text.find("\r\n", at + 2)) ++lines;
    const std::uint32_t fit = os_.GetWorkAreaLines();
    if (fit != 0 && lines > fit && os_.ShowReportWindow(text, title) != 0) return;
  }
  os_.MessageBox(text, title, style);
}

}  // namespace removal
