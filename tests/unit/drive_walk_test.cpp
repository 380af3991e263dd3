// The walk of the fixed drives against trees of the fake file system: which
// files it hands on, by which path, and what it counts as passed over.
#include <gtest/gtest.h>

#include <malloc.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "handles_released.h"
#include "fake/fake_services.h"
#include "platform/listing_buffer.h"
#include "platform/requests.h"
#include "walk/drive_walk.h"

namespace {

using platform::FakeFileSystem;
using platform::FakeServices;

std::string Describe(const walk::Counts& c) {
  return "files " + std::to_string(c.files) + ", folders " + std::to_string(c.folders) +
         ", linked files " + std::to_string(c.linkedFiles) + ", offline " +
         std::to_string(c.offlineFiles) + ", too deep " + std::to_string(c.tooDeepFolders) +
         ", unreachable files " + std::to_string(c.unreachableFiles) + ", linked folders " +
         std::to_string(c.linkedFolders) + ", repeated folders " + std::to_string(c.repeatedFolders) +
         ", unreachable folders " + std::to_string(c.unreachableFolders) + ", unlisted folders " +
         std::to_string(c.unlistedFolders) + ", replaced folders " + std::to_string(c.replacedFolders) +
         ", unread drives " + std::to_string(c.unreadDrives) +
         (c.drivesUnlisted ? ", drives unlisted" : "");
}

// A folder chain under C:\ whose long path passes MAX_PATH: 9 folders of 30
// letters each, with 8.3 names when shortNames.
std::string DeepFolders(FakeFileSystem& fs, bool shortNames) {
  std::string path = "C:";
  std::string shortPath = "C:";
  // A name has 32 characters, 33 with its backslash, so seven levels make a path of 2 + 7 * 33 =
  // 235 characters and the eighth makes 266, past MAX_PATH's 260. That is why the tree without 8.3
  // names expects 8 folders, the root and seven levels, and one unreachable folder.
  for (int i = 0; i < 9; ++i) {
    const std::string name = "Folder number " + std::to_string(i) + " with a long name";
    path += "\\" + name;
    platform::FakeFolder& folder = fs.AddFolder(path);
    // Adding the chain level by level gives access to each folder as it is made, so each can get
    // its own 8.3 name. With "FOLDER~0" to "FOLDER~8" the file's path shrinks to 2 + 9 * 9 + 12 =
    // 95 characters.
    if (shortNames) folder.shortName = "FOLDER~" + std::to_string(i);
  }
  fs.AddFile(path + "\\program.exe", "MZ deep");
  return path;
}

// Which family a tree's expectations are for: some differ, as 95/98/ME go
// by paths and the NT family by names through folder handles.
// NtWithFileIds: where listings carry file ids (XP and later), which tell a
// folder replaced since it was listed; NtWithReparsePoints: 2000 and later
// (NT 4.0 has no junctions to swap in).
enum class Family { Both, NtOnly, NtWithFileIds, NtWithReparsePoints, NinetyFiveOnly };

struct Tree {
  const char* what;
  Family family;
  std::function<void(FakeServices&)> plant;
  std::vector<std::string> handedOn;  // in the order handed on
  walk::Counts counts;
};

// Builds expected counters from the two numbers that the rows give, leaving the others at their
// defaults; more sets those a row expects to differ. The number of folders includes the roots of
// the drives walked.
walk::Counts Counts(std::uint64_t files, std::uint64_t folders,
                    std::function<void(walk::Counts&)> more = nullptr) {
  walk::Counts c;
  c.files = files;
  c.folders = folders;
  if (more) more(c);
  return c;
}

const Tree kTrees[] = {
    {"folders and files, depth first", Family::Both,
     [](FakeServices& os) {
       // The planting order differs from the expected one on purpose: tool.exe is planted first
       // but comes after readme.txt, and boot.ini comes after everything below Apps. The four
       // folders are the root, Apps, Tool and Empty.
       os.AddFile("C:\\Apps\\Tool\\tool.exe", "MZ tool");
       os.AddFile("C:\\Apps\\readme.txt", "text");
       os.AddFile("C:\\boot.ini", "text");
       os.fs.AddFolder("C:\\Empty");
     },
     {"C:\\Apps\\readme.txt", "C:\\Apps\\Tool\\tool.exe", "C:\\boot.ini"},
     Counts(3, 4)},
    {"a junction is never entered, what it shows is walked by its own path", Family::Both,
     [](FakeServices& os) {
       os.AddFile("C:\\Data\\copy.exe", "MZ");
       // The last argument marks the link as a reparse point. Up leads back to the root, so a walk
       // that entered it would go round; both links are counted as linked and the folders stay at
       // two, the root and Data.
       os.fs.AddFolderLink("C:\\Junction", "C:\\Data", true);
       os.fs.AddFolderLink("C:\\Data\\Up", "C:\\", true);
     },
     {"C:\\Data\\copy.exe"},
     Counts(1, 2, [](walk::Counts& c) { c.linkedFolders = 2; })},
    {"a loop without reparse flags ends at the folder already on the path", Family::Both,
     [](FakeServices& os) {
       os.AddFile("C:\\Data\\copy.exe", "MZ");
       // With false the link looks like a plain folder, so the walk has to recognise it by
       // identity. Again is its own parent Data and Root is the drive's root, both already on the
       // current path, so they count as repeated and not as walked.
       os.fs.AddFolderLink("C:\\Data\\Again", "C:\\Data", false);
       os.fs.AddFolderLink("C:\\Data\\Root", "C:\\", false);
     },
     {"C:\\Data\\copy.exe"},
     Counts(1, 2, [](walk::Counts& c) { c.repeatedFolders = 2; })},
    {"a folder on another volume with the index of one on the path is walked", Family::Both,
     [](FakeServices& os) {
       os.fs.AddDrive('D', platform::kDriveFixed, 0xD15C0002);
       os.AddFile("D:\\Disk\\other.exe", "MZ");
       const std::uint32_t index = os.fs.AddFolder("C:\\Data").id;
       os.fs.AddFolder("D:\\Disk").id = index;  // file indexes are per volume
       os.fs.AddFolderLink("C:\\Data\\Disk", "D:\\Disk", false);
     },
     {"C:\\Data\\Disk\\other.exe", "D:\\Disk\\other.exe"},
     Counts(2, 5)},
    {"a folder shown twice side by side is walked twice", Family::Both,
     [](FakeServices& os) {
       os.AddFile("C:\\Data\\copy.exe", "MZ");
       // Mounted lies beside Data, not below it, so Data is no longer on the path when Mounted is
       // reached. The walk compares with the current path and not with all folders seen so far,
       // hence three folders and the same file by two paths.
       os.fs.AddFolderLink("C:\\Mounted", "C:\\Data", false);
     },
     {"C:\\Data\\copy.exe", "C:\\Mounted\\copy.exe"},
     Counts(2, 3)},
    {"a file symbolic link is not followed; a link Wine lists as a file is handed on", Family::Both,
     [](FakeServices& os) {
       os.AddFile("C:\\Data\\real.exe", "MZ");
       // The files counter covers listed files, not just those handed on: this link is among the 4
       // files and also the 1 linked file, while three paths are handed on.
       os.fs.AddFileLink("C:\\Data\\symlink.exe", "C:\\Data\\real.exe", true);
       os.fs.AddFileLink("C:\\Data\\winelink.exe", "C:\\Data\\real.exe", false);
       // Deduplicated: a reparse point that is no link.
       platform::FakeFile& dedup = os.AddFile("C:\\Data\\dedup.exe", "MZ");
       dedup.attributes = platform::kAttributeReparsePoint;
       dedup.reparseTag = 0x80000013;
     },
     {"C:\\Data\\dedup.exe", "C:\\Data\\real.exe", "C:\\Data\\winelink.exe"},
     Counts(4, 2, [](walk::Counts& c) { c.linkedFiles = 1; })},
    {"offline and recall-on-access files are not opened, empty ones handed on", Family::Both,
     [](FakeServices& os) {
       // The 5 files split into three offline ones, one for each attribute, one empty and one
       // handed on. A file passed over still counts as a file.
       os.AddFile("C:\\Cloud\\a.exe", "MZ").attributes = platform::kAttributeOffline;
       os.AddFile("C:\\Cloud\\b.exe", "MZ").attributes = platform::kAttributeRecallOnOpen;
       os.AddFile("C:\\Cloud\\c.exe", "MZ").attributes = platform::kAttributeRecallOnDataAccess;
       os.AddFile("C:\\Cloud\\empty.exe", "");
       os.AddFile("C:\\Cloud\\here.exe", "MZ");
     },
     {"C:\\Cloud\\empty.exe", "C:\\Cloud\\here.exe"},
     Counts(5, 2, [](walk::Counts& c) { c.offlineFiles = 3; })},
    {"95/98/ME: names the code page cannot carry: through the 8.3 name, else counted", Family::NinetyFiveOnly,
     [](FakeServices& os) {
       // A question mark stands for a character lost in the code page and is a wildcard in a
       // Windows path, so such a name cannot be used to open anything. The first file has an 8.3
       // name to fall back on, the next has none and is counted as unreachable.
       os.AddFile("C:\\Data\\????.exe", "MZ").shortName = "____~KN2.EXE";
       os.AddFile("C:\\Data\\a??.exe", "MZ");
       os.fs.AddFolder("C:\\????").shortName = "____~1";
       os.AddFile("C:\\????\\inside.exe", "MZ");
       // This folder has no 8.3 name, so it is never listed: lost.exe is missing from the 3 files,
       // and the folder adds to unreachableFolders but not to the 3 folders walked.
       os.AddFile("C:\\??\\lost.exe", "MZ");
     },
     {"C:\\____~1\\inside.exe", "C:\\Data\\____~KN2.EXE"},
     Counts(3, 3, [](walk::Counts& c) {
       c.unreachableFiles = 1;
       c.unreachableFolders = 1;
     })},
    {"95/98/ME: a path past MAX_PATH is reached through 8.3 names", Family::NinetyFiveOnly,
     [](FakeServices& os) { DeepFolders(os.fs, true); },
     {"C:\\FOLDER~0\\FOLDER~1\\FOLDER~2\\FOLDER~3\\FOLDER~4\\FOLDER~5\\FOLDER~6\\"
      "FOLDER~7\\FOLDER~8\\program.exe"},
     Counts(1, 10)},
    {"95/98/ME: a path past MAX_PATH without 8.3 names is counted", Family::NinetyFiveOnly,
     [](FakeServices& os) { DeepFolders(os.fs, false); },
     {},
     Counts(0, 8, [](walk::Counts& c) { c.unreachableFolders = 1; })},
    // The NT family opens each entry by its listed name through its
    // folder's handle: no name is rewritten, no length is too long, and
    // the Report names each file by its full path in the code page.
    {"names the code page cannot carry: listed with '?', opened by name", Family::NtOnly,
     [](FakeServices& os) {
       os.AddFile("C:\\Data\\????.exe", "MZ").shortName = "____~KN2.EXE";
       os.AddFile("C:\\Data\\a??.exe", "MZ");
       os.fs.AddFolder("C:\\????").shortName = "____~1";
       os.AddFile("C:\\????\\inside.exe", "MZ");
     },
     {"C:\\????\\inside.exe", "C:\\Data\\????.exe", "C:\\Data\\a??.exe"},
     Counts(3, 3)},
    {"a path past MAX_PATH, with or without 8.3 names, by its long names", Family::NtOnly,
     [](FakeServices& os) { DeepFolders(os.fs, false); },
     {"C:\\Folder number 0 with a long name\\Folder number 1 with a long name\\Folder number 2 with a long "
      "name\\Folder number 3 with a long name\\Folder number 4 with a long name\\Folder number 5 with a long "
      "name\\Folder number 6 with a long name\\Folder number 7 with a long name\\Folder number 8 with a long "
      "name\\program.exe"},
     Counts(1, 10)},
    {"a 1,000-character path", Family::NtOnly,
     [](FakeServices& os) {
       std::string path = "C:";
       for (int i = 0; i < 20; ++i) path += "\\" + std::string(48, static_cast<char>('a' + i));
       os.AddFile(path + "\\deep.exe", "MZ deep");
     },
     {[] {
       std::string path = "C:";
       for (int i = 0; i < 20; ++i) path += "\\" + std::string(48, static_cast<char>('a' + i));
       return path + "\\deep.exe";
     }()},
     Counts(1, 21)},
    {"names Win32 would rewrite are each their own file", Family::NtOnly,
     [](FakeServices& os) {
       os.AddFile("C:\\Data\\run.exe", "MZ harmless");
       os.AddFile("C:\\Data\\run.exe.", "MZ threat");
       os.AddFile("C:\\Data\\run.exe ", "MZ threat too");
       os.AddFile("C:\\Data\\aux.exe", "MZ aux");
       os.AddFile("C:\\Data\\CON", "MZ con");
       os.AddFile("C:\\Data\\nul.exe", "MZ nul");
       os.AddFile("C:\\box.\\in dotted.exe", "MZ");
       os.AddFile("C:\\box\\in plain.exe", "MZ");
     },
     {"C:\\box\\in plain.exe", "C:\\box.\\in dotted.exe", "C:\\Data\\aux.exe", "C:\\Data\\CON",
      "C:\\Data\\nul.exe", "C:\\Data\\run.exe", "C:\\Data\\run.exe ", "C:\\Data\\run.exe."},
     Counts(8, 4)},
    // A case-sensitive folder may hold names that differ in case alone.
    {"case twins, folders and files, each walked as itself", Family::NtOnly,
     [](FakeServices& os) {
       os.AddFile("C:\\Data\\LOGS\\upper.exe", "MZ");
       os.fs.AddCaseTwinFolder("C:\\Data\\logs");
       os.fs.AddFileIn(os.fs.ExactKey("C:\\Data\\logs"), "lower.exe", "MZ");
       os.AddFile("C:\\Data\\run.exe", "MZ");
       os.fs.AddCaseTwinFile("C:\\Data\\RUN.EXE", "MZ twin");
     },
     {"C:\\Data\\LOGS\\upper.exe", "C:\\Data\\logs\\lower.exe", "C:\\Data\\run.exe", "C:\\Data\\RUN.EXE"},
     Counts(4, 4)},
    {"a folder swapped for a link that shows no reparse point (Wine) after its listing", Family::NtWithFileIds,
     [](FakeServices& os) {
       os.AddFile("C:\\Mine\\mine.exe", "MZ");
       os.AddFile("C:\\Other\\other.exe", "MZ");
       os.fs.FindFolder("C:\\Other")->name = "Other";
       os.BeforeNextCall(platform::Call::OpenRelative, [&os] {
         os.MoveFolder("C:\\Mine", "C:\\Moved away");
         os.fs.AddFolderLink("C:\\Mine", "C:\\Other", false);
       });
     },
     {"C:\\Other\\other.exe"},
     Counts(1, 2, [](walk::Counts& c) { c.replacedFolders = 1; })},
    {"a folder swapped for a junction after its listing: opened as itself", Family::NtWithReparsePoints,
     [](FakeServices& os) {
       os.AddFile("C:\\Mine\\mine.exe", "MZ");
       os.BeforeNextCall(platform::Call::OpenRelative, [&os] {
         os.MoveFolder("C:\\Mine", "C:\\Moved away");
         os.fs.AddFolderLink("C:\\Mine", "C:\\Moved away", true).id = os.fs.FindFolder("C:\\Moved away")->id;
       });
     },
     {},
     Counts(0, 1, [](walk::Counts& c) { c.linkedFolders = 1; })},
    {"a folder whose attributes cannot be read through its handle is not walked", Family::NtWithReparsePoints,
     [](FakeServices& os) {
       os.AddFile("C:\\top.exe", "MZ");
       os.AddFile("C:\\Data\\inside.exe", "MZ");
       os.FailEveryCall(platform::Call::GetFileAttributeTag);
     },
     {"C:\\top.exe"},
     Counts(1, 1, [](walk::Counts& c) { c.unlistedFolders = 1; })},
    {"a volume that refuses relative opens: its folders are not listed, never walked by path", Family::NtOnly,
     [](FakeServices& os) {
       os.AddFile("C:\\top.exe", "MZ");
       os.AddFile("C:\\Data\\inside.exe", "MZ");
       os.FailEveryCall(platform::Call::OpenRelative);
     },
     {"C:\\top.exe"},
     Counts(1, 1, [](walk::Counts& c) { c.unlistedFolders = 1; })},
    {"only fixed drives, in the order listed; an empty root is no failure", Family::Both,
     [](FakeServices& os) {
       os.AddFile("C:\\c.exe", "MZ");
       os.fs.AddDrive('D');
       os.AddFile("D:\\Second\\d.exe", "MZ");
       os.fs.AddDrive('E', 2);  // removable
       os.AddFile("E:\\e.exe", "MZ");
       os.fs.AddDrive('F', 5);  // CD-ROM
       os.AddFile("F:\\f.exe", "MZ");
       os.fs.AddDrive('N', 4);  // network
       os.AddFile("N:\\n.exe", "MZ");
       os.fs.AddDrive('R', 6);  // RAM disk
       os.AddFile("R:\\r.exe", "MZ");
       os.fs.AddDrive('G');
     },
     {"C:\\c.exe", "D:\\Second\\d.exe"},
     Counts(2, 4)},
    {"a drive whose volume cannot be read, a folder that cannot be listed", Family::Both,
     [](FakeServices& os) {
       os.AddFile("C:\\Locked\\secret.exe", "MZ");
       os.fs.FindFolder("C:\\Locked")->listable = false;
       os.AddFile("C:\\open.exe", "MZ");
       os.fs.AddDrive('D').volumeReadable = false;
       os.AddFile("D:\\d.exe", "MZ");
     },
     {"C:\\open.exe"},
     Counts(1, 1, [](walk::Counts& c) {
       c.unlistedFolders = 1;
       c.unreadDrives = 1;
     })},
    {"no fixed drive at all", Family::Both,
     [](FakeServices& os) {
       os.fs.RemoveDrive('C');
       os.fs.AddDrive('A', 2);
       os.AddFile("A:\\a.exe", "MZ");
     },
     {},
     Counts(0, 0)},
};

// The parameter is the Windows version the fake reports, which decides how folders are listed:
// through folder handles on the NT family, through FindFirstFile and FindNextFile on 95/98/ME.
class DriveWalkTest : public ::testing::TestWithParam<platform::OsVersion> {};

TEST_P(DriveWalkTest, TreesGiveTheirFilesAndCounts) {
  for (const Tree& tree : kTrees) {
    SCOPED_TRACE(tree.what);
    const bool nt = GetParam().platformId == platform::kPlatformWin32Nt;
    // 95/98/ME cannot tell a folder's identity, and their file systems show
    // no folder twice; a loop there is walked to MAX_PATH (below).
    if (!nt && tree.counts.repeatedFolders != 0) continue;
    if (tree.family == Family::NinetyFiveOnly && nt) continue;
    if (tree.family != Family::Both && tree.family != Family::NinetyFiveOnly && !nt) continue;
    if (tree.family == Family::NtWithFileIds && !platform::HasFileIdListing(GetParam())) continue;
    if (tree.family == Family::NtWithReparsePoints && !platform::KnowsReparsePoints(GetParam())) continue;
    FakeServices os;
    os.version = GetParam();
    tree.plant(os);
    std::vector<std::string> handedOn;
    const walk::Counts counts = walk::WalkFixedDrives(os, [&](const walk::Candidate& file) {
      handedOn.push_back(file.path);
      EXPECT_EQ(file.driveSerial, os.fs.Drive(file.path.substr(0, 2) + "\\")->serial);
      if (!nt) {
        // What is handed on is reached by that very path.
        FakeFileSystem::Reached reached;
        EXPECT_TRUE(os.fs.Reach(file.path, reached)) << file.path;
        return true;
      }
      // Opened through its folder by its name: the file listed under that
      // name, whatever Win32 would make of the path.
      const std::size_t failures = os.failuresInjected();
      std::uint32_t error = 0;
      const platform::ScopedHandle opened(os, walk::OpenCandidate(os, file, error));
      if (!opened.valid()) {
        EXPECT_GT(os.failuresInjected(), failures) << "only a refused open fails: " << file.path;
        return true;
      }
      EXPECT_EQ(walk::StillListed(os, opened.get(), file), walk::Listed::Same) << file.path;
      platform::FileIdentity identity;
      EXPECT_TRUE(os.GetFileIdentity(opened.get(), identity)) << file.path;
      // Among case twins, the one of that exact name.
      const std::string exact = os.fs.ExactKey(file.path);
      const platform::FakeFile* named = exact.empty() ? os.fs.FindFile(file.path) : os.fs.FileAtKey(exact);
      if (named != nullptr && named->linkTo.empty()) EXPECT_EQ(identity.indexLow, named->id) << file.path;
      return true;
    });
    EXPECT_EQ(handedOn, tree.handedOn);
    EXPECT_EQ(Describe(counts), Describe(tree.counts));
    for (const std::string& line : os.log) {
      if (!nt) EXPECT_NE(line.rfind("OpenFolder", 0), 0u) << line;
      // On the NT family only drive roots are opened by path.
      if (nt && line.rfind("OpenFolder", 0) == 0) EXPECT_EQ(line.size(), std::string("OpenFolder C:\\").size()) << line;
      if (nt) EXPECT_NE(line.rfind("FindFirstFile", 0), 0u) << line;
      EXPECT_NE(line.rfind("ReadFile", 0), 0u) << "the walk reads no file: " << line;
    }
  }
}

// Both size words, whole: a file of exactly 4 GiB (its low word 0) is no
// empty file, and one just over it is no file of a few bytes.
TEST_P(DriveWalkTest, LargeFilesAreHandedOnWithTheirWholeListedSize) {
  const std::uint64_t kSizes[] = {0xFFFFFFFFull, 0x100000000ull, 0x100000001ull, 0x2FFFFFFFFull};
  FakeServices os;
  os.version = GetParam();
  std::map<std::string, std::uint64_t> listed;
  for (std::uint64_t size : kSizes) {
    const std::string path = "C:\\Disks\\" + std::to_string(size) + ".vhd";
    os.AddFile(path, "MZ").listedSize = size;
    listed[path] = size;
  }
  std::map<std::string, std::uint64_t> handedOn;
  const walk::Counts counts = walk::WalkFixedDrives(os, [&](const walk::Candidate& file) {
    handedOn[file.path] = file.size;
    return true;
  });
  EXPECT_EQ(handedOn, listed);
  EXPECT_EQ(counts.files, listed.size());
}

TEST_P(DriveWalkTest, ReleasesEveryHandleOnceAlsoWhenTheSinkEndsTheWalk) {
  // Four files are planted and the sink stops at the first, second or third, so something is left
  // to walk each time. The first file handed on lies three folders below the root, where the walk
  // is at its deepest.
  for (std::size_t stopAt = 1; stopAt <= 3; ++stopAt) {
    FakeServices os;
    os.version = GetParam();
    os.AddFile("C:\\A\\B\\C\\one.exe", "MZ");
    os.AddFile("C:\\A\\B\\C\\two.exe", "MZ");
    os.AddFile("C:\\A\\three.exe", "MZ");
    os.AddFile("C:\\four.exe", "MZ");
    std::size_t taken = 0;
    // With stopAt 2 the sink returns 1 < 2, true, then 2 < 2, false. That taken ends equal to
    // stopAt shows that no further file is offered after false.
    walk::WalkFixedDrives(os, [&](const walk::Candidate&) { return ++taken < stopAt; });
    EXPECT_EQ(taken, stopAt);
    test_support::ExpectAllReleased(os);
  }
}

// A listing that breaks off part-way keeps what came before and counts the
// folder as walked and as not listed (on the NT family a later read through
// the folder's handle fails, on 95/98/ME a FindNextFile).
TEST_P(DriveWalkTest, AListingThatBreaksOffKeepsWhatCame) {
  const bool nt = GetParam().platformId == platform::kPlatformWin32Nt;
  const auto plant = [&](FakeServices& os) {
    os.version = GetParam();
    for (int i = 0; i < 8; ++i) os.AddFile("C:\\Big\\f" + std::to_string(i) + ".exe", "MZ");
  };
  FakeServices counting;
  plant(counting);
  walk::WalkFixedDrives(counting, [](const walk::Candidate&) { return true; });
  // A read of C:\Big's entries after some came: its second ReadFolderEntries, or
  // its third FindNextFile.
  const std::string opening = nt ? "OpenRelative Big" : "FindFirstFile C:\\Big\\*";
  const char* reading = nt ? "ReadFolderEntries" : "FindNextFile";
  std::size_t failing = 0, reads = 0;
  bool opened = false;
  for (std::size_t i = 0; i < counting.log.size() && failing == 0; ++i) {
    opened = opened || counting.log[i] == opening;
    if (opened && counting.log[i].rfind(reading, 0) == 0 && ++reads == (nt ? 2 : 3)) failing = i + 1;
  }
  ASSERT_NE(failing, 0u);
  FakeServices os;
  plant(os);
  os.FailNthCall(failing);
  std::vector<std::string> handedOn;
  const walk::Counts counts = walk::WalkFixedDrives(os, [&](const walk::Candidate& file) {
    handedOn.push_back(file.path);
    return true;
  });
  EXPECT_EQ(counts.unlistedFolders, 1u);
  EXPECT_EQ(counts.folders, 2u);
  EXPECT_GE(handedOn.size(), 1u);
  EXPECT_LT(handedOn.size(), 8u);
  EXPECT_EQ(counts.files, handedOn.size());
  test_support::ExpectAllReleased(os);
}

// XP, and 2000 and NT 4.0, which list no file ids (every listing read in
// the class without them, and no folder taken for replaced for want of one).
INSTANTIATE_TEST_SUITE_P(BothFamilies, DriveWalkTest,
                         ::testing::Values(platform::OsVersion{platform::kPlatformWin32Nt, 5, 1},
                                           platform::OsVersion{platform::kPlatformWin32Nt, 5, 0},
                                           platform::OsVersion{platform::kPlatformWin32Nt, 4, 0},
                                           platform::OsVersion{platform::kPlatformWin32Windows, 4}),
                         [](const ::testing::TestParamInfo<platform::OsVersion>& info) {
                           const platform::OsVersion& v = info.param;
                           if (v.platformId != platform::kPlatformWin32Nt) return std::string("Windows9x");
                           return "Nt" + std::to_string(v.majorVersion) + "_" + std::to_string(v.minorVersion);
                         });

// On 95/98/ME a loop the file system shows without reparse flags still ends:
// the path passes MAX_PATH and what lies further is counted.
TEST(DriveWalkLoopTest, WithoutFolderIdentitiesALoopEndsAtMaxPath) {
  FakeServices os;
  os.version = {platform::kPlatformWin32Windows, 4};
  os.AddFile("C:\\Data\\copy.exe", "MZ");
  os.fs.AddFolderLink("C:\\Data\\Again", "C:\\Data", false);
  std::size_t taken = 0;
  const walk::Counts counts = walk::WalkFixedDrives(os, [&](const walk::Candidate& file) {
    EXPECT_LT(file.path.size(), 260u);
    ++taken;
    return true;
  });
  // A turn of the loop adds the 6 characters of "\Again" to a path of 16, which leaves room for
  // about 40 turns below 260. The bound of 10 is loose: it shows that the loop was really walked.
  EXPECT_GT(taken, 10u);
  EXPECT_EQ(counts.unreachableFolders, 1u);
  EXPECT_EQ(os.liveHandles(), 0u);
}

// The bytes this process holds from the heap now.
std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// A chain far deeper than any path can name, made by relative opens as an
// attacker could: the walk goes down to its limit and no further, counts
// the folder it did not enter, and ends with what it holds bounded, the
// fake's own growth included, where a path kept whole at each level would
// take the square of the depth and a recursion the thread's stack.
TEST(DriveWalkDepthTest, AChainOfAHundredThousandFoldersEndsAtTheLimitInBoundedMemory) {
  constexpr std::size_t kChain = 100000;
  constexpr std::size_t kFilesEvery = 1024;
  FakeServices os;
  os.version = {platform::kPlatformWin32Nt, 5};
  os.fs.AddFolder("C:\\n");
  // C:\n is level 1; the chain's folder i (from 1) is level 1 + i. A file
  // every kFilesEvery levels, and one in the deepest folder walked.
  std::string key = os.fs.FolderKey("C:\\n");
  std::size_t made = 0, deepFiles = 0;
  while (made < kChain) {
    const std::size_t deepestWalked = walk::kDeepestLevel - 1;
    std::size_t next = std::min(made + kFilesEvery, kChain);
    if (made < deepestWalked && next > deepestWalked) next = deepestWalked;
    key = os.fs.AddFolderChain(key, "a", next - made);
    made = next;
    os.fs.AddFileIn(key, made == deepestWalked ? "deep.exe" : "f", "MZ");
    if (made <= deepestWalked) ++deepFiles;
  }
  os.log.reserve(1u << 20);  // the fake's log is no part of what the walk holds
  const std::size_t before = HeapInUse();
  std::size_t most = 0, taken = 0;
  std::string deepest;
  const walk::Counts counts = walk::WalkFixedDrives(os, [&](const walk::Candidate& file) {
    most = std::max(most, HeapInUse() - before);
    ++taken;
    if (file.path.size() > deepest.size()) deepest = file.path;
    return true;
  });
  EXPECT_EQ(counts.tooDeepFolders, 1u);
  EXPECT_EQ(counts.folders, walk::kDeepestLevel + 1);  // the root too
  EXPECT_EQ(counts.unlistedFolders, 0u);
  EXPECT_EQ(taken, deepFiles);
  EXPECT_EQ(counts.files, deepFiles);
  std::string expected = "C:\\n";
  for (std::size_t i = 1; i < walk::kDeepestLevel; ++i) expected += "\\a";
  EXPECT_TRUE(deepest == expected + "\\deep.exe") << deepest.size() << " " << deepest.substr(deepest.size() - 20);
  EXPECT_LT(most, std::size_t{64} << 20) << "bytes held at the deepest level";
  EXPECT_EQ(os.liveHandles(), 0u);
  EXPECT_TRUE(os.handleErrors().empty());
}

// Wide folders on the way: what the walk reads ahead in the folders it is
// in stays within its budget, so that past it each read gives one entry,
// and every file is still handed on, in the listing's order.
TEST(DriveWalkDepthTest, WideFoldersOnTheWayAreReadOneEntryAtATimePastTheBudget) {
  constexpr std::size_t kWide = 1000;
  const std::size_t perLevel = (kWide + 3) * sizeof(platform::FolderEntry);
  const std::size_t levels = walk::kHeldListingBytes / perLevel + 20;
  FakeServices os;
  os.version = {platform::kPlatformWin32Nt, 5};
  os.folderEntriesPerRead = kWide + 10;
  os.fs.AddFolder("C:\\w");
  std::string key = os.fs.FolderKey("C:\\w");
  for (std::size_t level = 0; level < levels; ++level) {
    // "a" lists first: each folder is entered with its files read ahead.
    for (std::size_t i = 0; i < kWide; ++i) os.fs.AddFileIn(key, "b" + std::to_string(1000 + i), "x");
    key = os.fs.AddFolderChain(key, "a", 1);
  }
  std::size_t taken = 0;
  const walk::Counts counts = walk::WalkFixedDrives(os, [&](const walk::Candidate&) {
    ++taken;
    return true;
  });
  EXPECT_EQ(taken, levels * kWide);
  EXPECT_EQ(counts.folders, levels + 2);
  std::size_t whole = 0, single = 0;
  for (const std::string& line : os.log) {
    if (line.rfind("ReadFolderEntries", 0) != 0) continue;
    ++(line.find("one") != std::string::npos ? single : whole);
  }
  // Whole reads until the folders above hold the budget, single ones after.
  EXPECT_LE(whole, 2 * (walk::kHeldListingBytes / perLevel + 3)) << single;
  EXPECT_GT(single, 10 * kWide) << whole;
  EXPECT_EQ(os.liveHandles(), 0u);
}

}  // namespace
