#include "removal/file_check.h"

#include <utility>

#include "digest/md5.h"
#include "platform/path_text.h"
#include "platform/scoped.h"
#include "process/qxProcesses.h"
#include "removal/file_deletion.h"

namespace removal {

using platform::FileIdentity;
using platform::Text;

namespace {

constexpr std::uint32_t kPauseBeforeDeletionMs = 200;

// Whether this detect-only run has reported this file already: the same
// file by identity or, only where neither could be identified, by path.
// Two files identified apart are two, whatever their paths (on 64-bit
// Windows C:\Windows\System32 names SysWOW64 where redirected, the real
// one where not).
bool AlreadyHandled(const Run& run, const Text& path, const FileIdentity& identity) {
  for (const Match& match : run.matches) {
    const bool identified = identity.known && match.identity.known;
    if (identified ? platform::SameFile(match.identity, identity) : platform::SamePath(match.path, path)) {
      return true;
    }
  }
  return false;
}

// A line for the name that matched, then for each other name of the file;
// a full-scan entry goes by its folder's handle and its listed name.
void DeleteMatch(platform::Services& os, Run& run, const Text& path, const FileIdentity& digested,
                 const Origin& origin) {
  const std::size_t match = run.matches.size() - 1;
  const std::vector<DeletedName> names = origin.folder != platform::kNoHandle
                                             ? DeleteDigestedEntry(os, origin.folder, *origin.name, path, digested)
                                             : DeleteDigestedFile(os, path, digested);
  bool everyName = true;
  for (const DeletedName& name : names) {
    AppendOutcome(run, name.removed ? Outcome::Removed : Outcome::NotRemoved, name.path);
    everyName = everyName && name.removed;
  }
  run.matches[match].gone = everyName;
}

// The shared end of every check: a match, and what its sweep does with it.
Checked Act(platform::Services& os, Run& run, const Text& path, const FileIdentity& identity,
            const Origin& origin) {
  run.foundAny = true;
  // A match that was opened and digested is there, whatever its number: a
  // file removed earlier in the run may have handed its number on (FAT,
  // ReFS, Wine), so every sweep acts on it and gives it its line, as on a
  // file whose deletion failed. Only a detect-only run, which removes
  // nothing, lists a file once.
  if (run.detectOnly && AlreadyHandled(run, path, identity)) return Checked::AlreadyHandled;
  run.matches.push_back({path, identity});
  if (run.detectOnly) {
    AppendOutcome(run, Outcome::Found, path, origin.processId);
    return Checked::Handled;
  }
  if (origin.sweep == Sweep::RunningProcesses) {
    // The process that was listed, by its id, only while it still runs this image.
    bool terminated = process::TerminateByImagePath(os, path, origin.processId);
    AppendOutcome(run, terminated ? Outcome::Terminated : Outcome::NotTerminated, path,
                  origin.processId);
    // Give the process time to end and let go of its file.
    os.Sleep(kPauseBeforeDeletionMs);
  }
  DeleteMatch(os, run, path, identity, origin);
  return Checked::Handled;
}

}  // namespace

Checked CheckFile(platform::Services& os, Run& run, const Text& path, const Origin& origin) {
  FileIdentity identity;
  if (!IsThreatSignature(digest::DigestToText(digest::DigestFile(os, path, &identity)))) {
    return Checked::NoMatch;
  }
  return Act(os, run, path, identity, origin);
}

// Only executables can be the threat's files: every one starts with "MZ",
// so most of a disk is never read past its second byte.
OpenedFile OpenExecutable(platform::Services& os, const Text& path) {
  return ReadExecutableHead(os, platform::ScopedHandle(os, os.OpenFileForReading(path)));
}

OpenedFile ReadExecutableHead(platform::Services& os, platform::ScopedHandle file) {
  OpenedFile opened;
  if (!file.valid()) return opened;
  char head[2] = {};
  std::uint32_t read = 0;
  if (!os.ReadFile(file.get(), head, sizeof head, read)) return opened;
  if (read != sizeof head || head[0] != 'M' || head[1] != 'Z') {
    opened.checked = Checked::NotExecutable;
    return opened;
  }
  opened.checked = Checked::OpenedExecutable;
  opened.file = std::move(file);
  return opened;
}

// The file is read through views of a bounded size, so that several
// threads at once never exhaust a 32-bit address space, and files of 4 GiB
// and more are digested too.
Examined DigestExecutable(platform::Services& os, platform::Handle file,
                          const digest::ViewLimits& limits, const std::function<bool()>& stop) {
  Examined examined;
  // The folder's entry may be stale (NTFS updates it lazily): the size is
  // the open file's own.
  std::uint64_t size = 0;
  if (!os.GetFullFileSize(file, size)) return examined;
  digest::Digest digest{};
  if (digest::DigestThroughViews(os, file, size, limits, digest, stop) != digest::ViewedDigest::Digested) {
    return examined;
  }
  if (!IsThreatSignature(digest::DigestToText(digest))) {
    examined.checked = Checked::NoMatch;
    return examined;
  }
  if (os.GetFileIdentity(file, examined.identity)) examined.checked = Checked::MatchIdentified;
  return examined;
}


Checked ActOnExamined(platform::Services& os, Run& run, const Text& path, const Examined& examined,
                      const Origin& where) {
  if (examined.checked != Checked::MatchIdentified) return examined.checked;
  if (examined.identity.volumeSerial != where.volumeSerial) return Checked::OtherVolume;
  return Act(os, run, path, examined.identity, where);
}

}  // namespace removal
