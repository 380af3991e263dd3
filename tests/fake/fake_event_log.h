// The fake's Event Log: the events reported, and how the service answers.
// The registry keys that register a source are the registry room's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fake/fake_handles.h"

namespace platform {

constexpr std::uint32_t kErrorCallNotImplemented = 120;  // ERROR_CALL_NOT_IMPLEMENTED
constexpr std::uint32_t kRpcServerUnavailable = 1722;    // RPC_S_SERVER_UNAVAILABLE

struct FakeEvent {
  Text source;  // the name RegisterEventSource was given
  std::uint16_t type = 0;
  std::uint32_t id = 0;
  std::vector<Text> strings;  // as the fake writes UTF-16 (FakeNarrowText)
  std::vector<WideText> wideStrings;  // as reported
};

struct FakeEventLogState {
  // The Event Log service runs: when not, RegisterEventSource fails with
  // RPC_S_SERVER_UNAVAILABLE, as a stopped service makes it.
  bool serviceRunning = true;
  // Not 0: ReportEvent fails with this error (5: no right to write the log).
  std::uint32_t reportError = 0;

  std::vector<FakeEvent> events;  // every event reported, in order
  std::size_t sourcesOpen = 0;    // registered and not yet deregistered
};

class FakeEventLog : protected virtual FakeHandles, protected virtual FakeCallLog {
 public:
  // Copied, never moved: the shared parts are reached by more than one path.
  FakeEventLog() = default;
  FakeEventLog(const FakeEventLog&) = default;
  FakeEventLog& operator=(const FakeEventLog&) = default;

  FakeEventLogState eventLog;

 protected:
  // ntFamily: the system has an Event Log (95/98/ME's advapi32 lacks the calls).
  Handle RegisterEventSource(const Text& source, bool ntFamily);
  bool ReportEvent(Handle source, std::uint16_t type, std::uint32_t eventId, const std::vector<WideText>& strings);
  bool DeregisterEventSource(Handle source);
};

}  // namespace platform
