// Reading a file for its digest, through the services, in one view of the
// whole file: what the sweeps of the running programs, the known locations
// and the deletions read. A failure to read is a result, not a digest.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "digest/md5.h"
#include "platform/services.h"

namespace digest {

// The digest of a file's bytes; nothing when the file cannot be read. When
// identity is given (not yet known) and the file opened, it receives which
// file was read, if that could be told.
std::optional<Digest> ReadFileDigest(platform::Services& os, const platform::Text& fileName,
                                     platform::FileIdentity* identity = nullptr);

// ReadFileDigest as the sweeps compare it: the digest of empty input, which
// matches no signature, when the file cannot be read.
Digest DigestFile(platform::Services& os, const platform::Text& fileName,
                  platform::FileIdentity* identity = nullptr);

// The digest of the bytes of a file opened with read access, read through
// that handle; nothing when they cannot be read.
std::optional<Digest> DigestOpenFile(platform::Services& os, platform::Handle file);

// Feeds the bytes of an open file into md5, as DigestFile does; false when
// they could not all be read (md5 then starts over). With head, the same
// read copies the file's first headSize bytes (all, when it is shorter) there.
bool FeedOpenFile(platform::Services& os, platform::Handle file, Md5& md5, std::string* head = nullptr,
                  std::size_t headSize = 0);

}  // namespace digest
