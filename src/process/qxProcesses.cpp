#include "process/qxProcesses.h"

#include <cstring>

#include "platform/scoped.h"

namespace process {

using platform::Text;

const char* const kPlaceholderText = "[System]";

namespace {

constexpr std::uint32_t kInitialIdSlots = 1025;
constexpr std::uint32_t kModuleNameSize = 261;

// Image names of all processes ids lists, in that order.
void AddProcessImages(platform::Services& os, const std::vector<std::uint32_t>& ids,
                      ProcessList& list) {
  for (std::uint32_t id : ids) {
    if (id == 0) continue;  // the idle process has no image
    platform::ScopedHandle process(os, os.OpenProcess(platform::kProcessQueryAndRead, id));
    if (!process.valid()) continue;
    char name[kModuleNameSize] = {};
    if (os.GetModuleFileNameEx(process.get(), name, kModuleNameSize) == 0) {
      list.Add(kPlaceholderText, kPlaceholderId);
    } else {
      list.Add(Text(name, strnlen(name, kModuleNameSize)), id);
    }
  }
}

bool ListThroughPsapi(platform::Services& os, ProcessList& list) {
  // A full array may have cut the list short, and a threat could hide
  // behind the last slot: ask again with room to spare.
  std::vector<std::uint32_t> ids(kInitialIdSlots);
  std::uint32_t bytes = 0;
  for (;;) {
    auto capacity = static_cast<std::uint32_t>(ids.size() * sizeof(std::uint32_t));
    if (!os.EnumProcesses(ids.data(), capacity, bytes)) return false;
    if (bytes < capacity) break;
    ids.assign(ids.size() * 2, 0);
  }
  ids.resize(bytes / sizeof(std::uint32_t));
  AddProcessImages(os, ids, list);
  return true;
}

bool ListThroughToolhelp(platform::Services& os, ProcessList& list) {
  platform::ScopedHandle snapshot(os, os.CreateProcessSnapshot());
  if (snapshot.get() == platform::kInvalidHandle) return false;
  platform::ProcessRecord record;
  for (bool more = os.Process32First(snapshot.get(), record); more;
       more = os.Process32Next(snapshot.get(), record)) {
    list.Add(Text(record.exeFile, strnlen(record.exeFile, sizeof record.exeFile)),
             record.processId);
  }
  return true;
}

}  // namespace

int ProcessList::Compare(const Text& a, const Text& b) const {
  // A failed comparison counts as "less", as an ordering built on
  // CompareString's result minus 2 does.
  return os_.CompareTextIgnoringCase(a, b) - platform::kCompareEqual;
}

bool ProcessList::Find(const Text& text, std::size_t& index) const {
  std::size_t low = 0;
  std::size_t high = entries_.size();
  bool found = false;
  while (low < high) {
    std::size_t middle = low + (high - low) / 2;
    int order = Compare(entries_[middle].text, text);
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
      if (order == 0) found = true;
    }
  }
  index = low;
  return found;
}

void ProcessList::Add(const Text& text, std::uint32_t id) {
  if (mode_ == Mode::Plain) {
    entries_.push_back(ProcessEntry{text, id});
    return;
  }
  std::size_t index = 0;
  if (Find(text, index)) return;
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(index), ProcessEntry{text, id});
}

long ProcessList::IndexOf(const Text& text) const {
  if (mode_ == Mode::Sorted) {
    std::size_t index = 0;
    return Find(text, index) ? static_cast<long>(index) : -1;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (Compare(entries_[i].text, text) == 0) return static_cast<long>(i);
  }
  return -1;
}

bool IsNt4OrLater(platform::Services& os) {
  platform::OsVersion version = os.Version();
  return version.platformId == platform::kPlatformWin32Nt && version.majorVersion >= 4;
}

bool ListProcesses(platform::Services& os, ProcessList& list) {
  list.Clear();
  return IsNt4OrLater(os) ? ListThroughPsapi(os, list) : ListThroughToolhelp(os, list);
}

bool TerminateByImagePath(platform::Services& os, const Text& path) {
  ProcessList list(os, ProcessList::Mode::Plain);
  ListProcesses(os, list);
  long index = list.IndexOf(path);
  if (index < 0) return false;
  std::uint32_t id = list.At(static_cast<std::size_t>(index)).id;
  if (id == kPlaceholderId) return false;
  platform::ScopedHandle process(os, os.OpenProcess(platform::kProcessTerminate, id));
  if (!process.valid()) return false;
  return os.TerminateProcess(process.get(), 0);
}

}  // namespace process
