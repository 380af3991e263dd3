# Writes the test build's signature source: the MD5 digests of the fixture
# threat files take the first slots, the shipped signatures fill the rest.
#   cmake -DSHIPPED=<shipped signatures .cpp> -DFIXTURES=<file|file|...>
#         -DOUTPUT=<generated .cpp> -P fixture_signatures.cmake
cmake_minimum_required(VERSION 3.25)

set(slot_count 6)

file(READ "${SHIPPED}" shipped_source)
string(REGEX MATCHALL "\"[0-9a-f]+\"" shipped "${shipped_source}")
list(LENGTH shipped shipped_count)
if(NOT shipped_count EQUAL slot_count)
  message(FATAL_ERROR "${SHIPPED}: expected ${slot_count} signatures, found ${shipped_count}")
endif()

string(REPLACE "|" ";" fixtures "${FIXTURES}")
list(LENGTH fixtures fixture_count)
if(fixture_count GREATER slot_count)
  message(FATAL_ERROR "more fixtures (${fixture_count}) than signature slots (${slot_count})")
endif()

set(entries "")
set(slot 0)
foreach(fixture IN LISTS fixtures)
  file(MD5 "${fixture}" digest)
  get_filename_component(fixture_name "${fixture}" NAME)
  string(APPEND entries "    \"${digest}\",  // ${fixture_name}\n")
  math(EXPR slot "${slot} + 1")
endforeach()
while(slot LESS slot_count)
  list(GET shipped ${slot} signature)
  string(APPEND entries "    ${signature},\n")
  math(EXPR slot "${slot} + 1")
endwhile()

set(text "// Generated at build time from the end-to-end test fixtures.
#include \"removal/threat_catalogue.h\"

namespace removal {

const char* const kSignatures[kSignatureCount] = {
${entries}};

}  // namespace removal
")

# Rewrite only on change, so an unchanged waiter does not relink the program.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
