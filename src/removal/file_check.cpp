#include "removal/file_check.h"

#include <utility>

#include "digest/file_digest.h"
#include "platform/path_text.h"
#include "platform/scoped.h"
#include "process/qxProcesses.h"
#include "removal/autostart.h"
#include "removal/file_deletion.h"
#include "removal/printed_path.h"
#include "removal/threat_catalogue.h"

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
                 const Origin& origin, std::size_t match) {
  // Taken while the file is there, for the autostart entries that start it.
  {
    std::uint32_t error = 0;
    const platform::ScopedHandle file(
        os, origin.folder != platform::kNoHandle
                ? os.OpenRelative(origin.folder, *origin.name, platform::RelativeOpen::FileForReading, error)
                : os.OpenFileForReading(origin.openPath != nullptr ? *origin.openPath : path));
    run.matches[match].names = RecordedNames(os, file.get(), path, digested);
  }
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
  run.matches.push_back({path, identity, false, {}});
  if (run.detectOnly) {
    AppendOutcome(run, Outcome::Found, path, origin.processId);
    return Checked::Handled;
  }
  DeleteMatch(os, run, path, identity, origin, run.matches.size() - 1);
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

// The file of a running image, opened as DigestRunningImage says; the root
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

// A running image's file as digested: what its lines name and what its
// deletion goes by.
struct RunningFile {
  const process::ListedImage* image = nullptr;
  Text printed;                   // the lines' name for it
  // The NT family: the file's first bytes, which the program each of its
  // processes runs must begin with for it to be held and ended.
  std::string head;
  bool checkedHead = false;
  Text openPath;                  // the NT family: its ANSI form, where that carries it
  platform::ScopedHandle folder;  // else its volume's root,
  platform::WideText rest;        // and its path below that
  FileIdentity identity;
  std::size_t match = 0;  // in run.matches

  Origin OriginOf() const {
    Origin origin = Origin::RunningProcess(image->entry);
    if (!openPath.empty()) origin.openPath = &openPath;
    if (folder.valid()) {
      origin.folder = folder.get();
      origin.name = &rest;
    }
    return origin;
  }
};

// The matches of the running images; their folders are released the last
// opened first.
struct RunningFiles {
  std::vector<RunningFile> list;
  RunningFiles() = default;
  RunningFiles(const RunningFiles&) = delete;
  RunningFiles& operator=(const RunningFiles&) = delete;
  ~RunningFiles() {
    while (!list.empty()) list.pop_back();
  }
};

// Digests the file of a running image the list names. 95/98/ME:
// ToolHelp32's ANSI path. The NT family: its UTF-16 path, opened by its
// ANSI form where the code page carries it unchanged within MAX_PATH (as
// any path), else relative to its volume's root (NtCreateFile takes any
// name the system gave, of any length); the lines name it by PrintedPath.
// Handled for a match, found then filled. A program whose file cannot be
// read, or that is not the file at its path (renamed while it runs, another
// file put there), was not checked: it gets its line, and Unreadable. A
// match is acted on all the same: holding each process compares again.
Checked DigestRunningImage(platform::Services& os, Run& run, const process::ListedImage& image, RunningFile& found) {
  const process::ProcessEntry& listed = image.entry;
  found.image = &image;
  if (listed.path.empty()) {
    found.printed = listed.ansiPath;
    const bool match = IsThreatSignature(digest::DigestToText(digest::DigestFile(os, listed.ansiPath, &found.identity)));
    return match ? Checked::Handled : Checked::NoMatch;
  }
  found.printed = PrintedPath(os, listed.path);
  Text ansi;
  const bool byAnsiPath = os.ToAnsiName(listed.path, ansi) && ansi.size() < kMaxPath;
  OpenedImage opened = OpenImageFile(os, listed.path, byAnsiPath ? &ansi : nullptr);
  digest::Md5 md5;
  if (opened.file.valid()) os.GetFileIdentity(opened.file.get(), found.identity);
  const bool read = opened.file.valid() &&
                    digest::FeedOpenFile(os, opened.file.get(), md5, &found.head, process::kLongestHeaders);
  const bool match = read && IsThreatSignature(digest::DigestToText(md5.Finish()));
  // Closed before anything is acted on, as DigestFile closes its own.
  opened.file = platform::ScopedHandle();
  if (!match) {
    if (read ? CompareWithListed(os, listed, found.head) == process::RunningImage::Different
             : StillRunsUnread(os, listed)) {
      AppendOutcome(run, Outcome::NotChecked, found.printed, listed.id);
      return Checked::Unreadable;
    }
    return Checked::NoMatch;
  }
  found.checkedHead = true;
  if (byAnsiPath) {
    found.openPath = ansi;
  } else {
    found.folder = std::move(opened.root);
    found.rest = opened.rest;
  }
  return Checked::Handled;
}

// Every process of every match is held still before any is ended, so that
// none can start another copy again (a watchdog pair); then all are ended,
// and what could not be ended is resumed, so that nothing is left frozen.
// Only then is anything said (a line may close the log, which came first):
// a match's line says "terminated." only when every process listed running
// it was ended. After one pause the files are deleted.
void EndRunningMatches(platform::Services& os, Run& run, const std::vector<RunningFile>& matches) {
  std::vector<bool> everyOneEnded;
  {
    process::ProcessStop stop(os);
    for (const RunningFile& match : matches) {
      for (std::uint32_t id : match.image->ids) {
        stop.Hold(match.image->entry, id, match.checkedHead ? &match.head : nullptr);
      }
    }
    stop.TerminateAll();
    for (const RunningFile& match : matches) {
      bool everyOne = true;
      for (std::uint32_t id : match.image->ids) everyOne = everyOne && stop.Terminated(id);
      everyOneEnded.push_back(everyOne);
    }
  }
  for (std::size_t i = 0; i < matches.size(); ++i) {
    AppendOutcome(run, everyOneEnded[i] ? Outcome::Terminated : Outcome::NotTerminated, matches[i].printed,
                  matches[i].image->ids.front());
  }
  // Give the processes time to end and let go of their files.
  os.Sleep(kPauseBeforeDeletionMs);
  for (const RunningFile& match : matches) {
    DeleteMatch(os, run, match.printed, match.identity, match.OriginOf(), match.match);
  }
}

}  // namespace

void SweepRunningImages(platform::Services& os, Run& run, const std::vector<process::ListedImage>& images) {
  RunningFiles matches;
  for (const process::ListedImage& image : images) {
    RunningFile found;
    if (DigestRunningImage(os, run, image, found) != Checked::Handled) continue;
    if (run.detectOnly) {
      Act(os, run, found.printed, found.identity, found.OriginOf());
      continue;
    }
    run.foundAny = true;
    run.matches.push_back({found.printed, found.identity, false, {}});
    found.match = run.matches.size() - 1;
    matches.list.push_back(std::move(found));
  }
  if (!matches.list.empty()) EndRunningMatches(os, run, matches.list);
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
