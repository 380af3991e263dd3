#include "removal/file_check.h"

#include <utility>

#include "digest/md5.h"
#include "platform/path_text.h"
#include "platform/scoped.h"
#include "process/qxProcesses.h"
#include "removal/file_deletion.h"
#include "removal/printed_path.h"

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
  std::vector<DeletedName> names = origin.folder != platform::kNoHandle
                                       ? DeleteDigestedEntry(os, origin.folder, *origin.name, path, digested)
                                       : DeleteDigestedFile(os, origin.openPath != nullptr ? *origin.openPath : path,
                                                            digested);
  if (origin.openPath != nullptr) names.front().path = path;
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
    bool terminated = process::TerminateByImagePath(os, *origin.listed, origin.head);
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

namespace {

constexpr std::size_t kMaxPath = 260;  // MAX_PATH, its NUL included

// A UTF-16 full path as its volume's root ("C:\", "\\server\share\") and
// the rest below it; false when it has no rest.
bool SplitAtRoot(const platform::WideText& path, platform::WideText& root, platform::WideText& rest) {
  std::size_t end = 3;  // "C:\"
  if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') {
    const std::size_t share = path.find(u'\\', 2);
    end = share == platform::WideText::npos ? platform::WideText::npos : path.find(u'\\', share + 1);
    if (end == platform::WideText::npos) return false;
    ++end;
  }
  if (path.size() <= end) return false;
  root = path.substr(0, end);
  rest = path.substr(end);
  return true;
}

// The file of a running image, opened as CheckRunningImage says; the root
// folder's handle and the rest of the path where it was opened relative.
struct OpenedImage {
  platform::ScopedHandle root;
  platform::WideText rest;
  platform::ScopedHandle file;
};

OpenedImage OpenImageFile(platform::Services& os, const platform::WideText& path, const Text* ansi) {
  OpenedImage opened;
  if (ansi != nullptr) {
    opened.file = platform::ScopedHandle(os, os.OpenFileForReading(*ansi));
    return opened;
  }
  platform::WideText root;
  Text rootText;
  if (!SplitAtRoot(path, root, opened.rest) || !os.ToAnsiName(root, rootText)) return opened;
  opened.root = platform::ScopedHandle(os, os.OpenFolder(rootText));
  if (!opened.root.valid()) return opened;
  std::uint32_t error = 0;
  opened.file = platform::ScopedHandle(
      os, os.OpenRelative(opened.root.get(), opened.rest, platform::RelativeOpen::FileForReading, error));
  return opened;
}

// Whether the process of the entry still runs the listed path, opened with
// access, or the limited query (Vista and later) where that is refused.
bool StillRuns(platform::Services& os, const process::ProcessEntry& listed, std::uint32_t access,
               platform::ScopedHandle& process) {
  process = platform::ScopedHandle(os, os.OpenProcess(access, listed.id));
  if (!process.valid()) process = platform::ScopedHandle(os, os.OpenProcess(platform::kProcessQueryLimited, listed.id));
  if (!process.valid()) return false;
  const platform::WideText image = process::ReadImagePath(os, process.get());
  return !image.empty() && process::FoldedPath(os, image) == listed.key;
}

// What the process of the entry runs, compared with the file's first bytes;
// a process that no longer runs the listed path (ended, its id reused) is
// compared with nothing.
process::RunningImage CompareWithListed(platform::Services& os, const process::ProcessEntry& listed,
                                        const std::string& head) {
  platform::ScopedHandle process;
  if (!StillRuns(os, listed, platform::kProcessQueryAndRead, process)) return process::RunningImage::Unreadable;
  return process::CompareRunningImage(os, process.get(), head);
}

// A file that could not be read says nothing of a program that has ended
// meanwhile (an uninstaller that removed itself): only a program still
// running it is one that could not be checked.
bool StillRunsUnread(platform::Services& os, const process::ProcessEntry& listed) {
  platform::ScopedHandle process;
  return StillRuns(os, listed, platform::kProcessQueryAndRead, process);
}

}  // namespace

Checked CheckRunningImage(platform::Services& os, Run& run, const process::ProcessEntry& listed) {
  Origin origin = Origin::RunningProcess(listed);
  if (listed.path.empty()) return CheckFile(os, run, listed.ansiPath, origin);
  const Text printed = PrintedPath(os, listed.path);
  Text ansi;
  const bool byAnsiPath = os.ToAnsiName(listed.path, ansi) && ansi.size() < kMaxPath;
  OpenedImage opened = OpenImageFile(os, listed.path, byAnsiPath ? &ansi : nullptr);
  FileIdentity identity;
  std::string head;
  digest::Md5 md5;
  if (opened.file.valid()) os.GetFileIdentity(opened.file.get(), identity);
  const bool read =
      opened.file.valid() && digest::FeedOpenFile(os, opened.file.get(), md5, &head, process::kLongestHeaders);
  const bool match = read && IsThreatSignature(digest::DigestToText(md5.Finish()));
  // Closed before anything is acted on, as DigestFile closes its own.
  opened.file = platform::ScopedHandle();
  // A program whose file cannot be read, or that is not the file at its
  // path (renamed while it runs, another file put there), was not checked.
  // A match is acted on all the same: its termination compares again.
  if (!match) {
    if (read ? CompareWithListed(os, listed, head) == process::RunningImage::Different : StillRunsUnread(os, listed)) {
      AppendOutcome(run, Outcome::NotChecked, printed, listed.id);
      return Checked::Unreadable;
    }
    return Checked::NoMatch;
  }
  origin.head = &head;
  if (byAnsiPath) {
    origin.openPath = &ansi;
  } else {
    origin.folder = opened.root.get();
    origin.name = &opened.rest;
  }
  return Act(os, run, printed, identity, origin);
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
