// The deletion's requests (platform/requests.h) against the rules Windows
// keeps on them, as the fake keeps them too.
#include "platform/requests.h"

#include <gtest/gtest.h>

#include <string>

#include "fake/fake_services.h"
#include "handles_released.h"
#include "sweep_fixture.h"

namespace {

using platform::OsVersion;
using platform::RelativeOpen;

// What the sweep holds open of a file must not stop that file's own
// deletion: every relative open but the log's shares delete.
TEST(DeletionRequestsTest, AFileHeldForReadingCanStillBeOpenedForDeletion) {
  platform::FakeServices os;
  os.AddFolder("C:\\Dir");
  os.AddFile("C:\\Dir\\a.exe", "bytes");
  const platform::Handle folder = os.OpenFolder("C:\\Dir");
  ASSERT_NE(folder, platform::kInvalidHandle);
  std::uint32_t error = 0;
  const platform::Handle reading = os.OpenRelative(folder, u"a.exe", RelativeOpen::FileForReading, error);
  ASSERT_NE(reading, platform::kInvalidHandle);
  const platform::Handle deleting = os.OpenRelative(folder, u"a.exe", RelativeOpen::FileForDeletion, error);
  EXPECT_NE(deleting, platform::kInvalidHandle);
  const platform::Handle byPath = os.OpenFileForDeletion("C:\\Dir\\a.exe");
  EXPECT_NE(byPath, platform::kInvalidHandle);
  for (platform::Handle h : {byPath, deleting, reading, folder}) {
    if (h != platform::kInvalidHandle) os.CloseHandle(h);
  }
  test_support::ExpectAllReleased(os);
}

// The version gates: reparse points (FILE_OPEN_REPARSE_POINT, the log's
// folder check) from 2000 (5.0) on, never on NT 4.0 nor on 95/98/ME.
TEST(DeletionRequestsTest, ReparsePointsFromWindows2000On) {
  struct Case {
    OsVersion version;
    bool knows;
  };
  const Case cases[] = {{{platform::kPlatformWin32Windows, 4}, false},
                        {{platform::kPlatformWin32Nt, 4}, false},
                        {{platform::kPlatformWin32Nt, 5}, true},
                        {{platform::kPlatformWin32Nt, 6}, true},
                        {{platform::kPlatformWin32Nt, 10}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version.majorVersion);
    EXPECT_EQ(platform::KnowsReparsePoints(c.version), c.knows);
    const std::uint32_t options = platform::RelativeOpenRequest(RelativeOpen::FileForDeletion, c.version).options;
    EXPECT_EQ((options & platform::kOptionOpenReparsePoint) != 0, c.knows);
  }
}

}  // namespace
