#include "fake/fake_event_log.h"

#include "fake/fake_file_system.h"

#include <string>
#include <utility>

namespace platform {

Handle FakeEventLog::RegisterEventSource(const Text& source, bool ntFamily) {
  Record(Call::RegisterEventSource, source);
  if (!ntFamily) {
    lastError_ = kErrorCallNotImplemented;
    return kNoHandle;
  }
  if (!eventLog.serviceRunning) {
    lastError_ = kRpcServerUnavailable;
    return kNoHandle;
  }
  Held held{Kind::EventSource};
  held.file = source;
  ++eventLog.sourcesOpen;
  return Obtain(std::move(held));
}

bool FakeEventLog::ReportEvent(Handle source, std::uint16_t type, std::uint32_t eventId,
                               const std::vector<WideText>& strings) {
  Record(Call::ReportEvent, std::to_string(eventId));
  const Held* opened = Lookup(source, Kind::EventSource);
  if (opened == nullptr) {
    lastError_ = 6;  // ERROR_INVALID_HANDLE
    return false;
  }
  if (eventLog.reportError != 0) {
    lastError_ = eventLog.reportError;
    return false;
  }
  std::vector<Text> narrow;
  for (const WideText& text : strings) narrow.push_back(FakeNarrowText(text));
  eventLog.events.push_back({opened->file, type, eventId, narrow, strings});
  return true;
}

bool FakeEventLog::DeregisterEventSource(Handle source) {
  Record(Call::DeregisterEventSource, "");
  if (!GiveUp(source, Kind::EventSource, "DeregisterEventSource")) return false;
  --eventLog.sourcesOpen;
  return true;
}

}  // namespace platform
