#include "removal/file_deletion.h"

#include "platform/scoped.h"

namespace removal {

bool DeleteDigestedFile(platform::Services& os, const platform::Text& path,
                        const platform::FileIdentity& digested) {
  // 95/98/ME have neither links nor access rights: there the path reaches
  // what it names, and the plain call is all they offer.
  if (os.Version().platformId == platform::kPlatformWin32Windows) return os.DeleteFile(path);
  // Checked and deleted through one handle, so nothing can come between.
  platform::ScopedHandle file(os, os.OpenFileForDeletion(path));
  if (!file.valid()) return false;
  platform::FileIdentity reached;
  if (!os.GetFileIdentity(file.get(), reached) || !platform::SameFile(reached, digested)) {
    return false;
  }
  return os.SetDeleteDisposition(file.get());
}

}  // namespace removal
