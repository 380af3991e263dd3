#include "removal/file_deletion.h"

#include <optional>

#include "digest/file_digest.h"
#include "platform/path_text.h"
#include "platform/scoped.h"
#include "platform/system_requests.h"
#include "removal/path_calls.h"
#include "removal/run.h"
#include "removal/threat_catalogue.h"

namespace removal {

namespace {

bool StillMatches(const std::optional<digest::Digest>& digest) {
  return digest && IsThreatSignature(digest::DigestToText(*digest));
}

// POSIX semantics (Windows 10 1709 on) take the name away at once,
// whatever other handles are open; elsewhere the mark waits for the last one.
// Both refuse a read-only file (the first thing a dropper sets): the
// attribute is cleared through the same handle first (hidden and system stop
// nothing), and put back should the deletion still be refused.
bool MarkThroughHandle(platform::Services& os, platform::Handle file, std::uint32_t attributes) {
  const bool readOnly = (attributes & platform::kAttributeReadOnly) != 0;
  if (readOnly && !os.SetFileAttributesThroughHandle(file, attributes & ~platform::kAttributeReadOnly)) {
    return false;
  }
  if (os.SetPosixDeleteDisposition(file) || os.SetDeleteDisposition(file)) return true;
  if (readOnly) os.SetFileAttributesThroughHandle(file, attributes);
  return false;
}

// The other names of a file with more than one, open as file by path.
// Windows lists them from the root of the file's own volume, which is not
// always path's drive (a volume mounted at a folder, a junction onto
// another volume on the way): each is joined to the path that volume is
// mounted at, as the handle reached it. False where they cannot be had
// (before Vista, a name the code page does not carry, a file on no drive
// letter).
bool ListOtherNames(platform::Services& os, platform::Handle file, const platform::Text& path,
                    std::vector<platform::Text>& others) {
  std::vector<platform::Text> names;
  if (!os.ListFileNames(path, names)) return false;
  const platform::Text reached = WithoutLongPrefix(
      PathFrom([&](char* buffer, std::uint32_t size) { return os.GetFinalPathNameByHandle(file, buffer, size); }));
  // A '?' stands for a character the code page lost: no path of this file.
  if (!platform::IsFullPath(reached) || reached[1] != ':' || reached.find('?') != platform::Text::npos) return false;
  platform::Text mount;
  if (!os.GetVolumePathName(reached, mount)) return false;
  // "C:\" or "C:\Mount\Data\", the start of the path it was asked for.
  if (mount.size() < 3 || mount.back() != '\\' || !platform::SamePath(reached.substr(0, mount.size()), mount)) {
    return false;
  }
  for (const platform::Text& name : names) {
    const platform::Text joined = platform::JoinedToVolume(mount, name);
    if (joined.empty()) return false;
    if (!platform::SamePath(joined, reached) && !platform::SamePath(joined, path)) others.push_back(joined);
  }
  return true;
}

// Whether path, opened afresh, reaches the file of identity.
bool PathReaches(platform::Services& os, const platform::Text& path, const platform::FileIdentity& identity) {
  platform::ScopedHandle file(os, os.OpenFileForReading(path));
  platform::FileIdentity reached;
  return file.valid() && os.GetFileIdentity(file.get(), reached) && platform::SameFile(reached, identity);
}

// Where the other names of a file come from: Windows lists them by a path
// only. A path printed from a listed name may not reach the file (a name
// Win32 rewrites), so such a path's listing counts only once it is seen to.
struct NamesSource {
  const platform::Text& path;
  bool checkedAlready;
};

// The part every deletion shares once the file is open, however it was
// reached: checked, read again and marked through that one handle, so
// nothing can come between. With others, a file of several names is marked
// only once they are known, and others receives them.
bool MarkOpenFile(platform::Services& os, platform::Handle file, const platform::FileIdentity& digested,
                  const NamesSource& names, std::vector<platform::Text>* others) {
  platform::FileIdentity reached;
  if (!os.GetFileIdentity(file, reached) || !platform::SameFile(reached, digested)) return false;
  // Only matches pay this second read: a file rewritten since is kept.
  if (!StillMatches(digest::DigestOpenFile(os, file))) return false;
  platform::FileInformation information;
  if (!os.GetFileInformationByHandle(file, information)) return false;
  if (others != nullptr && information.numberOfLinks > 1) {
    if (!names.checkedAlready && !PathReaches(os, names.path, digested)) return false;
    if (!ListOtherNames(os, file, names.path, *others)) return false;
  }
  return MarkThroughHandle(os, file, information.attributes);
}

bool MarkForDeletion(platform::Services& os, const platform::Text& path, const platform::FileIdentity& digested,
                     std::vector<platform::Text>* others) {
  platform::ScopedHandle file(os, os.OpenFileForDeletion(path));
  return file.valid() && MarkOpenFile(os, file.get(), digested, {path, true}, others);
}

// Whether what answered an open is another file than identity (error is
// the open's when nothing did). What cannot be told apart counts as the file.
bool ReachesAnother(platform::Services& os, const platform::ScopedHandle& file, std::uint32_t error,
                    const platform::FileIdentity& identity) {
  if (!file.valid()) return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound;
  platform::FileIdentity reached;
  return os.GetFileIdentity(file.get(), reached) && !platform::SameFile(reached, identity);
}

// Once the handle is closed: a deletion still pending (another program's
// handle open; it may even take the mark back) leaves the file reachable,
// and so does anything that cannot be told apart from it.
bool NameIsGone(platform::Services& os, const platform::Text& path, const platform::FileIdentity& identity) {
  std::uint32_t error = 0;
  if (os.GetFileAttributes(path, error) == platform::kInvalidFileAttributes) {
    return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound;
  }
  // Something answers for the name: gone only if it is another file.
  platform::ScopedHandle file(os, os.OpenFileForReading(path));
  return file.valid() && ReachesAnother(os, file, 0, identity);
}

// Whether nothing at all answers for path.
bool NothingAt(platform::Services& os, const platform::Text& path) {
  std::uint32_t error = 0;
  if (os.GetFileAttributes(path, error) != platform::kInvalidFileAttributes) return false;
  return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound;
}

// The other names, each checked and deleted through its own handle; a name
// where nothing is left (the first one was, by another spelling) has
// nothing to delete. One where another file answers is no proof the name
// went: Win32 may rewrite it (`run.exe.` opens `run.exe`), so its line
// reads NOT removed.
void DeleteOtherNames(platform::Services& os, const std::vector<platform::Text>& others,
                      const platform::FileIdentity& digested, std::vector<DeletedName>& deleted) {
  for (const platform::Text& other : others) {
    if (NothingAt(os, other)) continue;
    const bool otherMarked = MarkForDeletion(os, other, digested, nullptr);
    deleted.push_back({other, otherMarked && NameIsGone(os, other, digested)});
  }
}

// 95/98/ME: the plain calls by path, the attribute put back as above.
bool DeleteByPath(platform::Services& os, const platform::Text& path) {
  std::uint32_t error = 0;
  const std::uint32_t attributes = os.GetFileAttributes(path, error);
  if (attributes == platform::kInvalidFileAttributes) return false;
  const bool readOnly = (attributes & platform::kAttributeReadOnly) != 0;
  if (readOnly && !os.SetFileAttributes(path, attributes & ~platform::kAttributeReadOnly)) return false;
  if (os.DeleteFile(path)) return true;
  if (readOnly) os.SetFileAttributes(path, attributes);
  return false;
}

}  // namespace

std::vector<DeletedName> DeleteDigestedFile(platform::Services& os, const platform::Text& path,
                                            const platform::FileIdentity& digested) {
  // 95/98/ME have neither links nor access rights: there the path reaches
  // what it names, and the plain call, which deletes at once, is all they offer.
  if (os.Version().platformId == platform::kPlatformWin32Windows) {
    return {{path, StillMatches(digest::ReadFileDigest(os, path)) && DeleteByPath(os, path)}};
  }
  std::vector<platform::Text> others;
  const bool marked = MarkForDeletion(os, path, digested, &others);
  std::vector<DeletedName> deleted = {{path, marked && NameIsGone(os, path, digested)}};
  DeleteOtherNames(os, others, digested, deleted);
  return deleted;
}

namespace {

bool MarkEntryForDeletion(platform::Services& os, platform::Handle folder, const platform::WideText& name,
                          const platform::Text& path, const platform::FileIdentity& digested,
                          std::vector<platform::Text>& others) {
  std::uint32_t error = 0;
  platform::ScopedHandle file(os, os.OpenRelative(folder, name, platform::RelativeOpen::FileForDeletion, error));
  return file.valid() && MarkOpenFile(os, file.get(), digested, {path, false}, &others);
}

// As NameIsGone, by the listed name in the same folder.
bool EntryIsGone(platform::Services& os, platform::Handle folder, const platform::WideText& name,
                 const platform::FileIdentity& identity) {
  std::uint32_t error = 0;
  const platform::ScopedHandle still(os, os.OpenRelative(folder, name, platform::RelativeOpen::FileForReading, error));
  return ReachesAnother(os, still, error, identity);
}

}  // namespace

std::vector<DeletedName> DeleteDigestedEntry(platform::Services& os, platform::Handle folder,
                                             const platform::WideText& name, const platform::Text& path,
                                             const platform::FileIdentity& digested) {
  std::vector<platform::Text> others;
  const bool marked = MarkEntryForDeletion(os, folder, name, path, digested, others);
  std::vector<DeletedName> deleted = {{path, marked && EntryIsGone(os, folder, name, digested)}};
  DeleteOtherNames(os, others, digested, deleted);
  return deleted;
}

}  // namespace removal
