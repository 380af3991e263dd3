// What the NT family's listings ask Windows for, and how the buffers Windows
// fills are read: on buffers built here byte by byte, as ntdll lays them out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/listing_buffer.h"

namespace {

using platform::FolderEntry;
using platform::ListedReparse;
using platform::ListingClass;
using platform::OsVersion;

// One entry to lay out; nextEntryOffset 0 means "aligned after its name",
// as Windows writes it, except for the last, which gets 0.
struct Laid {
  std::u16string name;
  std::uint32_t attributes = 0x20;
  std::uint64_t size = 0;
  std::uint32_t eaSize = 0;
  std::uint64_t fileId = 0;
};

void Put32(std::vector<unsigned char>& to, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) to[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

void Put64(std::vector<unsigned char>& to, std::size_t at, std::uint64_t value) {
  Put32(to, at, static_cast<std::uint32_t>(value));
  Put32(to, at + 4, static_cast<std::uint32_t>(value >> 32));
}

// The entries one after the other, each on an 8-byte boundary, the last
// one's NextEntryOffset 0 and no padding after its name.
std::vector<unsigned char> Buffer(ListingClass listingClass, const std::vector<Laid>& entries) {
  const std::size_t nameOffset = platform::ListingNameOffset(listingClass);
  std::vector<unsigned char> buffer;
  std::size_t previous = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Laid& laid = entries[i];
    const std::size_t at = (buffer.size() + 7) / 8 * 8;
    if (i > 0) Put32(buffer, previous, static_cast<std::uint32_t>(at - previous));
    buffer.resize(at + nameOffset + 2 * laid.name.size(), 0xEE);
    std::memset(buffer.data() + at, 0, nameOffset);
    Put64(buffer, at + platform::kListingEndOfFileOffset, laid.size);
    Put32(buffer, at + platform::kListingAttributesOffset, laid.attributes);
    Put32(buffer, at + platform::kListingNameLengthOffset, static_cast<std::uint32_t>(2 * laid.name.size()));
    Put32(buffer, at + platform::kListingEaSizeOffset, laid.eaSize);
    if (listingClass == ListingClass::WithFileIds) Put64(buffer, at + platform::kListingFileIdOffset, laid.fileId);
    for (std::size_t c = 0; c < laid.name.size(); ++c) {
      buffer[at + nameOffset + 2 * c] = static_cast<unsigned char>(laid.name[c]);
      buffer[at + nameOffset + 2 * c + 1] = static_cast<unsigned char>(laid.name[c] >> 8);
    }
    previous = at;
  }
  return buffer;
}

const std::vector<Laid> kThree = {
    {u".", 0x10, 0, 0, 5},
    {u"\u4E2D\u6587.exe", 0x21, 0x123456789ull, 0x1234, 0x0001000000000042ull},
    {u"link", 0x400 | 0x10, 0, platform::kReparseTagMountPoint, 77},
};

TEST(ListingBuffer, BothClassesGiveEveryEntryWithWhatItsClassHolds) {
  for (ListingClass listingClass : {ListingClass::WithFileIds, ListingClass::WithoutFileIds}) {
    SCOPED_TRACE(static_cast<int>(listingClass));
    const bool ids = listingClass == ListingClass::WithFileIds;
    const std::vector<unsigned char> buffer = Buffer(listingClass, kThree);
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(platform::ReadListingBuffer(buffer.data(), buffer.size(), listingClass, entries));
    ASSERT_EQ(entries.size(), kThree.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].name, kThree[i].name);
      EXPECT_EQ(entries[i].attributes, kThree[i].attributes);
      EXPECT_EQ(entries[i].size, kThree[i].size);
      EXPECT_EQ(entries[i].hasFileId, ids);
      EXPECT_EQ(entries[i].fileId, ids ? kThree[i].fileId : 0);
      EXPECT_TRUE(entries[i].printableName.empty());
    }
    // EaSize is a tag only for a reparse point.
    EXPECT_EQ(entries[1].reparseTag, 0u);
    EXPECT_EQ(entries[2].reparseTag, platform::kReparseTagMountPoint);
  }
}

// What Windows wrote in part (length smaller than the buffer), a last entry
// whose name ends the buffer exactly, an entry of one character, no entry.
TEST(ListingBuffer, ReadsToTheLengthGivenAndNoFurther) {
  for (ListingClass listingClass : {ListingClass::WithFileIds, ListingClass::WithoutFileIds}) {
    SCOPED_TRACE(static_cast<int>(listingClass));
    std::vector<unsigned char> buffer = Buffer(listingClass, {{u"a"}, {u"the last one"}});
    // Whatever lies past the length is never read: bytes of another entry.
    const std::size_t written = buffer.size();
    const std::vector<unsigned char> more = Buffer(listingClass, {{u"not written"}});
    buffer.insert(buffer.end(), more.begin(), more.end());
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(platform::ReadListingBuffer(buffer.data(), written, listingClass, entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, u"a");
    EXPECT_EQ(entries[1].name, u"the last one");
    entries.clear();
    EXPECT_TRUE(platform::ReadListingBuffer(buffer.data(), 0, listingClass, entries));
    EXPECT_TRUE(entries.empty());
  }
}

// Not what Windows writes: nothing after the fault is read, and the read
// says so, keeping what came before.
TEST(ListingBuffer, ABrokenChainIsReadUpToItsFaultAndRefused) {
  const ListingClass kClass = ListingClass::WithFileIds;
  const std::size_t nameOffset = platform::ListingNameOffset(kClass);
  const std::vector<unsigned char> good = Buffer(kClass, {{u"first"}, {u"second"}});
  const std::size_t second = (nameOffset + 10 + 7) / 8 * 8;
  struct Case {
    const char* what;
    std::size_t length;  // of good, after the change
    std::function<void(std::vector<unsigned char>&)> change;
    std::size_t entriesBefore;
  };
  const std::vector<Case> cases = {
      {"the last name cut at the buffer's edge", good.size() - 1, [](std::vector<unsigned char>&) {}, 1},
      {"the second entry's fixed part past the length", second + nameOffset - 1, [](std::vector<unsigned char>&) {}, 1},
      {"a fixed part alone, shorter than an entry", nameOffset - 1, [](std::vector<unsigned char>&) {}, 0},
      {"a next offset inside the entry's own name", good.size(),
       [&](std::vector<unsigned char>& b) { Put32(b, 0, static_cast<std::uint32_t>(nameOffset + 2)); }, 1},
      {"a next offset past the length", good.size(),
       [&](std::vector<unsigned char>& b) { Put32(b, 0, static_cast<std::uint32_t>(good.size())); }, 1},
      {"a next offset that wraps around", good.size(),
       [](std::vector<unsigned char>& b) { Put32(b, 0, 0xFFFFFFF8u); }, 1},
      {"a name length past the buffer", good.size(),
       [](std::vector<unsigned char>& b) { Put32(b, platform::kListingNameLengthOffset, 0xFFFFFFFEu); }, 0},
      {"an odd name length", good.size(),
       [](std::vector<unsigned char>& b) { Put32(b, platform::kListingNameLengthOffset, 9); }, 0},
      {"an empty name", good.size(),
       [](std::vector<unsigned char>& b) { Put32(b, platform::kListingNameLengthOffset, 0); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> buffer = good;
    c.change(buffer);
    std::vector<FolderEntry> entries;
    EXPECT_FALSE(platform::ReadListingBuffer(buffer.data(), c.length, kClass, entries));
    EXPECT_EQ(entries.size(), c.entriesBefore);
  }
}

TEST(ListingClasses, FileIdsAreAskedForFrom2000OnAndDroppedOnlyWhereTheClassIsUnknown) {
  struct Case {
    OsVersion version;
    ListingClass first;
    bool windowsLists;  // Windows' own rule: XP and later know the class
  };
  const Case cases[] = {
      {{platform::kPlatformWin32Nt, 4, 0}, ListingClass::WithoutFileIds, false},
      {{platform::kPlatformWin32Nt, 5, 0}, ListingClass::WithFileIds, false},
      {{platform::kPlatformWin32Nt, 5, 1}, ListingClass::WithFileIds, true},
      {{platform::kPlatformWin32Nt, 5, 2}, ListingClass::WithFileIds, true},
      {{platform::kPlatformWin32Nt, 6, 0}, ListingClass::WithFileIds, true},
      {{platform::kPlatformWin32Nt, 10, 0}, ListingClass::WithFileIds, true},
      {{platform::kPlatformWin32Windows, 4, 10}, ListingClass::WithoutFileIds, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version.platformId) + " " + std::to_string(c.version.majorVersion) + "." +
                 std::to_string(c.version.minorVersion));
    EXPECT_EQ(platform::FirstListingClass(c.version), c.first);
    EXPECT_EQ(platform::HasFileIdListing(c.version), c.windowsLists);
  }
  struct Answer {
    ListingClass refused;
    std::int32_t status;
    bool fallsBack;
  };
  const Answer answers[] = {
      {ListingClass::WithFileIds, platform::kStatusInvalidInfoClass, true},  // NT 4.0, 2000
      {ListingClass::WithFileIds, platform::kStatusInvalidParameter, true},
      {ListingClass::WithFileIds, platform::kStatusNotImplemented, true},
      {ListingClass::WithFileIds, platform::kStatusNotSupported, true},  // a file system without ids
      {ListingClass::WithFileIds, static_cast<std::int32_t>(0xC0000022), false},  // access denied
      {ListingClass::WithFileIds, static_cast<std::int32_t>(0x80000006), false},  // no more files
      {ListingClass::WithFileIds, static_cast<std::int32_t>(0xC000000F), false},  // no such file
      {ListingClass::WithoutFileIds, platform::kStatusInvalidInfoClass, false},  // nothing further
  };
  for (const Answer& a : answers) {
    SCOPED_TRACE(static_cast<std::uint32_t>(a.status));
    ListingClass fallback = a.refused;
    EXPECT_EQ(platform::FallbackListingClass(a.refused, a.status, fallback), a.fallsBack);
    if (a.fallsBack) EXPECT_EQ(fallback, ListingClass::WithoutFileIds);
  }
}

// Only a name surrogate is a link; every other reparse point (deduplicated
// files above all) is read through its file system's filter. A symbolic
// link is never taken for one of those: it would be opened as its target.
TEST(ListedReparse, NameSurrogatesAreLinksAndOnlyTheRestIsFiltered) {
  struct Case {
    const char* what;
    std::uint32_t attributes;
    std::uint32_t tag;
    ListedReparse kind;
  };
  const Case cases[] = {
      {"symbolic link", 0x400, platform::kReparseTagSymlink, ListedReparse::Link},
      {"junction or mount point", 0x400 | 0x10, platform::kReparseTagMountPoint, ListedReparse::Link},
      {"WSL symbolic link", 0x400, 0xA000001D, ListedReparse::Link},
      {"projected file system link", 0x400, 0xA0000027, ListedReparse::Link},
      {"deduplicated file", 0x400, 0x80000013, ListedReparse::Filtered},
      {"single-instance storage", 0x400, 0x80000007, ListedReparse::Filtered},
      {"hierarchical storage", 0x400 | 0x1000, 0xC0000004, ListedReparse::Filtered},
      {"cloud file", 0x400, 0x9000001A, ListedReparse::Filtered},
      {"a tag in EaSize of no reparse point", 0x20, platform::kReparseTagSymlink, ListedReparse::None},
      {"plain file", 0x20, 0, ListedReparse::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::ListedReparseOf(c.attributes, c.tag), c.kind);
  }
}

}  // namespace
