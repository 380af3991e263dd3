/*
 * Digests planted files through faked system services and checks the MD5 text, the fake's call log
 * and the release of what was opened. A test plants a file with AddFile, arms a fault or a hook if
 * it needs one, and only then digests, because the fake acts on calls as they come. DigestFile
 * turns a failed read into the digest of no bytes, while ReadFileDigest and DigestOpenFile answer
 * with an empty optional, so the two kinds of result are checked apart.
 */
#include "digest/file_digest.h"

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "handles_released.h"
#include "fake/fake_services.h"
#include "platform/scoped.h"

namespace {

using platform::Call;
using platform::FakeServices;
using test_support::ExpectAllReleased;

// The MD5 of zero bytes. From DigestFile alone this text does not tell an unreadable file from one
// with nothing in it.
const char kEmptyInput[] = "d41d8cd98f00b204e9800998ecf8427e";
const char kPath[] = "C:\\WINDOWS\\EXPLORE.EXE";

// 4 rounds of 256 values give 1,024 bytes, exactly 16 MD5 blocks of 64. Each byte value occurs, so
// a feed that stopped at a zero or altered values above 127 would change the digest.
std::string AllBytesFourTimes() {
  std::string bytes;
  for (int round = 0; round < 4; ++round) {
    for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  }
  return bytes;
}

TEST(DigestFile, ReadableFileGivesItsMd5) {
  const struct {
    // Held as std::string because a case has zero bytes: the explicit length 7 keeps them, where a
    // bare literal would end at its first byte. The case of 64 letters fills one MD5 block
    // exactly, which pushes the padding into a second.
    std::string contents;
    const char* digest;
  } kCases[] = {
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {std::string("\x00\x01\xfe\xff\r\n\x00", 7), "b0d54760827c0ed0796b78f6896c94a5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {AllBytesFourTimes(), "b2ea9f7fcea831a4a63b213f41a8855b"},
  };
  for (const auto& c : kCases) {
    FakeServices os;
    os.AddFile(kPath, c.contents);
    EXPECT_EQ(digest::DigestToText(digest::DigestFile(os, kPath)), c.digest)
        << c.contents.size() << " bytes";
    ExpectAllReleased(os);
  }
}

TEST(DigestFile, StepsInOrderAndReleasesInReverse) {
  FakeServices os;
  os.AddFile(kPath, "MZ\x90");
  digest::DigestFile(os, kPath);
  // The whole log is compared, so an extra call fails the test as much as a misplaced one. The 3
  // is the length of the planted contents. Both CloseHandle lines read alike, so they show that
  // two handles are closed but not which goes first.
  const std::vector<std::string> expected = {
      std::string("OpenFileForReading ") + kPath, "GetFileSize", "CreateFileMapping 3", "MapViewOfFile 0 0", "ReadMappedBytes 3",
      "UnmapView", "CloseHandle", "CloseHandle",
  };
  EXPECT_EQ(os.log, expected);
  ExpectAllReleased(os);
}

TEST(DigestFile, NameIsPassedUnchanged) {
  FakeServices os;
  os.AddFile("C:\\WORK\\Setup.exe", "abc");
  // The digest shows that the fake finds the planted file under this bare lower-case name. Only
  // the log line below shows that the name reached the open call as given.
  EXPECT_EQ(digest::DigestToText(digest::DigestFile(os, "setup.exe")),
            "900150983cd24fb0d6963f7d28e17f72");
  // Ends the test here if nothing was logged, since front() on an empty log is undefined.
  ASSERT_FALSE(os.log.empty());
  EXPECT_EQ(os.log.front(), "OpenFileForReading setup.exe");
}

TEST(DigestFile, UnreadableFileGivesEmptyInputDigest) {
  const struct {
    const char* what;
    bool present;
    std::string contents;
    bool locked;
  } kCases[] = {
      {"missing", false, "", false},
      {"empty, cannot be mapped", true, "", false},
      {"held by another program without sharing", true, "abc", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeServices os;
    // The lock is set on the planted file itself, so the missing case, which plants none, has
    // nothing to lock.
    if (c.present) os.AddFile(kPath, c.contents).lockedByOther = c.locked;
    EXPECT_EQ(digest::DigestToText(digest::DigestFile(os, kPath)), kEmptyInput);
    ExpectAllReleased(os);
  }
}

// The reading itself says that it failed, where DigestFile gives the digest
// of empty input; a file that was read gives its digest, as DigestFile does.
TEST(ReadFileDigest, ReportsAFileThatCannotBeRead) {
  const struct {
    const char* what;
    bool present;
    bool readFault;
    // Empty where the failure comes from the file's absence or its own read fault and not from a
    // refused call.
    std::optional<Call> failing;
  } kCases[] = {
      {"missing", false, false, std::nullopt},
      {"read fault in the view", true, true, std::nullopt},
      {"open fails", true, false, Call::OpenFileForReading},
      {"size fails", true, false, Call::GetFileSize},
      {"mapping fails", true, false, Call::CreateFileMapping},
      {"view fails", true, false, Call::MapViewOfFile},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeServices os;
    if (c.present) os.AddFile(kPath, "abc").readFault = c.readFault;
    if (c.failing) os.FailEveryCall(*c.failing);
    EXPECT_FALSE(digest::ReadFileDigest(os, kPath).has_value());
    ExpectAllReleased(os);
  }
  FakeServices os;
  os.AddFile(kPath, "abc");
  const std::optional<digest::Digest> read = digest::ReadFileDigest(os, kPath);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(digest::DigestToText(*read), "900150983cd24fb0d6963f7d28e17f72");
  // Declared after os, so it is destroyed first, while the services it was given still exist.
  platform::ScopedHandle file(os, os.OpenFileForReading(kPath));
  const std::optional<digest::Digest> open = digest::DigestOpenFile(os, file.get());
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(*open, *read);
  // Armed only now because it refuses each later GetFileSize, and the successful read above needs
  // one. The handle is already open, so this shows that DigestOpenFile asks for the size itself.
  os.FailEveryCall(Call::GetFileSize);
  EXPECT_FALSE(digest::DigestOpenFile(os, file.get()).has_value());
}

// Each step failing alone: nothing is fed, and what was obtained before it
// is released in reverse order. The calls after the failure show that
// reading stops there.
TEST(DigestFile, FailingStepGivesEmptyInputDigestAndReleasesWhatWasObtained) {
  const struct {
    Call failing;
    // Names without arguments. A failed MapViewOfFile, for example, leaves two handles to close
    // but no view, so two CloseHandle calls follow and no UnmapView.
    std::vector<std::string> calls;
  } kCases[] = {
      {Call::OpenFileForReading, {"OpenFileForReading"}},
      {Call::GetFileSize, {"OpenFileForReading", "GetFileSize", "CloseHandle"}},
      {Call::CreateFileMapping, {"OpenFileForReading", "GetFileSize", "CreateFileMapping", "CloseHandle"}},
      {Call::MapViewOfFile,
       {"OpenFileForReading", "GetFileSize", "CreateFileMapping", "MapViewOfFile", "CloseHandle", "CloseHandle"}},
      {Call::ReadMappedBytes,
       {"OpenFileForReading", "GetFileSize", "CreateFileMapping", "MapViewOfFile", "ReadMappedBytes", "UnmapView",
        "CloseHandle", "CloseHandle"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(platform::CallName(c.failing));
    FakeServices os;
    os.AddFile(kPath, "abc");
    os.FailEveryCall(c.failing);
    EXPECT_EQ(digest::DigestToText(digest::DigestFile(os, kPath)), kEmptyInput);
    // The two iterators come from separate calls, so callNames() has to give the same container
    // both times.
    const std::vector<std::string> calls(os.callNames().begin(), os.callNames().end());
    EXPECT_EQ(calls, c.calls);
    ExpectAllReleased(os);
  }
}

// The fake's fault strikes after the bytes were fed, so keeping them would
// show here as the file's own digest.
TEST(DigestFile, ReadFaultInViewGivesEmptyInputDigest) {
  FakeServices os;
  os.AddFile(kPath, "abc").readFault = true;
  EXPECT_EQ(digest::DigestToText(digest::DigestFile(os, kPath)), kEmptyInput);
  ExpectAllReleased(os);
}

// Failing the n-th call for each n of a full read: a failed release does
// not spoil what was already fed, and nothing is released twice or left.
TEST(DigestFile, EachSingleCallFailing) {
  const char* const kExpected[] = {
      kEmptyInput, kEmptyInput, kEmptyInput, kEmptyInput, kEmptyInput,  // OpenFile..ReadMapped
      "900150983cd24fb0d6963f7d28e17f72",                                 // UnmapView
      "900150983cd24fb0d6963f7d28e17f72",                                 // CloseHandle (mapping)
      "900150983cd24fb0d6963f7d28e17f72",                                 // CloseHandle (file)
  };
  // The table's length sets how many calls are tried, so it needs one row for each call of a full
  // read: five to obtain and read, three to release. Row n - 1 belongs to call n: with n = 5 the
  // read fails and nothing counts, with n = 6 the bytes are already fed.
  for (std::size_t n = 1; n <= std::size(kExpected); ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " fails");
    FakeServices os;
    os.AddFile(kPath, "abc");
    os.FailNthCall(n);
    EXPECT_EQ(digest::DigestToText(digest::DigestFile(os, kPath)), kExpected[n - 1]);
    // Shows that the n-th call was really made. With a row too many the count would be 0 and the
    // digest would still look right.
    EXPECT_EQ(os.failuresInjected(), 1u);
    ExpectAllReleased(os);
  }
}

// Another program changes the file's size while it is digested. The feed
// never runs past the view (AddressSanitizer would catch it): a file that
// grew is digested as it was when its size was read, one that shrank before
// it was mapped cannot be mapped and counts as unreadable.
TEST(DigestFile, FileChangingSizeIsDigestedAsMappedOrNotAtAll) {
  const std::string kOriginal = "abc";
  // 3 + 65,536 bytes, so a feed that went by the new size would run far beyond the 3-byte view.
  const std::string kGrown = "abc" + std::string(1 << 16, 'x');
  const struct {
    const char* what;
    Call before;
    std::string changedTo;
    const char* digest;
  } kCases[] = {
      {"grows before it is mapped", Call::CreateFileMapping, kGrown, "900150983cd24fb0d6963f7d28e17f72"},
      {"grows after it is mapped", Call::MapViewOfFile, kGrown, "900150983cd24fb0d6963f7d28e17f72"},
      {"grows while its view is read", Call::ReadMappedBytes, kGrown, "900150983cd24fb0d6963f7d28e17f72"},
      {"shrinks before it is mapped", Call::CreateFileMapping, "ab", kEmptyInput},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeServices os;
    os.AddFile(kPath, kOriginal);
    // The hook runs inside DigestFile, just before the named call, so its references are still
    // alive. With "ab" the size was already read as 3 when the contents drop to 2, and a mapping
    // of 3 is refused.
    os.BeforeNextCall(c.before, [&] { os.FindFile(kPath)->contents = c.changedTo; });
    EXPECT_EQ(digest::DigestToText(digest::DigestFile(os, kPath)), c.digest);
    ExpectAllReleased(os);
  }
}

TEST(DigestFile, IdentityIsOfTheFileWhoseBytesWereRead) {
  FakeServices os;
  // Both files hold the same bytes, so their digests agree and only the identity can tell them
  // apart.
  os.AddFile("C:\\A.EXE", "abc");
  os.AddFile(kPath, "abc");
  platform::FileIdentity first;
  platform::FileIdentity again;
  platform::FileIdentity other;
  digest::DigestFile(os, kPath, &first);
  digest::DigestFile(os, kPath, &again);
  digest::DigestFile(os, "C:\\A.EXE", &other);
  EXPECT_TRUE(platform::SameFile(first, again));
  EXPECT_FALSE(platform::SameFile(first, other));
  ExpectAllReleased(os);

  platform::FileIdentity missing;
  digest::DigestFile(os, "C:\\MISSING.EXE", &missing);
  EXPECT_FALSE(missing.known);
  // Identity is extra to the digest: when it cannot be had, the file's bytes still count.
  os.FailEveryCall(Call::GetFileIdentity);
  platform::FileIdentity unidentified;
  EXPECT_EQ(digest::DigestToText(digest::DigestFile(os, kPath, &unidentified)),
            "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_FALSE(unidentified.known);
  // An unknown identity does not match even itself, so two failed lookups cannot pass for the same
  // file.
  EXPECT_FALSE(platform::SameFile(unidentified, unidentified));
}

}  // namespace
