#include "removal/file_deletion.h"

#include "digest/md5.h"
#include "platform/path_text.h"
#include "platform/scoped.h"
#include "removal/removal_run.h"

namespace removal {

namespace {

bool StillMatches(const digest::Digest& digest) {
  return IsThreatSignature(digest::DigestToText(digest));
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

// The other names of a file with more than one, as Windows lists them;
// false where it cannot (before Vista, a name the code page does not carry).
bool ListOtherNames(platform::Services& os, const platform::Text& path, std::vector<platform::Text>& others) {
  std::vector<platform::Text> names;
  if (!os.ListFileNames(path, names)) return false;
  for (const platform::Text& name : names) {
    if (!platform::SamePath(name, path)) others.push_back(name);
  }
  return true;
}

// Checked, read again and marked through one handle, so nothing can come
// between. With others, a file of several names is marked only once they
// are known, and others receives them.
bool MarkForDeletion(platform::Services& os, const platform::Text& path, const platform::FileIdentity& digested,
                     std::vector<platform::Text>* others) {
  platform::ScopedHandle file(os, os.OpenFileForDeletion(path));
  if (!file.valid()) return false;
  platform::FileIdentity reached;
  if (!os.GetFileIdentity(file.get(), reached) || !platform::SameFile(reached, digested)) {
    return false;
  }
  // Only matches pay this second read: a file rewritten since is kept.
  if (!StillMatches(digest::DigestOpenFile(os, file.get()))) return false;
  platform::FileInformation information;
  if (!os.GetFileInformationByHandle(file.get(), information)) return false;
  if (others != nullptr && information.numberOfLinks > 1 && !ListOtherNames(os, path, *others)) return false;
  return MarkThroughHandle(os, file.get(), information.attributes);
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
  platform::FileIdentity reached;
  return file.valid() && os.GetFileIdentity(file.get(), reached) && !platform::SameFile(reached, identity);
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
    return {{path, StillMatches(digest::DigestFile(os, path)) && DeleteByPath(os, path)}};
  }
  std::vector<platform::Text> others;
  const bool marked = MarkForDeletion(os, path, digested, &others);
  std::vector<DeletedName> deleted = {{path, marked && NameIsGone(os, path, digested)}};
  for (const platform::Text& other : others) {
    // A name no longer reaching the file (the one path was, by another
    // spelling) has nothing left to delete.
    if (NameIsGone(os, other, digested)) continue;
    const bool otherMarked = MarkForDeletion(os, other, digested, nullptr);
    deleted.push_back({other, otherMarked && NameIsGone(os, other, digested)});
  }
  return deleted;
}

}  // namespace removal
