#include "fake/fake_event_log.h"

#include "fake/fake_file_system.h"

#include <string>
#include <utility>

namespace platform {

// The NT family has an Event Log (95/98/ME's advapi32 lacks the calls).
Handle FakeEventLog::RegisterEventSource(const Text& source) {
  if (!system_->ntFamily()) {
    *lastError_ = kErrorCallNotImplemented;
    return kNoHandle;
  }
  if (!system_->eventLog.serviceRunning) {
    *lastError_ = kRpcServerUnavailable;
    return kNoHandle;
  }
  Held held{Kind::EventSource};
  held.file = source;
  ++system_->eventLog.sourcesOpen;
  return Obtain(std::move(held));
}

bool FakeEventLog::ReportEvent(Handle source, std::uint16_t type, std::uint32_t eventId,
                               const std::vector<WideText>& strings) {
  Detail(std::to_string(eventId));
  const Held* opened = Lookup(source, Kind::EventSource);
  if (opened == nullptr) {
    *lastError_ = 6;  // ERROR_INVALID_HANDLE
    return false;
  }
  if (system_->eventLog.reportError != 0) {
    *lastError_ = system_->eventLog.reportError;
    return false;
  }
  std::vector<Text> narrow;
  for (const WideText& text : strings) narrow.push_back(FakeNarrowText(text));
  system_->eventLog.events.push_back({opened->file, type, eventId, narrow, strings});
  return true;
}

// The fake's code page, Latin-1, as FakeNarrowCharacter reads it. Its text
// is an event's string: the line names the call alone.
bool FakeEventLog::WidenText(const Text& text, WideText& wide) {
  Detail("");
  wide = FakeWidenedText(text);
  return true;
}

bool FakeEventLog::DeregisterEventSource(Handle source) {
  if (!GiveUp(source, Kind::EventSource, "DeregisterEventSource")) return false;
  --system_->eventLog.sourcesOpen;
  return true;
}

}  // namespace platform
