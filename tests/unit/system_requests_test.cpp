// The requests the real services make by path, of the registry, of the
// token and of a process, and how they read a file's names
// (platform/requests.h, platform/system_requests.h), over the versions of
// Windows as GetVersionExA reports them.
#include "platform/system_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::OsVersion;

// Each version the program runs on, as GetVersionExA reports it, and the
// gates that hold there.
struct VersionCase {
  const char* name;
  OsVersion version;
  bool nt;              // DELETE access, FILE_SHARE_DELETE, folder handles, tokens
  bool reparsePoints;   // FILE_OPEN_REPARSE_POINT, the log's folder check
};
const VersionCase kVersions[] = {
    {"95", {platform::kPlatformWin32Windows, 4}, false, false},
    {"98", {platform::kPlatformWin32Windows, 4}, false, false},
    {"ME", {platform::kPlatformWin32Windows, 4}, false, false},
    {"NT 4.0", {platform::kPlatformWin32Nt, 4}, true, false},
    {"2000", {platform::kPlatformWin32Nt, 5}, true, true},
    {"XP", {platform::kPlatformWin32Nt, 5}, true, true},
    {"Vista", {platform::kPlatformWin32Nt, 6}, true, true},
    {"7", {platform::kPlatformWin32Nt, 6}, true, true},
    {"10 1709", {platform::kPlatformWin32Nt, 10}, true, true},
    {"GetVersionExA failed", {0, 0}, false, false},
};

TEST(SystemRequestsTest, VersionGatesOverEveryVersion) {
  for (const VersionCase& c : kVersions) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::IsNtFamily(c.version), c.nt);
    EXPECT_EQ(platform::HasTokens(c.version), c.nt);
    EXPECT_EQ(platform::KnowsReparsePoints(c.version), c.reparsePoints);
    // Reading shares delete only where Windows knows the flag.
    const platform::PathOpenRequest reading = platform::ReadingOpen(c.version);
    EXPECT_EQ(reading.share & platform::kShareDelete, c.nt ? platform::kShareDelete : 0u);
    // The log is opened as itself where a link can be one.
    for (bool create : {false, true}) {
      const platform::PathOpenRequest log = platform::AppendingOpen(c.version, create);
      EXPECT_EQ((log.flags & platform::kFlagOpenReparsePoint) != 0, c.nt);
      EXPECT_EQ(log.creation, create ? platform::kCreateNew : platform::kOpenExisting);
    }
    for (platform::RelativeOpen kind :
         {platform::RelativeOpen::Folder, platform::RelativeOpen::FileForReading,
          platform::RelativeOpen::FileForDeletion, platform::RelativeOpen::AppendToExisting,
          platform::RelativeOpen::CreateToAppend}) {
      const std::uint32_t options = platform::RelativeOpenRequest(kind, c.version).options;
      EXPECT_EQ((options & platform::kOptionOpenReparsePoint) != 0, c.reparsePoints);
    }
  }
}

// By path: reading and listing let the sweep's own deletion in; the log
// is written by the run alone and refuses nobody a read.
TEST(SystemRequestsTest, OpensByPathAskForWhatTheirUseNeeds) {
  const OsVersion xp{platform::kPlatformWin32Nt, 5};
  const platform::PathOpenRequest reading = platform::ReadingOpen(xp);
  EXPECT_EQ(reading.access, platform::kAccessGenericRead);
  EXPECT_EQ(reading.creation, platform::kOpenExisting);
  EXPECT_EQ(reading.share, platform::kShareRead | platform::kShareWrite | platform::kShareDelete);
  const platform::PathOpenRequest folder = platform::FolderOpen();
  EXPECT_EQ(folder.access, platform::kAccessListDirectory);
  EXPECT_EQ(folder.share, platform::kShareRead | platform::kShareWrite | platform::kShareDelete);
  // Without it CreateFileA opens no folder.
  EXPECT_NE(folder.flags & platform::kFlagBackupSemantics, 0u);
  const platform::PathOpenRequest log = platform::AppendingOpen(xp, false);
  EXPECT_EQ(log.access, platform::kAccessGenericWrite);
  EXPECT_EQ(log.share, platform::kShareRead);
}

// A key opened with read access creates nothing and sets nothing: the
// parent must allow creating, the source's key setting its values.
TEST(SystemRequestsTest, RegistryAccessIsWhatEachStepWrites) {
  EXPECT_EQ(platform::SubkeyParentAccess() & platform::kKeyCreateSubKey, platform::kKeyCreateSubKey);
  EXPECT_EQ(platform::CreatedKeyAccess() & platform::kKeySetValue, platform::kKeySetValue);
  EXPECT_EQ(platform::QueryKeyAccess() & platform::kKeyQueryValue, platform::kKeyQueryValue);
  // Nothing more than each step needs.
  EXPECT_EQ(platform::QueryKeyAccess() & (platform::kKeySetValue | platform::kKeyCreateSubKey), 0u);
}

TEST(SystemRequestsTest, DebugPrivilegeIsAskedEnabled) {
  const platform::PrivilegeRequest request = platform::DebugPrivilegeRequest();
  EXPECT_STREQ(request.name, "SeDebugPrivilege");
  EXPECT_EQ(request.attributes, platform::kPrivilegeEnabled);
  EXPECT_EQ(request.tokenAccess & platform::kTokenAdjustPrivileges, platform::kTokenAdjustPrivileges);
}

// The PEB is read only where the loader lists no module yet, and which PEB
// is the one this 32-bit program can read.
TEST(SystemRequestsTest, MainModuleBaseFallsBackToThePebOnlyWhereTheLoaderListsNone) {
  using platform::ModuleBaseSource;
  struct Case {
    bool listed;
    std::uint32_t needed;
    ModuleBaseSource source;
  };
  const Case cases[] = {{true, 4, ModuleBaseSource::LoaderList},
                        {true, 8, ModuleBaseSource::LoaderList},
                        {true, 0, ModuleBaseSource::Peb},  // listed nothing: started suspended
                        {false, 4, ModuleBaseSource::Peb},
                        {false, 0, ModuleBaseSource::Peb}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.needed);
    EXPECT_EQ(platform::MainModuleBaseSource(c.listed, c.needed, 4), c.source);
  }
  EXPECT_EQ(platform::PebInformationClass(true), platform::kProcessWow64InformationClass);
  EXPECT_EQ(platform::PebInformationClass(false), platform::kProcessBasicInformationClass);
}

// FindFirstFileNameW's and FindNextFileNameW's answers, as buffers.
TEST(SystemRequestsTest, FileNameCallsAreAskedAgainOnceWithTheRoomTheyNeed) {
  using platform::NameStep;
  EXPECT_EQ(platform::AfterFileNameCall(true, 0, 0, 261, false), NameStep::Take);
  EXPECT_EQ(platform::AfterFileNameCall(false, 234, 400, 261, false), NameStep::Grow);
  EXPECT_EQ(platform::AfterFileNameCall(false, 234, 400, 401, true), NameStep::Fail);  // once only
  EXPECT_EQ(platform::AfterFileNameCall(false, 234, 100, 261, false), NameStep::Fail);  // no more room asked
  EXPECT_EQ(platform::AfterFileNameCall(false, platform::kErrorHandleEof, 0, 261, false), NameStep::Fail);
  EXPECT_TRUE(platform::NamesComplete(platform::kErrorHandleEof));
  EXPECT_FALSE(platform::NamesComplete(0));
  EXPECT_FALSE(platform::NamesComplete(platform::kErrorInjected));
}

TEST(SystemRequestsTest, NameInBufferIsTheNamesUpToItsNulInsideTheBuffer) {
  struct Case {
    std::u16string buffer;
    bool read;
    std::u16string name;
  };
  const Case cases[] = {
      {std::u16string(u"\\Users\\x.exe\0garbage", 20), true, u"\\Users\\x.exe"},
      {std::u16string(u"\\a\0", 3), true, u"\\a"},
      {u"\\Users\\x.exe", false, u""},                      // no NUL inside the buffer
      {std::u16string(u"\0\\x", 3), false, u""},            // empty
      {std::u16string(u"\\\0", 2), false, u""},             // the root alone
      {std::u16string(u"Users\\x.exe\0", 12), false, u""},  // not from a root
  };
  for (const Case& c : cases) {
    platform::WideText name = u"unchanged";
    EXPECT_EQ(platform::NameInBuffer(c.buffer.data(), c.buffer.size(), name), c.read);
    if (c.read) EXPECT_EQ(name, c.name);
  }
}

// One backslash between the volume's path and its listed name.
TEST(SystemRequestsTest, ListedNameJoinsItsVolumesPathWithOneBackslash) {
  struct Case {
    const char* mount;
    const char* name;
    const char* joined;
  };
  const Case cases[] = {
      {"C:\\", "\\Users\\x.exe", "C:\\Users\\x.exe"},
      {"C:\\Mount\\Data\\", "\\Users\\x.exe", "C:\\Mount\\Data\\Users\\x.exe"},
      {"D:\\", "\\x.exe", "D:\\x.exe"},
      {"C:", "\\x.exe", ""},          // no backslash at its end
      {"C:\\", "x.exe", ""},          // not from the root
      {"C:\\", "\\\\x.exe", ""},      // an empty name on the way
      {"C:\\", "\\", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.joined);
    EXPECT_EQ(platform::JoinedToVolume(c.mount, c.name), c.joined);
  }
}

}  // namespace
