#include "process/qxProcesses.h"

#include <cstring>

#include "platform/path_text.h"
#include "platform/scoped.h"
#include "platform/windows_folder.h"

namespace process {

using platform::Text;

const char* const kPlaceholderText = "[System]";

namespace {

constexpr std::uint32_t kInitialIdSlots = 1025;
constexpr std::uint32_t kModuleNameSize = 261;
const char kNtPrefix[] = "\\??\\";
const char kSystemRoot[] = "\\SystemRoot\\";

bool StartsWithPath(const Text& text, const char* prefix) {
  const Text start(prefix);
  return text.size() >= start.size() && platform::SamePath(text.substr(0, start.size()), start);
}

// NT 4.0 to 7 name some system images in the kernel's forms. "\??\" before a
// full path is only the object manager's prefix; "\SystemRoot\" is the
// Windows folder (never a folder of the current drive). Anything else stays
// as it came, and the caller passes over what is not a full path.
Text FromNativeForm(platform::Services& os, const Text& name) {
  if (StartsWithPath(name, kNtPrefix) && platform::IsFullPath(name.substr(4))) return name.substr(4);
  if (!StartsWithPath(name, kSystemRoot)) return name;
  const Text windows = platform::WindowsFolder(os);
  return windows.empty() ? name : windows + name.substr(sizeof kSystemRoot - 2);
}

// Protected processes and (without SeDebugPrivilege) those of other users
// refuse the full rights; from Vista on the limited query still names them.
platform::Handle OpenForQuery(platform::Services& os, std::uint32_t id) {
  const platform::Handle process = os.OpenProcess(platform::kProcessQueryAndRead, id);
  return process != platform::kNoHandle ? process : os.OpenProcess(platform::kProcessQueryLimited, id);
}

// Image names of all processes ids lists, in that order.
void AddProcessImages(platform::Services& os, const std::vector<std::uint32_t>& ids,
                      ProcessList& list) {
  for (std::uint32_t id : ids) {
    if (id == 0) continue;  // the idle process has no image
    platform::ScopedHandle process(os, OpenForQuery(os, id));
    if (!process.valid()) continue;
    const Text path = ReadImagePath(os, process.get());
    if (path.empty()) {
      list.Add(kPlaceholderText, kPlaceholderId);
    } else {
      list.Add(path, id);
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

bool ProcessList::Find(const Text& text, std::size_t& index) const {
  std::size_t low = 0;
  std::size_t high = entries_.size();
  bool found = false;
  while (low < high) {
    std::size_t middle = low + (high - low) / 2;
    int order = platform::ComparePaths(entries_[middle].text, text);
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
    if (platform::SamePath(entries_[i].text, text)) return static_cast<long>(i);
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

Text ReadImagePath(platform::Services& os, platform::Handle process) {
  char name[kModuleNameSize] = {};
  std::uint32_t size = kModuleNameSize;
  if (!os.QueryFullProcessImageName(process, name, size) || size == 0 || size >= kModuleNameSize) {
    name[0] = '\0';
    size = os.GetModuleFileNameEx(process, name, kModuleNameSize);
    if (size == 0) return Text();
  }
  return FromNativeForm(os, Text(name, strnlen(name, kModuleNameSize)));
}

namespace {

// The id is the one the list gave; the image is read again through the
// handle that terminates, so nothing can come between check and act.
bool TerminateCheckedThroughHandle(platform::Services& os, const Text& path, std::uint32_t id) {
  platform::Handle opened = os.OpenProcess(platform::kProcessTerminateAndQuery, id);
  if (opened == platform::kNoHandle) {
    opened = os.OpenProcess(platform::kProcessTerminate | platform::kProcessQueryLimited, id);
  }
  platform::ScopedHandle process(os, opened);
  if (!process.valid()) return false;
  if (!platform::SamePath(ReadImagePath(os, process.get()), path)) return false;
  return os.TerminateProcess(process.get(), 0);
}

// 95/98/ME have no access rights to cross: the id must still be listed with
// that image in a fresh snapshot.
bool TerminateCheckedInSnapshot(platform::Services& os, const Text& path, std::uint32_t id) {
  ProcessList list(ProcessList::Mode::Plain);
  ListThroughToolhelp(os, list);
  bool listed = false;
  for (std::size_t i = 0; i < list.Count() && !listed; ++i) {
    listed = list.At(i).id == id && platform::SamePath(list.At(i).text, path);
  }
  if (!listed) return false;
  platform::ScopedHandle process(os, os.OpenProcess(platform::kProcessTerminate, id));
  return process.valid() && os.TerminateProcess(process.get(), 0);
}

}  // namespace

bool TerminateByImagePath(platform::Services& os, const Text& path, std::uint32_t processId) {
  if (processId == kPlaceholderId) return false;
  return IsNt4OrLater(os) ? TerminateCheckedThroughHandle(os, path, processId)
                          : TerminateCheckedInSnapshot(os, path, processId);
}

}  // namespace process
