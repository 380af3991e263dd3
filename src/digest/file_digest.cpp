#include "digest/file_digest.h"

#include <cstring>

#include "platform/scoped.h"

namespace digest {

namespace {

// Feeds the whole view in one Update. A storage fault part-way leaves the
// file unreadable: the computation starts over, as for any other failure.
bool FeedView(platform::Services& os, const unsigned char* view, std::uint32_t size, Md5& md5,
              std::string* head) {
  // Update and the copy into head's own bytes hold nothing with a
  // destructor, and md5 stays a whole computation after every block: what
  // ReadMappedBytes asks of the read.
  char* copy = head != nullptr && !head->empty() ? &(*head)[0] : nullptr;
  const std::size_t copied = head != nullptr ? head->size() : 0;
  if (os.ReadMappedBytes(view, size, [&] {
        if (copy != nullptr) std::memcpy(copy, view, copied);
        md5.Update(view, size);
      })) {
    return true;
  }
  md5 = Md5();
  return false;
}

}  // namespace

// The size is read first and the mapping made of exactly that many bytes, so
// the feed never runs past the view, however the file changes meanwhile: one
// that grew is digested as it was, one that shrank cannot be mapped.
bool FeedOpenFile(platform::Services& os, platform::Handle file, Md5& md5, std::string* head,
                  std::size_t headSize) {
  if (head != nullptr) head->clear();
  std::uint32_t size = 0;
  if (!os.GetFileSize(file, size)) return false;
  platform::ScopedHandle mapping(os, os.CreateFileMapping(file, size));
  if (!mapping.valid()) return false;
  platform::ScopedView view(os, os.MapViewOfFile(mapping.get(), 0, 0));
  if (!view.valid()) return false;
  if (head != nullptr) head->assign(headSize < size ? headSize : size, '\0');
  if (FeedView(os, view.get(), size, md5, head)) return true;
  if (head != nullptr) head->clear();
  return false;
}

std::optional<Digest> ReadFileDigest(platform::Services& os, const platform::Text& fileName,
                                     platform::FileIdentity* identity) {
  platform::ScopedHandle file(os, os.OpenFileForReading(fileName));
  if (!file.valid()) return std::nullopt;
  // Taken through the handle that reads the bytes, so that a later deletion
  // can tell whether its path still reaches this same file.
  if (identity != nullptr) os.GetFileIdentity(file.get(), *identity);
  Md5 md5;
  if (!FeedOpenFile(os, file.get(), md5)) return std::nullopt;
  return md5.Finish();
}

Digest DigestFile(platform::Services& os, const platform::Text& fileName,
                  platform::FileIdentity* identity) {
  const std::optional<Digest> digest = ReadFileDigest(os, fileName, identity);
  return digest ? *digest : Md5().Finish();
}

std::optional<Digest> DigestOpenFile(platform::Services& os, platform::Handle file) {
  Md5 md5;
  if (!FeedOpenFile(os, file, md5)) return std::nullopt;
  return md5.Finish();
}

}  // namespace digest
