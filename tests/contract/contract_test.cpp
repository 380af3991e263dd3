// The contract checks against the in-memory fake: where one fails, the fake
// parts from what Windows (as Wine shows it) does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract.h"
#include "fake_world.h"
#include "fake/fake_services.h"

namespace {

struct Run {
  contract::Check check;
  platform::OsVersion version;
  bool wow64 = false;
  bool posix = false;  // the fake's POSIX deletion on
};

class FakeContractTest : public ::testing::TestWithParam<Run> {};

TEST_P(FakeContractTest, HoldsForTheFake) {
  platform::FakeServices os;
  os.version = GetParam().version;
  if (GetParam().wow64) os.SetWow64();
  os.posixDeleteSupported = GetParam().posix;
  contract::FakeWorld world(os, "C:\\CONTRACT");
  contract::Expectations expect;
  GetParam().check.run(os, world, expect);
  for (const std::string& failure : expect.failures()) ADD_FAILURE() << failure;
  // A check gives back what it obtained, so the fake's audit stays clean.
  EXPECT_EQ(os.liveHandles(), 0u);
  for (const std::string& error : os.handleErrors()) ADD_FAILURE() << error;
}

// Every check on the NT family; those for both families on 95/98/ME too;
// those for WOW64 only under it.
std::vector<Run> Runs() {
  std::vector<Run> runs;
  for (const contract::Check& check : contract::Checks()) {
    if (check.wow64) {
      runs.push_back({check, {platform::kPlatformWin32Nt, 6}, true});
      continue;
    }
    runs.push_back({check, {platform::kPlatformWin32Nt, 5, 1}});
    if (check.bothFamilies) runs.push_back({check, {platform::kPlatformWin32Windows, 4}});
    if (check.posixToo) runs.push_back({check, {platform::kPlatformWin32Nt, 10}, false, true});
    if (check.olderNtToo) {
      runs.push_back({check, {platform::kPlatformWin32Nt, 5, 0}});
      runs.push_back({check, {platform::kPlatformWin32Nt, 4, 0}});
    }
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(Contract, FakeContractTest, ::testing::ValuesIn(Runs()),
                         [](const auto& info) {
                           const platform::OsVersion& version = info.param.version;
                           const bool nt = version.platformId == platform::kPlatformWin32Nt;
                           const bool older = nt && (version.majorVersion < 5 || (version.majorVersion == 5 && version.minorVersion == 0));
                           return std::string(info.param.check.name) + (nt ? "" : "_On9x") +
                                  (older ? "_OnNt" + std::to_string(version.majorVersion) : "") +
                                  (info.param.wow64 ? "_Wow64" : "") +
                                  (info.param.posix ? "_WithPosixDeletion" : "");
                         });

}  // namespace
