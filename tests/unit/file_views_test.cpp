#include "digest/file_views.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "handles_released.h"
#include "md5_reference.h"
#include "fake/fake_services.h"
#include "platform/scoped.h"

namespace {

using digest::ViewedDigest;
using platform::Call;
using platform::FakeServices;
using test_support::ExpectAllReleased;
using test_support::kRfc1321Suite;
using test_support::Md5ByOpenSsl;

const char kPath[] = "D:\\IMAGES\\DISK.IMG";

// Opens kPath in os and digests its first size bytes through views.
ViewedDigest Digest(FakeServices& os, std::uint64_t size, const digest::ViewLimits& limits,
                    std::string& text, const std::function<bool()>& stop = {}) {
  platform::ScopedHandle file(os, os.OpenFileForReading(kPath));
  EXPECT_TRUE(file.valid());
  digest::Digest result{};
  ViewedDigest outcome = digest::DigestThroughViews(os, file.get(), size, limits, result, stop);
  text = digest::DigestToText(result);
  return outcome;
}

TEST(ViewLimits, ViewsAreWholeGranules) {
  const struct {
    std::uint32_t granularity, wanted, viewSize;
  } kCases[] = {
      {65536, 8u << 20, 8u << 20},
      {65536, 1, 65536},
      {65536, 65537, 131072},
      {0, 100000, 131072},  // granularity unknown: 64 KiB
      {4, 7, 8},
      {1, 0, 1},
  };
  for (const auto& c : kCases) {
    digest::ViewLimits limits = digest::ViewLimitsFor(c.granularity, c.wanted);
    EXPECT_EQ(limits.viewSize, c.viewSize) << c.granularity << " " << c.wanted;
    EXPECT_EQ(limits.viewSize % limits.granularity, 0u);
  }
}

// The RFC 1321 test suite, each message read through views of 1 to 64
// bytes, so that view boundaries fall inside, before and after MD5's blocks.
TEST(DigestThroughViews, TestSuiteOverViewBoundaries) {
  const struct {
    std::uint32_t granularity, viewSize;
  } kViews[] = {{1, 1}, {1, 3}, {4, 4}, {4, 8}, {8, 56}, {16, 64}};
  for (const auto& v : kViews) {
    for (const auto& c : kRfc1321Suite) {
      const std::string message = c.input;
      if (message.empty()) continue;  // no view at all: nothing to cross
      SCOPED_TRACE(std::to_string(v.viewSize) + "-byte views of \"" + message + "\"");
      FakeServices os;
      os.systemInfo.allocationGranularity = v.granularity;
      os.AddFile(kPath, message);
      std::string text;
      EXPECT_EQ(Digest(os, message.size(), digest::ViewLimitsFor(v.granularity, v.viewSize), text),
                ViewedDigest::Digested);
      EXPECT_EQ(text, c.digest);
      ExpectAllReleased(os);
    }
  }
}

TEST(DigestThroughViews, LargeFileInViewsGivesItsMd5) {
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < (1u << 20) + 77; ++i) bytes += static_cast<char>(i * 131 >> 3);
  FakeServices os;
  os.AddFile(kPath, bytes);
  std::string text;
  EXPECT_EQ(Digest(os, bytes.size(), digest::ViewLimitsFor(65536, 200000), text), ViewedDigest::Digested);
  EXPECT_EQ(text, Md5ByOpenSsl(bytes));
  ExpectAllReleased(os);
}

TEST(DigestThroughViews, ViewsStepOnTheGranularityAndEndAtTheListedSize) {
  FakeServices os;
  os.systemInfo.allocationGranularity = 4;
  os.AddFile(kPath, "0123456789");
  std::string text;
  Digest(os, 10, digest::ViewLimitsFor(4, 4), text);
  const std::vector<std::string> expected = {
      std::string("OpenFileForReading ") + kPath,
      "CreateFileMapping 10",
      "MapViewOfFile 0 4", "ReadMappedBytes 4", "UnmapView",
      "MapViewOfFile 4 4", "ReadMappedBytes 4", "UnmapView",
      "MapViewOfFile 8 2", "ReadMappedBytes 2", "UnmapView",
      "CloseHandle", "CloseHandle",
  };
  EXPECT_EQ(os.log, expected);
  ExpectAllReleased(os);
}

// The size is the listing's: what the file holds now decides only whether
// that many bytes can still be read.
TEST(DigestThroughViews, FileThatChangedSizeIsDigestedAsListedOrUnreadable) {
  const struct {
    const char* what;
    std::string contents;
    std::uint64_t listed;
    ViewedDigest outcome;
    std::string digestedAs;
  } kCases[] = {
      {"grew since listed", "abcdef", 3, ViewedDigest::Digested, "abc"},
      {"as listed", "abc", 3, ViewedDigest::Digested, "abc"},
      {"shrank since listed", "ab", 3, ViewedDigest::Unreadable, ""},
      {"emptied since listed", "", 3, ViewedDigest::Unreadable, ""},
      {"listed empty", "abc", 0, ViewedDigest::Digested, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeServices os;
    os.systemInfo.allocationGranularity = 1;
    os.AddFile(kPath, c.contents);
    std::string text;
    EXPECT_EQ(Digest(os, c.listed, digest::ViewLimitsFor(1, 2), text), c.outcome);
    if (c.outcome == ViewedDigest::Digested) EXPECT_EQ(text, Md5ByOpenSsl(c.digestedAs));
    ExpectAllReleased(os);
  }
}

// Each step failing once, at the first, the middle or the last view.
TEST(DigestThroughViews, FailingStepMakesTheFileUnreadableAndReleasesWhatWasObtained) {
  FakeServices counting;
  counting.systemInfo.allocationGranularity = 4;
  counting.AddFile(kPath, "0123456789");
  std::string text;
  Digest(counting, 10, digest::ViewLimitsFor(4, 4), text);
  for (std::size_t n = 2; n < counting.log.size() - 1; ++n) {  // not the open, not its close
    const std::string& call = counting.log[n - 1];
    SCOPED_TRACE("call " + std::to_string(n) + " fails: " + call);
    FakeServices os;
    os.systemInfo.allocationGranularity = 4;
    os.AddFile(kPath, "0123456789");
    os.FailNthCall(n);
    ViewedDigest outcome = Digest(os, 10, digest::ViewLimitsFor(4, 4), text);
    bool releaseFailed = call.rfind("UnmapView", 0) == 0 || call.rfind("CloseHandle", 0) == 0;
    EXPECT_EQ(outcome, releaseFailed ? ViewedDigest::Digested : ViewedDigest::Unreadable);
    if (releaseFailed) EXPECT_EQ(text, Md5ByOpenSsl("0123456789"));
    ExpectAllReleased(os);
  }
}

TEST(DigestThroughViews, ReadFaultInAViewMakesTheFileUnreadable) {
  FakeServices os;
  os.systemInfo.allocationGranularity = 4;
  os.AddFile(kPath, "0123456789").readFault = true;
  std::string text;
  EXPECT_EQ(Digest(os, 10, digest::ViewLimitsFor(4, 4), text), ViewedDigest::Unreadable);
  ExpectAllReleased(os);
}

TEST(DigestThroughViews, StopIsAskedBeforeEachViewAndReleasesEverything) {
  for (int stopAt = 1; stopAt <= 3; ++stopAt) {
    SCOPED_TRACE("stop before view " + std::to_string(stopAt));
    FakeServices os;
    os.systemInfo.allocationGranularity = 4;
    os.AddFile(kPath, "0123456789");
    int asked = 0;
    std::string text;
    EXPECT_EQ(Digest(os, 10, digest::ViewLimitsFor(4, 4), text, [&] { return ++asked == stopAt; }),
              ViewedDigest::Stopped);
    EXPECT_EQ(asked, stopAt);
    ExpectAllReleased(os);
  }
}

}  // namespace
