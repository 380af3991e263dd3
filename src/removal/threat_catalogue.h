// The one threat this tool knows: its name, the MD5 signatures of its files
// and the places it installs itself.
#pragma once

#include <cstddef>

#include "platform/services.h"

namespace removal {

constexpr std::size_t kSignatureCount = 6;
constexpr std::size_t kLocationCount = 10;

extern const char* const kThreatName;
// SignatureText values, compared byte for byte. Defined apart from the rest
// of the catalogue so a test build can link fixture signatures instead.
extern const char* const kSignatures[kSignatureCount];
extern const char* const kLocations[kLocationCount];

// Whether a SignatureText is one of the catalogue's.
bool IsThreatSignature(const platform::Text& signature);

}  // namespace removal
