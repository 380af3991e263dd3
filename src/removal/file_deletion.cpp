#include "removal/file_deletion.h"

#include "digest/md5.h"
#include "platform/scoped.h"
#include "removal/removal_run.h"

namespace removal {

namespace {

bool StillMatches(const digest::Digest& digest) {
  return IsThreatSignature(digest::DigestToText(digest));
}

// Checked, read again and marked through one handle, so nothing can come
// between. POSIX semantics (Windows 10 1709 on) take the name away at once,
// whatever other handles are open; elsewhere the mark waits for the last one.
bool MarkForDeletion(platform::Services& os, const platform::Text& path,
                     const platform::FileIdentity& digested) {
  platform::ScopedHandle file(os, os.OpenFileForDeletion(path));
  if (!file.valid()) return false;
  platform::FileIdentity reached;
  if (!os.GetFileIdentity(file.get(), reached) || !platform::SameFile(reached, digested)) {
    return false;
  }
  // Only matches pay this second read: a file rewritten since is kept.
  if (!StillMatches(digest::DigestOpenFile(os, file.get()))) return false;
  return os.SetPosixDeleteDisposition(file.get()) || os.SetDeleteDisposition(file.get());
}

// Once the handle is closed: a deletion still pending (another program's
// handle open; it may even take the mark back) leaves the name in place, and
// so does anything else that answers for the path.
bool PathIsGone(platform::Services& os, const platform::Text& path) {
  std::uint32_t error = 0;
  if (os.GetFileAttributes(path, error) != platform::kInvalidFileAttributes) return false;
  return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound;
}

}  // namespace

bool DeleteDigestedFile(platform::Services& os, const platform::Text& path,
                        const platform::FileIdentity& digested) {
  // 95/98/ME have neither links nor access rights: there the path reaches
  // what it names, and the plain call, which deletes at once, is all they offer.
  if (os.Version().platformId == platform::kPlatformWin32Windows) {
    return StillMatches(digest::DigestFile(os, path)) && os.DeleteFile(path);
  }
  return MarkForDeletion(os, path, digested) && PathIsGone(os, path);
}

namespace {

bool MarkEntryForDeletion(platform::Services& os, platform::Handle folder, const platform::WideText& name,
                          const platform::FileIdentity& digested) {
  std::uint32_t error = 0;
  platform::ScopedHandle file(os, os.OpenRelative(folder, name, platform::RelativeOpen::FileForDeletion, error));
  if (!file.valid()) return false;
  platform::FileIdentity reached;
  if (!os.GetFileIdentity(file.get(), reached) || !platform::SameFile(reached, digested)) return false;
  if (!StillMatches(digest::DigestOpenFile(os, file.get()))) return false;
  return os.SetPosixDeleteDisposition(file.get()) || os.SetDeleteDisposition(file.get());
}

// As PathIsGone, by the listed name in the same folder.
bool EntryIsGone(platform::Services& os, platform::Handle folder, const platform::WideText& name) {
  std::uint32_t error = 0;
  const platform::ScopedHandle still(os, os.OpenRelative(folder, name, platform::RelativeOpen::FileForReading, error));
  if (still.valid()) return false;
  return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound;
}

}  // namespace

bool DeleteDigestedEntry(platform::Services& os, platform::Handle folder, const platform::WideText& name,
                         const platform::FileIdentity& digested) {
  return MarkEntryForDeletion(os, folder, name, digested) && EntryIsGone(os, folder, name);
}

}  // namespace removal
