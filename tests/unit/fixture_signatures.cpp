// The unit tests' catalogue: the MD5 digests of FixtureThreat(1..6), so that
// files with those contents match.
#include "removal/threat_catalogue.h"

namespace removal {

const char* const kSignatures[kSignatureCount] = {
    "5f8ffe6c0a27ad3db48eabd4e028b748",  // "fixture threat 1"
    "64a1a7ba183df49798fe9b47810c1c50",
    "6a3a6aeeb760bf8cf4ac976827a958ed",
    "454210def7750933e07f082ee21d252f",
    "732dd2e46cd65408639c78905c0af21d",
    "8025b8720913d060a27014b9c948e31f",  // "fixture threat 6"
};

}  // namespace removal
