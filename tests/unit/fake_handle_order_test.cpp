// The fake's rule for handles: each thread gives back what it obtained in
// reverse order, except a handle that changed hands (released by another
// thread), which leaves its owner's order.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "fake/fake_services.h"

namespace {

using platform::FakeServices;
using platform::Handle;

struct Case {
  const char* what;
  bool laterClosedElsewhere;  // the later handle is closed by another thread
  bool earlierFirst;          // the earlier handle is closed while the later one is held
  bool outOfOrder;
};

const Case kCases[] = {
    {"one thread, reverse order", false, false, false},
    {"one thread, the earlier closed first", false, true, true},
    {"the later handed over and closed by another thread", true, true, false},
    {"the later handed over, after the earlier's close", true, false, false},
};

TEST(FakeHandleOrder, EachThreadReleasesInReverseOrderUnlessAHandleChangedHands) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeServices os;
    os.AddFile("C:\\A.EXE", "MZ a");
    os.AddFile("C:\\B.EXE", "MZ b");
    const Handle earlier = os.OpenFileForReading("C:\\A.EXE");
    const Handle later = os.OpenFileForReading("C:\\B.EXE");
    const auto closeLater = [&] {
      if (c.laterClosedElsewhere) {
        std::thread([&] { os.CloseHandle(later); }).join();
      } else {
        os.CloseHandle(later);
      }
    };
    if (c.earlierFirst) {
      os.CloseHandle(earlier);
      closeLater();
    } else {
      closeLater();
      os.CloseHandle(earlier);
    }
    EXPECT_EQ(os.liveHandles(), 0u);
    EXPECT_EQ(!os.handleErrors().empty(), c.outOfOrder);
  }
}

// A release before a later handle that is never given back stays an error.
TEST(FakeHandleOrder, ReleaseBeforeAHandleNeverGivenBackIsOutOfOrder) {
  FakeServices os;
  os.AddFile("C:\\A.EXE", "MZ a");
  os.AddFile("C:\\B.EXE", "MZ b");
  const Handle earlier = os.OpenFileForReading("C:\\A.EXE");
  os.OpenFileForReading("C:\\B.EXE");
  os.CloseHandle(earlier);
  EXPECT_EQ(os.liveHandles(), 1u);
  ASSERT_EQ(os.handleErrors().size(), 1u);
  EXPECT_EQ(os.handleErrors()[0], "CloseHandle out of reverse order");
}

}  // namespace
