// The fake's Event Log: the events reported, and how the service and the
// registry under it answer. Composed into FakeServices as `eventLog`.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "platform/services.h"

namespace platform {

constexpr std::uint32_t kErrorCallNotImplemented = 120;  // ERROR_CALL_NOT_IMPLEMENTED
constexpr std::uint32_t kRpcServerUnavailable = 1722;    // RPC_S_SERVER_UNAVAILABLE

struct FakeEvent {
  Text source;  // the name RegisterEventSource was given
  std::uint16_t type = 0;
  std::uint32_t id = 0;
  std::vector<Text> strings;
};

struct FakeEventLog {
  // The Event Log service runs: when not, RegisterEventSource fails with
  // RPC_S_SERVER_UNAVAILABLE, as a stopped service makes it.
  bool serviceRunning = true;
  // Not 0: ReportEvent fails with this error (5: no right to write the log).
  std::uint32_t reportError = 0;
  // Keys (upper case, as the fake's registry names them) whose
  // RegOpenKeyForSubkeys is refused with ERROR_ACCESS_DENIED.
  std::set<Text> subkeysRefused;
  // Registry links: a key name that leads to another key, which
  // RegCreateKeyEx reaches instead (upper case both). RegOpenKey, which only
  // reads, sees the link's own key, with no values.
  std::map<Text, Text> registryLinks;
  // The type each value was set with (key and name upper case).
  std::map<std::pair<Text, Text>, std::uint32_t> valueTypes;

  std::vector<FakeEvent> events;  // every event reported, in order
  std::size_t sourcesOpen = 0;    // registered and not yet deregistered
};

}  // namespace platform
