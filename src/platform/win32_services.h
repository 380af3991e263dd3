// The real Windows services, built into the Windows program only.
#pragma once

#include "platform/services.h"

namespace platform {

// The one real instance, created at the first call; the operating-system
// version is read then, once.
Services& RealServices();

}  // namespace platform
