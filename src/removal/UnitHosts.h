// Reading the registry.
#pragma once

#include "platform/services.h"

namespace removal {

// A string value as text; empty when the key or value cannot be read.
// Never fails: every failure inside is caught here.
platform::Text ReadRegistryString(platform::Services& os, platform::RootKey root,
                                  const platform::Text& subkey, const platform::Text& name);

}  // namespace removal
