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

// Terminates the process of a list's entry if it still runs the image at
// that entry's path: checked through the handle that terminates it on the NT
// family (the UTF-16 path compared as the list compares, and, with
// checkedHead, the program it runs compared with that file's first bytes),
// in a fresh snapshot on 95/98/ME. A process that ended, or whose id now
// runs another image, is left alone. True when it was terminated.
bool TerminateByImagePath(platform::Services& os, const ProcessEntry& listed,
                          const std::string* checkedHead = nullptr);

}  // namespace process
