#include "removal/event_log.h"

#include <string>

#include "platform/printed_path.h"
#include "platform/scoped.h"
#include "removal/printable_text.h"
#include "removal/run.h"
#include "removal/threat_catalogue.h"

#ifndef SWEEP_VERSION
#error "SWEEP_VERSION, the project's version, is set by the build"
#endif

namespace removal {

using platform::Text;

namespace {

const char* const kEventSource = "SmartKiller Sweep";
const char* const kEventSourceKey =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\SmartKiller Sweep";
// Windows' own: its messages 1 to 1000 each read "%1" (see the header).
const char* const kEventMessageFile = "%SystemRoot%\\System32\\EventCreate.exe";

const char* const kApplicationLogKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
constexpr std::uint32_t kTypesSupported = 0x7;  // error, warning, information
constexpr long kRegistryNotFound = 2;           // ERROR_FILE_NOT_FOUND
// The value a registry link holds its target in.
const char* const kSymbolicLinkValue = "SymbolicLinkValue";

struct ActionKind {
  std::uint32_t id;
  std::uint16_t type;
  const char* outcome;  // the Report line's last words
};

// In the order of Outcome.
const ActionKind kActions[] = {
    {kEventTerminated, platform::kEventWarning, "terminated"},
    {kEventNotTerminated, platform::kEventError, "NOT terminated"},
    {kEventRemoved, platform::kEventWarning, "removed"},
    {kEventNotRemoved, platform::kEventError, "NOT removed"},
    {kEventFound, platform::kEventWarning, "found"},
    {kEventNotChecked, platform::kEventWarning, "could not be checked"},
};

// What an administrator must do after a run that ended so.
std::uint16_t EndType(int exitCode) {
  switch (exitCode) {
    case kExitNotFound:
      return platform::kEventInformation;
    case kExitFound:
    case kExitCancelled:
    case kExitNotChecked:
      return platform::kEventWarning;
    default:
      return platform::kEventError;
  }
}

Text WithoutLineEnd(Text line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// A Report longer than one string takes is cut, and says so.
Text ClippedReport(const Text& report) {
  if (report.size() <= kLongestEventString) return report;
  const Text note = "... (cut: the whole Report has " + std::to_string(report.size()) + " bytes)";
  return report.substr(0, kLongestEventString - note.size()) + note;
}

// No event string holds a control character: a collector that splits on
// tabs or line ends must not be led to read one fact as two, or a line an
// outsider wrote as the program's. Paths come with their control
// characters escaped, the log's name and the arguments with '?' for them;
// this is the last net, for the C1 controls (U+0080 to U+009F) too. Only the
// end event's Report keeps the CR LF that end its own lines.
void WithoutControlCharacters(platform::WideText& text, bool keepLineEnds) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char16_t unit = text[at];
    if (unit >= 0x20 && unit != 0x7F && !(unit >= 0x80 && unit <= 0x9F)) continue;
    if (keepLineEnds && unit == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n') {
      ++at;
      continue;
    }
    text[at] = u'?';
  }
}

Text WindowsError(long error) { return "Windows error " + std::to_string(error); }

std::string DwordBytes(std::uint32_t value) {
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  return bytes;
}

}  // namespace

EventLog::EventLog(platform::Services& os, const std::vector<Text>& arguments)
    : os_(os),
      arguments_(ArgumentsText(arguments)),
      present_(os.Version().platformId == platform::kPlatformWin32Nt) {
  if (!present_) return;
  Register();
  source_ = os_.RegisterEventSource(kEventSource);
  if (source_ == platform::kNoHandle) writeFailure_ = WindowsError(os_.GetLastError());
}

EventLog::~EventLog() { Close(); }

std::uint32_t SourceKeyOptions(platform::OsVersion version) {
  return version.platformId == platform::kPlatformWin32Nt ? platform::kRegOptionOpenLink : 0;
}

// What is at the source's key, the key itself and never what a link there
// leads to; error: the Windows error when the look failed.
EventLog::SourceKey EventLog::LookAtSourceKey(std::uint32_t options, long& error) {
  platform::ScopedKey key(os_);
  error = key.Took(os_.RegOpenKeyToQuery(platform::RootKey::LocalMachine, kEventSourceKey, options, key.out()));
  if (error == kRegistryNotFound) return SourceKey::Missing;
  if (error != platform::kErrorSuccess) return SourceKey::Unknown;
  std::uint32_t type = 0;
  error = os_.RegQueryValueType(key.get(), kSymbolicLinkValue, type);
  if (error == platform::kErrorSuccess) return type == platform::kRegLink ? SourceKey::Link : SourceKey::Present;
  return error == kRegistryNotFound ? SourceKey::Present : SourceKey::Unknown;
}

// Only a source that is missing is registered, in a key this call created:
// a key that exists (ours from an earlier run, someone else's) is left as
// it is, and the events go out under it. A key that is a registry link is
// refused and left as it is too, whether its target is there or not:
// registering through it would write into the key it leads to, or create
// that key. Both the look and the creation take the source's own key as
// it is; the links on the way (CurrentControlSet) are followed.
void EventLog::Register() {
  const std::uint32_t options = SourceKeyOptions(os_.Version());
  long result = platform::kErrorSuccess;
  switch (LookAtSourceKey(options, result)) {
    case SourceKey::Missing:
      break;
    case SourceKey::Present:
      return;
    case SourceKey::Link:
      registrationFailure_ = "its key is a registry link, refused";
      return;
    case SourceKey::Unknown:
      registrationFailure_ = WindowsError(result);
      return;
  }
  platform::ScopedKey application(os_);
  result = application.Took(
      os_.RegOpenKeyForSubkeys(platform::RootKey::LocalMachine, kApplicationLogKey, application.out()));
  if (result != platform::kErrorSuccess) {
    registrationFailure_ = WindowsError(result);
    return;
  }
  platform::ScopedKey key(os_);
  bool created = false;
  result = key.Took(
      os_.RegCreateKeyEx(application.get(), kEventSource, platform::kRegOptionNonVolatile | options, key.out(),
                         created));
  // A key made by someone else since the look (a link among them, opened
  // as itself) is theirs: nothing is written in it.
  if (result == platform::kErrorSuccess && created) {
    result = os_.RegSetValue(key.get(), "EventMessageFile", platform::kRegExpandSz,
                             std::string(kEventMessageFile) + '\0');
    if (result == platform::kErrorSuccess) {
      result = os_.RegSetValue(key.get(), "TypesSupported", platform::kRegDword, DwordBytes(kTypesSupported));
    }
  }
  if (result != platform::kErrorSuccess) registrationFailure_ = WindowsError(result);
}

void EventLog::Report(std::uint16_t type, std::uint32_t id, std::vector<Text> strings, std::size_t pathAt,
                      bool firstIsReport) {
  if (source_ == platform::kNoHandle || finished_) return;
  strings.push_back(SWEEP_VERSION);
  const platform::WidenTextCall widen = [this](const Text& text, platform::WideText& wide) {
    return os_.WidenText(text, wide);
  };
  std::vector<platform::WideText> wide(strings.size());
  for (std::size_t i = 0; i < strings.size(); ++i) {
    // The path in UTF-16, every character of its name; the rest as written.
    const bool widened =
        i == pathAt ? platform::WidePrintedPath(strings[i], widen, wide[i]) : os_.WidenText(strings[i], wide[i]);
    if (!widened) {
      if (writeFailure_.empty()) writeFailure_ = WindowsError(os_.GetLastError());
      return;
    }
    WithoutControlCharacters(wide[i], firstIsReport && i == 0);
  }
  if (!os_.ReportEvent(source_, type, id, wide) && writeFailure_.empty()) {
    writeFailure_ = WindowsError(os_.GetLastError());
  }
}

void EventLog::Action(Outcome outcome, const Text& path, std::uint32_t processId, const Text& line) {
  const ActionKind& kind = kActions[static_cast<int>(outcome)];
  Report(kind.type, kind.id,
         {WithoutLineEnd(line), kThreatName, path, kind.outcome,
          processId == 0 ? Text() : std::to_string(processId)},
         2);
}

void EventLog::EntryAction(Outcome outcome, const Text& entry, const Text& line) {
  const ActionKind& file = kActions[static_cast<int>(outcome)];
  const std::uint32_t id = outcome == Outcome::Removed      ? kEventEntryRemoved
                           : outcome == Outcome::NotRemoved ? kEventEntryNotRemoved
                                                            : kEventEntryFound;
  Report(file.type, id, {WithoutLineEnd(line), kThreatName, entry, file.outcome});
}

void EventLog::FullScanSummary(const Text& line, bool cancelled) {
  Report(platform::kEventInformation, kEventFullScanSummary,
         {WithoutLineEnd(line), cancelled ? "cancelled" : "complete"});
}

void EventLog::LogNotWritten(const Text& logFile, const Text& line) {
  Report(platform::kEventWarning, kEventLogNotWritten, {WithoutLineEnd(line), Printable(logFile)});
}

Text EventLog::Finish(int exitCode, const Text& report) {
  if (!present_) return "The events were not written: Windows 95, 98 and ME have no Event Log.\r\n";
  Report(EndType(exitCode), kEventRunEnded + static_cast<std::uint32_t>(exitCode),
         {ClippedReport(report), std::to_string(exitCode), arguments_}, kNoPath, true);
  Close();
  if (!writeFailure_.empty()) {
    return "The events could not be written to the Event Log: " + writeFailure_ + ".\r\n";
  }
  if (!registrationFailure_.empty()) {
    return "The events' source \"" + Text(kEventSource) +
           "\" could not be registered: " + registrationFailure_ + ".\r\n";
  }
  return Text();
}

void EventLog::Close() {
  finished_ = true;
  if (source_ == platform::kNoHandle) return;
  os_.DeregisterEventSource(source_);
  source_ = platform::kNoHandle;
}

}  // namespace removal
