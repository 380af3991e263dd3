// One name per counted call of calls.h, named like its Services member: for
// failing every call of a kind and for the call logs of the tests.
#pragma once

#include "platform/services.h"

namespace platform {

enum class Call {
#define SWEEP_CALL(room, name, result, parameters, arguments, failure, lastError) name,
#include "platform/calls.h"
};

#define SWEEP_CALL(room, name, result, parameters, arguments, failure, lastError) +1
constexpr int kCallKinds = 0
#include "platform/calls.h"
    ;

inline const char* CallName(Call call) {
  static const char* const kNames[] = {
// Named here, not through SWEEP_CALL: an argument passed on is expanded
// first, and <windows.h> makes FindFirstFile and others macros.
#define SWEEP_CALL(room, name, result, parameters, arguments, failure, lastError) #name,
#define SWEEP_CALL_BY_HAND(room, name, result, parameters, arguments) #name,
#include "platform/calls.h"
  };
  static_assert(sizeof kNames / sizeof kNames[0] == kCallKinds, "one name per call");
  return kNames[static_cast<int>(call)];
}

}  // namespace platform
