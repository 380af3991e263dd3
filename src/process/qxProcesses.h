// Process control: listing the running processes and terminating one that
// was checked, on both Windows families.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/services.h"

namespace process {

// The entry of a process whose image path cannot be read.
constexpr std::uint32_t kPlaceholderId = 0xFFFFFFFF;
extern const char* const kPlaceholderText;

struct ProcessEntry {
  platform::Text text;  // the image path, case as the system reported it
  std::uint32_t id = 0;
};

// (image path, id) pairs. Texts compare as paths (platform::ComparePaths:
// byte by byte, ASCII case ignored). Plain keeps the order added and every
// entry; Sorted keeps ascending order and ignores an entry whose text equals
// one already there.
class ProcessList {
 public:
  enum class Mode { Plain, Sorted };

  explicit ProcessList(Mode mode) : mode_(mode) {}

  void Add(const platform::Text& text, std::uint32_t id);
  void Clear() { entries_.clear(); }
  std::size_t Count() const { return entries_.size(); }
  const ProcessEntry& At(std::size_t index) const { return entries_.at(index); }
  // The first equal entry (plain), the one binary search finds (sorted); -1 if none.
  long IndexOf(const platform::Text& text) const;

 private:
  // Binary search; index is where text is or would be inserted.
  bool Find(const platform::Text& text, std::size_t& index) const;

  Mode mode_;
  std::vector<ProcessEntry> entries_;
};

// The NT family from version 4, where processes are listed through PSAPI.
bool IsNt4OrLater(platform::Services& os);

// Clears list and fills it with the running processes. False when
// EnumProcesses (PSAPI missing included) or the snapshot failed; the list then
// stays empty. Where ToolHelp32 is missing the list stays empty and the
// result is true. On the NT family the texts are image paths as read through
// each process's handle, native forms (\??\C:\..., \SystemRoot\...) made
// Win32 paths, or the placeholder.
bool ListProcesses(platform::Services& os, ProcessList& list);

// The image path of a process opened with kProcessQueryAndRead:
// QueryFullProcessImageNameA where Windows has it, GetModuleFileNameExA
// otherwise, native forms made Win32 paths. Empty when it cannot be read.
platform::Text ReadImagePath(platform::Services& os, platform::Handle process);

// The distinct images of a plain list, in the order of their paths (as a
// sorted list keeps them), each with the text first listed and the id of
// every process listed running it, in the list's order.
struct RunningImage {
  platform::Text text;
  std::vector<std::uint32_t> ids;
};
std::vector<RunningImage> RunningImages(const ProcessList& plain);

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

  // Opens the process with that id (an entry of a list) if it still runs
  // the image at path, checked through the handle that holds and ends it on
  // the NT family, in a fresh snapshot on 95/98/ME, and holds it still. A
  // process that ended, or whose id now runs another image, is left alone:
  // false. The placeholder is never held.
  bool Hold(const platform::Text& path, std::uint32_t processId);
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
