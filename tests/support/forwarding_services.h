// Services that pass every call on to other Services: the base of the test
// shims that watch, pause or fail some calls and leave the rest to the real
// services (or the fake) beneath. Its members come from platform/calls.h.
#pragma once

#include "platform/services.h"

namespace sweep_test {

using platform::Handle;
using platform::Text;

// The generated layers name the boundary's types as calls.h does.
namespace boundary {
using namespace ::platform;

class ForwardingServices : public Services {
 public:
  explicit ForwardingServices(Services& inner) : inner_(inner) {}

#define SWEEP_CALL(room, name, result, parameters, arguments, failure, lastError) \
  result name parameters override { return inner_.name arguments; }
#define SWEEP_CALL_UNCOUNTED(room, name, result, parameters, arguments) \
  result name parameters override { return inner_.name arguments; }
#include "platform/calls.h"

 protected:
  Services& inner() { return inner_; }

 private:
  Services& inner_;
};

}  // namespace boundary

using boundary::ForwardingServices;

}  // namespace sweep_test
