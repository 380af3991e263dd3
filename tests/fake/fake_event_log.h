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

  // --- Its calls: the rows of calls.h that name its room -----------------
#define SWEEP_FAKE_EventLog(declaration) declaration
#include "fake/fake_room_calls.h"
};

}  // namespace platform
