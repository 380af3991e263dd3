#include "removal/threat_catalogue.h"

namespace removal {

const char* const kSignatures[kSignatureCount] = {
    "a57f48639c455d5b744dde2d46adef35",
    "7723bc063b53af8ec3b6d20de7ebcd9d",
    "994c37a07eacd011fc9fd375bff7082f",
    "ba2a9b55ec0a8da0ac26c8638391622c",
    "8da0fe4e866e3c1d98a82d1f1a8bc50f",
    "8597eb4b79e10958ae95cc473d1a7115",
};

}  // namespace removal
