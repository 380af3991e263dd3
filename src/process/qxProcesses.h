// Process control: listing the running processes and terminating one that
// was checked, on both Windows families.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/services.h"

namespace process {

// The entry of a process whose image path cannot be read.
constexpr std::uint32_t kPlaceholderId = 0xFFFFFFFF;
extern const char* const kPlaceholderText;

struct ProcessEntry {
  // The NT family: the image's path in UTF-16, case as the system reported
  // it, or the placeholder. Empty on 95/98/ME.
  platform::WideText path;
  // 95/98/ME: ToolHelp32's name, in the ANSI code page. Empty on the NT family.
  platform::Text ansiPath;
  // What entries compare by (FoldedPath, FoldedAnsiPath).
  platform::WideText key;
  std::uint32_t id = 0;
};

// A UTF-16 path as the file systems compare names: each character in
// capitals by the system's case table (RtlUpcaseUnicodeString), never by a
// locale, which ignores a soft hyphen and equates "ss" with "ß". Where the
// system cannot say, the ASCII letters alone.
platform::WideText FoldedPath(platform::Services& os, const platform::WideText& path);
// 95/98/ME's ANSI names, compared byte by byte with the case of the ASCII
// letters ignored (platform::ComparePaths), as a key of one unit per byte.
platform::WideText FoldedAnsiPath(const platform::Text& path);

ProcessEntry NtEntry(platform::Services& os, const platform::WideText& path, std::uint32_t id);
ProcessEntry AnsiEntry(const platform::Text& path, std::uint32_t id);

// Entries compared by their keys, unit by unit. Plain keeps the order added
// and every entry; Sorted keeps ascending order and ignores an entry whose
// key equals one already there.
class ProcessList {
 public:
  enum class Mode { Plain, Sorted };

  explicit ProcessList(Mode mode) : mode_(mode) {}

  void Add(const ProcessEntry& entry);
  void Clear() { entries_.clear(); }
  std::size_t Count() const { return entries_.size(); }
  const ProcessEntry& At(std::size_t index) const { return entries_.at(index); }
  // The first entry of that key (plain), the one binary search finds (sorted); -1 if none.
  long IndexOf(const platform::WideText& key) const;

 private:
  // Binary search; index is where key is or would be inserted.
  bool Find(const platform::WideText& key, std::size_t& index) const;

  Mode mode_;
  std::vector<ProcessEntry> entries_;
};

// The NT family from version 4, where processes are listed through PSAPI.
bool IsNt4OrLater(platform::Services& os);

// Clears list and fills it with the running processes. False when
// EnumProcesses (PSAPI missing included) or the snapshot failed; the list then
// stays empty. Where ToolHelp32 is missing the list stays empty and the
// result is true. On the NT family the paths are image paths in UTF-16 as
// read through each process's handle, native forms (\??\C:\...,
// \SystemRoot\...) made Win32 paths, or the placeholder.
bool ListProcesses(platform::Services& os, ProcessList& list);

// The image path of a process opened with kProcessQueryAndRead:
// QueryFullProcessImageNameW where Windows has it, GetModuleFileNameExW
// otherwise, native forms made Win32 paths. Empty when it cannot be read.
platform::WideText ReadImagePath(platform::Services& os, platform::Handle process);

// How much of a file's start CompareRunningImage may need: the most
// SizeOfHeaders it takes.
constexpr std::uint32_t kLongestHeaders = 64 * 1024;

enum class RunningImage {
  Same,        // the process runs the file whose first bytes were given
  Different,   // it runs another program
  Unreadable,  // its memory cannot be read (64-bit from WOW64, protected, refused)
};

// Whether a process (opened with PROCESS_QUERY_INFORMATION and
// PROCESS_VM_READ) runs the file that starts with fileHead: the image's
// headers, which the loader maps unchanged, read from the process at its
// main module's base (SizeOfHeaders bytes), compared with the same bytes
// of the file.
RunningImage CompareRunningImage(platform::Services& os, platform::Handle process, const std::string& fileHead);

// The distinct images of a plain list, in the order of their keys (as a
// sorted list keeps them), each with the entry first listed and the id of
// every process listed running it, in the list's order.
struct ListedImage {
  ProcessEntry entry;
  std::vector<std::uint32_t> ids;
};
std::vector<ListedImage> ListedImages(const ProcessList& plain);

// How a process is held still before it is ended, so that it cannot start
// another copy again meanwhile (a watchdog pair, each restarting the other).
enum class Suspension {
  None,     // not held still: 95, 98 and NT 4.0 have no way; or Windows refused
  Process,  // NtSuspendProcess (XP and later)
  Threads,  // each of its threads, SuspendThread (2000 and ME)
};

// The processes of matched images: each opened and checked, held still,
// then all ended at once. What is held and not ended (termination refused)
// is resumed when the holder goes, so nothing is left frozen; every handle
// is released, the last obtained first.
class ProcessStop {
 public:
  explicit ProcessStop(platform::Services& os) : os_(os) {}
  ~ProcessStop();
  ProcessStop(const ProcessStop&) = delete;
  ProcessStop& operator=(const ProcessStop&) = delete;

  // Opens the process with that id (one listed running the entry's image)
  // if it still runs that image, checked through the handle that holds and
  // ends it on the NT family (its UTF-16 path compared as the list
  // compares, and, with checkedHead, the program it runs compared with that
  // file's first bytes), in a fresh snapshot on 95/98/ME, and holds it
  // still. A process that ended, or whose id now runs another program, is
  // left alone: false. The placeholder is never held.
  bool Hold(const ProcessEntry& listed, std::uint32_t processId, const std::string* checkedHead = nullptr);
  // Terminates every process held.
  void TerminateAll();
  // Whether the process with that id was held and then terminated.
  bool Terminated(std::uint32_t processId) const;
  // How the process with that id is held still; None when it is not held.
  Suspension HeldBy(std::uint32_t processId) const;

 private:
  struct Held {
    std::uint32_t id = 0;
    platform::Handle process = platform::kNoHandle;
    Suspension suspension = Suspension::None;
    struct Thread {
      std::uint32_t id = 0;
      platform::Handle handle = platform::kNoHandle;
      bool suspended = false;
    };
    std::vector<Thread> threads;  // opened, in the order obtained
    bool terminated = false;
  };
  void Suspend(Held& held);
  // Suspends the threads of the process not yet opened; true when one was.
  bool SuspendNewThreads(Held& held);
  void Release(Held& held);

  platform::Services& os_;
  std::vector<Held> held_;  // in the order held
  // What this Windows answered it lacks, not asked again.
  bool processSuspensionMissing_ = false;
  bool threadOpeningMissing_ = false;
};

}  // namespace process
