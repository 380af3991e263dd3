#include "removal/full_scan.h"

#include <functional>
#include <utility>
#include <vector>

#include "removal/file_check.h"
#include "removal/scan_progress.h"
#include "scan/ordered_work.h"

namespace removal {

using platform::Text;

namespace {

Text Counted(std::uint64_t n, const char* one, const char* many) {
  return Grouped(n) + " " + (n == 1 ? one : many);
}

void Add(std::vector<Text>& parts, std::uint64_t n, const char* one, const char* many) {
  if (n != 0) parts.push_back(Counted(n, one, many));
}

void Tally(ScanCounts& counts, Checked checked) {
  switch (checked) {
    case Checked::NotExecutable:
    case Checked::RemovedBeforeOpened:
    case Checked::OpenedExecutable:  // steps on the way: never an end
    case Checked::MatchIdentified:
      break;
    case Checked::Unreadable:
      ++counts.unreadable;
      break;
    case Checked::Replaced:
      ++counts.replaced;
      break;
    case Checked::Empty:
      ++counts.empty;
      break;
    case Checked::OtherVolume:
      ++counts.otherVolume;
      ++counts.digested;
      break;
    case Checked::NoMatch:
    case Checked::AlreadyHandled:
    case Checked::Handled:
      ++counts.digested;
      break;
  }
}

// Whether the entry listed is a file this run has since removed under every
// name: its open found nothing of that name (its own error says so), and
// its listed id was a removed match's index on the drive walked. The id
// alone proves nothing: FAT, ReFS and Wine hand a freed number to the next
// file, and a file that is there but could not be opened is no removed one.
bool RemovedSinceListed(const Run& run, const walk::Candidate& file, std::uint32_t openError) {
  if (openError != platform::kErrorFileNotFound && openError != platform::kErrorPathNotFound) return false;
  if (!file.hasFileId) return false;
  platform::FileIdentity listed;
  listed.known = true;
  listed.volumeSerial = file.driveSerial;
  listed.indexHigh = static_cast<std::uint32_t>(file.fileId >> 32);
  listed.indexLow = static_cast<std::uint32_t>(file.fileId);
  for (const Match& match : run.matches) {
    if (match.gone && platform::SameFile(match.identity, listed)) return true;
  }
  return false;
}

// A file listed as empty is empty only if its handle says so: the size a
// folder lists is updated lazily (NTFS, for a hard link's other names).
// False, with checked Empty or Unreadable, when there is nothing to read.
bool ListedEmptyHasBytes(platform::Services& os, platform::Handle file, Checked& checked) {
  std::uint64_t size = 0;
  if (!os.GetFullFileSize(file, size)) {
    checked = Checked::Unreadable;
    return false;
  }
  checked = Checked::Empty;
  return size != 0;
}

// The first pass of a run at the screen, for the bar: listing only, with
// the walk's own rules, so it counts exactly what the scan will examine.
void CountFiles(platform::Services& os, ScanProgress& progress) {
  std::uint64_t files = 0;
  walk::WalkFixedDrives(os, [&](const walk::Candidate&) {
    progress.Counted(++files);
    return !progress.Step();
  });
}

// Slots per digest thread: enough that none waits for the walk, few enough
// that memory does not grow with the number of files.
constexpr std::size_t kSlotsPerThread = 4;

// An executable the walk opened, for a digest thread.
struct OpenExecutableFile {
  walk::Candidate file;
  platform::ScopedHandle handle;
};

}  // namespace

void SweepFixedDrives(platform::Services& os, Run& run, bool atTheScreen) {
  // On 64-bit Windows the walk sees the real System32 and SysWOW64 each
  // once, under its own name.
  const platform::RedirectionOff redirectionOff(os);
  ScanProgress progress(os, atTheScreen, kProgramTitle);
  if (progress.shown()) CountFiles(os, progress);

  platform::SystemInfo info;
  if (!os.GetSystemInfo(info)) info = platform::SystemInfo{};
  const digest::ViewLimits limits = digest::ViewLimitsFor(info.allocationGranularity);
  // On one processor the walk's own thread digests: no thread would gain
  // anything, and the calls stay in one order.
  const unsigned threads = scan::DigestThreadsFor(os, info);
  ScanCounts checked;
  std::uint64_t handedOn = 0, examined = 0;
  scan::OrderedQueue* queue = nullptr;
  scan::OrderedWork<OpenExecutableFile, Examined> work(
      os, threads > 1 ? threads : 0, kSlotsPerThread * threads + kSlotsPerThread,
      [&](OpenExecutableFile& executable, const std::function<bool()>& stop) {
        // Closed here, once digested.
        const platform::ScopedHandle handle = std::move(executable.handle);
        return DigestExecutable(os, handle.get(), limits, stop);
      },
      [&](OpenExecutableFile& executable, Examined& result) {
        const walk::Candidate& file = executable.file;
        const platform::Handle folder = file.folder != nullptr ? file.folder->get() : platform::kNoHandle;
        Tally(checked, ActOnExamined(os, run, file.path, result,
                                     Origin::FixedDrive(file.driveSerial, folder, &file.name)));
        progress.Examined(++examined, run.matches.size());
        if (progress.Step()) queue->Cancel();
      },
      [&] {
        if (progress.Look()) queue->Cancel();
      });
  queue = &work;
  walk::Counts walked = walk::WalkFixedDrives(os, [&](const walk::Candidate& file) {
    ++handedOn;
    progress.Walking(file.path);
    if (progress.Step()) work.Cancel();
    if (work.Cancelled()) return false;  // the walk ends
    // Opened and read to its second byte here: only an executable is handed on.
    std::uint32_t openError = 0;
    platform::ScopedHandle handle(os, walk::OpenCandidate(os, file, openError));
    OpenedFile opened;
    if (!handle.valid()) {
      if (RemovedSinceListed(run, file, openError)) opened.checked = Checked::RemovedBeforeOpened;
    } else if (file.size == 0 && !ListedEmptyHasBytes(os, handle.get(), opened.checked)) {
      // opened.checked: Empty, or Unreadable when the handle could not tell
    } else {
      opened = ReadExecutableHead(os, std::move(handle));
    }
    // Only an executable pays for the look at its index.
    if (opened.checked == Checked::OpenedExecutable) {
      const walk::Listed listed = walk::StillListed(os, opened.file.get(), file);
      if (listed != walk::Listed::Same) {
        opened.checked = listed == walk::Listed::Replaced ? Checked::Replaced : Checked::Unreadable;
      }
    }
    if (opened.checked != Checked::OpenedExecutable) {
      Tally(checked, opened.checked);
      progress.Examined(++examined, run.matches.size());
      return true;
    }
    return work.Push(OpenExecutableFile{file, std::move(opened.file)});  // false once cancelled
  });
  work.Finish();
  // Cancelled, what was handed on but never examined was not examined.
  walked.files -= handedOn - examined;
  // Cancel pressed after the last look finds the scan complete: not cancelled.
  run.cancelled = run.cancelled || work.Cancelled();
  const Text summary = FullScanSummary(walked, checked, run.cancelled);
  AppendToReport(run, summary);
  if (run.output != nullptr) run.output->FullScanSummary(summary, run.cancelled);
}

Text FullScanSummary(const walk::Counts& walked, const ScanCounts& checked, bool cancelled) {
  std::vector<Text> passed;
  Add(passed, checked.unreadable, "file could not be read", "files could not be read");
  Add(passed, walked.unreachableFiles, "file could not be reached", "files could not be reached");
  Add(passed, walked.offlineFiles, "file was not opened because it is offline",
      "files were not opened because they are offline");
  Add(passed, checked.empty, "empty file passed over", "empty files passed over");
  Add(passed, walked.linkedFiles, "file link not followed", "file links not followed");
  Add(passed, walked.linkedFolders, "linked folder not entered", "linked folders not entered");
  Add(passed, walked.repeatedFolders, "folder already on its path not entered again",
      "folders already on their path not entered again");
  Add(passed, walked.unreachableFolders, "folder could not be reached",
      "folders could not be reached");
  Add(passed, walked.unlistedFolders, "folder could not be listed", "folders could not be listed");
  Add(passed, walked.tooDeepFolders, "folder nested too deep not entered",
      "folders nested too deep not entered");
  Add(passed, walked.replacedFolders, "folder replaced since it was listed and not entered",
      "folders replaced since they were listed and not entered");
  Add(passed, checked.replaced, "file replaced since it was listed and not digested",
      "files replaced since they were listed and not digested");
  Add(passed, walked.unreadDrives, "drive could not be read", "drives could not be read");
  if (walked.drivesUnlisted) passed.push_back("the drives could not be listed");
  Add(passed, checked.otherVolume, "match on another volume (behind a link) left alone",
      "matches on another volume (behind links) left alone");

  Text line = Text(cancelled ? "Full scan cancelled: " : "Full scan: ") + Counted(walked.files, "file", "files") + " in " +
              Counted(walked.folders, "folder", "folders") + " examined, " +
              Counted(checked.digested, "executable", "executables") + " digested";
  for (std::size_t i = 0; i < passed.size(); ++i) line += (i == 0 ? "; " : ", ") + passed[i];
  return line + ".\r\n";
}

}  // namespace removal
