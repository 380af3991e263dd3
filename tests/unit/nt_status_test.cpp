// The error a failed folder listing reports, as FindFirstFile and FindNextFile
// report it. The walk tells the end of a listing and an empty drive root apart
// from a folder it could not list by these errors alone, and Wine never lists
// an empty root, so only this table shows a wrong mapping.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/nt_status.h"

namespace {

// What ntdll's own translation would answer; the mapping must ask it for
// every status it has no answer of its own for, and for no other.
constexpr std::uint32_t kTranslated = 0x7777;

struct Case {
  const char* name;
  std::uint32_t status;
  std::uint32_t error;  // the Windows error a caller sees
  bool translated;      // answered by the fallback
};

const Case kCases[] = {
    {"STATUS_NO_MORE_FILES", 0x80000006, 18, false},            // ERROR_NO_MORE_FILES
    {"STATUS_NO_SUCH_FILE", 0xC000000F, 2, false},              // ERROR_FILE_NOT_FOUND
    {"STATUS_ACCESS_DENIED", 0xC0000022, kTranslated, true},
    {"STATUS_NO_SUCH_DEVICE", 0xC000000E, kTranslated, true},  // the neighbours of the two
    {"STATUS_INVALID_INFO_CLASS", 0xC0000003, kTranslated, true},
    {"STATUS_OBJECT_NAME_NOT_FOUND", 0xC0000034, kTranslated, true},
    {"STATUS_BUFFER_OVERFLOW", 0x80000005, kTranslated, true},
    {"STATUS_NO_MORE_ENTRIES", 0x8000001A, kTranslated, true},
};

TEST(FolderListingErrorTest, AnswersTheEndAndAnEmptyRootItselfAndAsksForTheRest) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto status = static_cast<std::int32_t>(c.status);
    std::vector<std::int32_t> asked;
    const std::uint32_t error = platform::FolderListingError(status, [&](std::int32_t s) {
      asked.push_back(s);
      return kTranslated;
    });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(asked, c.translated ? std::vector<std::int32_t>{status} : std::vector<std::int32_t>{});
  }
}

}  // namespace
