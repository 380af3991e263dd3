// The file deleted is the file whose bytes matched: another program that
// swaps what a path names between the digest and the deletion (a rename, a
// replaced file, a folder turned into a link) gets nothing deleted.
#include "removal/file_deletion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "digest/file_digest.h"
#include "handles_released.h"
#include "fake/fake_services.h"
#include "sweep_fixture.h"

namespace {

using platform::Call;
using sweep_test::FixtureThreat;
using sweep_test::Line;
using sweep_test::SweepTest;

using sweep_test::kBanner;
const char kOther[] = "an honest program that a user put in the threat's place";

class FileDeletionTest : public SweepTest {
 protected:
  void ExpectAllReleased() {
    test_support::ExpectAllReleased(os);
  }
};

struct Swap {
  const char* what;
  Call before;  // the swap happens just before the next call of this kind
  bool wholeFolder;
};

const Swap kSwaps[] = {
    {"folder turned into a link during the pause", Call::Sleep, true},
    {"file replaced during the pause", Call::Sleep, false},
    {"folder turned into a link just before the deletion", Call::OpenFileForDeletion, true},
    {"file replaced just before the deletion", Call::OpenFileForDeletion, false},
};

// The threat's folder (or file) moves aside; another file takes its name.
void SwapIn(platform::FakeServices& os, const Swap& swap, const std::string& folder,
            const std::string& name) {
  if (swap.wholeFolder) {
    os.MoveFolder(folder, folder + "2");
  } else {
    os.MoveFile(folder + "\\" + name, folder + "\\" + name + ".old");
  }
  os.AddFile(folder + "\\" + name, kOther);
}

std::string MovedThreat(const Swap& swap, const std::string& folder, const std::string& name) {
  return swap.wholeFolder ? folder + "2\\" + name : folder + "\\" + name + ".old";
}

TEST_F(FileDeletionTest, ProcessSweepLeavesBothFilesWhenThePathWasSwapped) {
  const std::string folder = "C:\\Users\\Public\\d";
  const std::string path = folder + "\\updater.exe";
  for (const Swap& swap : kSwaps) {
    SCOPED_TRACE(swap.what);
    os = platform::FakeServices();
    os.InstallTypicalSystem();
    os.AddFile(path, FixtureThreat(1));
    os.AddProcess(44, path);
    os.BeforeNextCall(swap.before, [&] { SwapIn(os, swap, folder, "updater.exe"); });

    EXPECT_EQ(RunAndReadReport(),
              kBanner + Line(path, "terminated.") + Line(path, "NOT removed."));
    ASSERT_TRUE(os.HasFile(path));
    EXPECT_EQ(os.FindFile(path)->contents, kOther);
    ASSERT_TRUE(os.HasFile(MovedThreat(swap, folder, "updater.exe")));
    EXPECT_EQ(os.FindFile(MovedThreat(swap, folder, "updater.exe"))->contents, FixtureThreat(1));
    ExpectAllReleased();
  }
}

TEST_F(FileDeletionTest, LocationSweepLeavesBothFilesWhenThePathWasSwapped) {
  const std::string folder = "C:\\WINDOWS\\SYSTEM32";
  const std::string path = folder + "\\KAZAA.EXE";
  for (const Swap& swap : kSwaps) {
    if (swap.before == Call::Sleep) continue;  // this sweep does not pause
    SCOPED_TRACE(swap.what);
    os = platform::FakeServices();
    os.InstallTypicalSystem();
    os.AddFile(path, FixtureThreat(2));
    os.BeforeNextCall(swap.before, [&] { SwapIn(os, swap, folder, "KAZAA.EXE"); });

    EXPECT_EQ(RunAndReadReport(), kBanner + Line(path, "NOT removed."));
    EXPECT_EQ(os.FindFile(path)->contents, kOther);
    EXPECT_EQ(os.FindFile(MovedThreat(swap, folder, "KAZAA.EXE"))->contents, FixtureThreat(2));
    ExpectAllReleased();
  }
}

// Even a second copy of the threat is not the file that was digested.
TEST_F(FileDeletionTest, ReplacementWithTheSameBytesIsStillAnotherFile) {
  const std::string path = "C:\\WINDOWS\\EXPLORE.EXE";
  os.AddFile(path, FixtureThreat(3));
  os.BeforeNextCall(Call::OpenFileForDeletion, [&] {
    os.MoveFile(path, "C:\\WINDOWS\\KEPT.EXE");
    os.AddFile(path, FixtureThreat(3));
  });
  EXPECT_EQ(RunAndReadReport(), kBanner + Line(path, "NOT removed."));
  EXPECT_TRUE(os.HasFile(path));
  EXPECT_TRUE(os.HasFile("C:\\WINDOWS\\KEPT.EXE"));
  ExpectAllReleased();
}

// An unswapped match goes, read-only, hidden or system; what holds it
// still keeps it, and a read-only attribute cleared for nothing is put back.
TEST_F(FileDeletionTest, OutcomesOfAnUnswappedMatch) {
  const std::string path = "C:\\WINDOWS\\EXPLORE.EXE";
  const platform::OsVersion kFamilies[] = {{platform::kPlatformWin32Nt, 5},
                                           {platform::kPlatformWin32Windows, 4}};
  const struct {
    const char* what;
    void (*arrange)(platform::FakeServices&, platform::FakeFile&);
    bool removed;
  } kCases[] = {
      {"plain match", [](platform::FakeServices&, platform::FakeFile&) {}, true},
      {"read-only", [](platform::FakeServices&, platform::FakeFile& f) { f.readOnly = true; }, true},
      {"read-only, hidden and system",
       [](platform::FakeServices&, platform::FakeFile& f) {
         f.readOnly = true;
         f.attributes = platform::kAttributeHidden | platform::kAttributeSystem;
       },
       true},
      {"read-only, its attribute cannot be cleared",
       [](platform::FakeServices&, platform::FakeFile& f) {
         f.readOnly = true;
         f.attributesLocked = true;
       },
       false},
      {"held without delete sharing",
       [](platform::FakeServices&, platform::FakeFile& f) { f.heldWithoutDeleteSharing = true; }, false},
      {"read-only and the image of a running process",
       [](platform::FakeServices& os, platform::FakeFile& f) {
         f.readOnly = true;
         os.AddProcess(44, "C:\\WINDOWS\\EXPLORE.EXE");
       },
       false},
  };
  for (platform::OsVersion version : kFamilies) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.what) + ", platform " + std::to_string(version.platformId));
      platform::FakeServices fresh;
      fresh.version = version;
      platform::FakeFile& file = fresh.AddFile(path, FixtureThreat(4));
      c.arrange(fresh, file);
      const bool wasReadOnly = file.readOnly;
      platform::FileIdentity digested;
      digest::DigestFile(fresh, path, &digested);
      const std::vector<removal::DeletedName> deleted = removal::DeleteDigestedFile(fresh, path, digested);
      ASSERT_EQ(deleted.size(), 1u);
      EXPECT_EQ(deleted[0].path, path);
      EXPECT_EQ(deleted[0].removed, c.removed);
      EXPECT_EQ(fresh.HasFile(path), !c.removed);
      if (!c.removed) EXPECT_EQ(fresh.FindFile(path)->readOnly, wasReadOnly);
      EXPECT_EQ(fresh.liveHandles(), 0u);
    }
  }
}

// Through the run: a read-only match at a known location reads removed.
TEST_F(FileDeletionTest, ReadOnlyMatchIsRemoved) {
  const std::string path = "C:\\WINDOWS\\EXPLORE.EXE";
  os.AddFile(path, FixtureThreat(4)).readOnly = true;
  EXPECT_EQ(RunAndReadReport(), kBanner + Line(path, "removed."));
  EXPECT_FALSE(os.HasFile(path));
  ExpectAllReleased();
}

// Read-only its only attribute: clearing it writes FILE_ATTRIBUTE_NORMAL, as 0 would change nothing.
TEST_F(FileDeletionTest, MatchWhoseOnlyAttributeIsReadOnlyIsRemoved) {
  const std::string path = "C:\\WINDOWS\\EXPLORE.EXE";
  platform::FakeFile& file = os.AddFile(path, FixtureThreat(4));
  file.readOnly = true;
  file.archive = false;
  EXPECT_EQ(RunAndReadReport(), kBanner + Line(path, "removed."));
  EXPECT_FALSE(os.HasFile(path));
  ExpectAllReleased();
}

// Without an identity of the digested file nothing can be checked, so nothing is deleted.
TEST_F(FileDeletionTest, FileThatCouldNotBeIdentifiedIsNotDeleted) {
  const std::string path = "C:\\WINDOWS\\EXPLORE.EXE";
  os.AddFile(path, FixtureThreat(4));
  os.FailEveryCall(Call::GetFileIdentity);
  EXPECT_EQ(RunAndReadReport(), kBanner + Line(path, "NOT removed."));
  EXPECT_TRUE(os.HasFile(path));
  ExpectAllReleased();
}

// Checked, read again and deleted through one handle on NT, and the path
// asked afterwards whether it still reaches a file; by path on 9x, after the
// bytes were read again.
TEST_F(FileDeletionTest, DeletionIsThroughTheCheckedHandleOnNtAndByPathOn9x) {
  const std::string path = "C:\\WINDOWS\\EXPLORE.EXE";
  const struct {
    platform::OsVersion version;
    std::vector<std::string> calls;
  } kCases[] = {
      {{platform::kPlatformWin32Nt, 4},
       {"OpenFileForDeletion " + path, "GetFileIdentity", "GetFileSize", "CreateFileMapping 19",
        "MapViewOfFile 0 0", "ReadMappedBytes 19", "UnmapView", "CloseHandle", "GetFileInformationByHandle",
        "SetPosixDeleteDisposition", "SetDeleteDisposition", "CloseHandle", "GetFileAttributes " + path}},
      {{platform::kPlatformWin32Windows, 4},
       {"OpenFileForReading " + path, "GetFileSize", "CreateFileMapping 19", "MapViewOfFile 0 0",
        "ReadMappedBytes 19", "UnmapView", "CloseHandle", "CloseHandle", "GetFileAttributes " + path,
        "DeleteFile " + path}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.version.platformId);
    platform::FakeServices fresh;
    fresh.version = c.version;
    fresh.AddFile(path, FixtureThreat(4));
    platform::FileIdentity digested;
    digest::DigestFile(fresh, path, &digested);
    fresh.log.clear();
    const std::vector<removal::DeletedName> deleted = removal::DeleteDigestedFile(fresh, path, digested);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_TRUE(deleted[0].removed);
    EXPECT_EQ(fresh.log, c.calls);
    EXPECT_FALSE(fresh.HasFile(path));
    EXPECT_EQ(fresh.liveHandles(), 0u);
  }
}

}  // namespace
