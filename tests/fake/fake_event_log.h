// The fake's Event Log: the events reported, and how the service answers
// (both the system's, fake_system.h). The registry keys that register a
// source are the registry room's.
#pragma once

#include <cstdint>
#include <vector>

#include "fake/fake_room.h"

namespace platform {

constexpr std::uint32_t kErrorCallNotImplemented = 120;  // ERROR_CALL_NOT_IMPLEMENTED
constexpr std::uint32_t kRpcServerUnavailable = 1722;    // RPC_S_SERVER_UNAVAILABLE

class FakeEventLog : public FakeRoom {
 public:
  FakeEventLog(FakeHandles& handles, FakeCallLog& calls, FakeSystem& system) : FakeRoom(handles, calls, system) {}

  // --- Its calls (calls.h) ---------------------------------------------------
  // The NT family has an Event Log (95/98/ME's advapi32 lacks the calls).
  Handle RegisterEventSource(const Text& source);
  bool ReportEvent(Handle source, std::uint16_t type, std::uint32_t eventId, const std::vector<WideText>& strings);
  // The fake's code page, Latin-1, as FakeNarrowCharacter reads it.
  bool WidenText(const Text& text, WideText& wide);
  bool DeregisterEventSource(Handle source);
};

}  // namespace platform
