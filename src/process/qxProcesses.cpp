#include "process/qxProcesses.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/path_text.h"
#include "platform/scoped.h"
#include "platform/windows_folder.h"

namespace process {

using platform::Text;
using platform::WideText;

const char* const kPlaceholderText = "[System]";

namespace {

constexpr std::uint32_t kInitialIdSlots = 1025;
// The longest path Windows names (32,767 characters) and its NUL: a name is
// never cut, and one that fills the buffer all the same is no name.
constexpr std::uint32_t kImageNameSize = 32768;
const char16_t kNtPrefix[] = u"\\??\\";
const char16_t kSystemRoot[] = u"\\SystemRoot\\";

char16_t AsciiUpperUnit(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool StartsWithIgnoringAsciiCase(const WideText& text, const char16_t* prefix) {
  const WideText start(prefix);
  if (text.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i) {
    if (AsciiUpperUnit(text[i]) != AsciiUpperUnit(start[i])) return false;
  }
  return true;
}

// NT 4.0 to 7 name some system images in the kernel's forms. "\??\" before a
// full path is only the object manager's prefix; "\SystemRoot\" is the
// Windows folder (never a folder of the current drive). Anything else stays
// as it came, and the caller passes over what is not a full path.
WideText FromNativeForm(platform::Services& os, const WideText& name) {
  const std::size_t prefix = sizeof kNtPrefix / sizeof kNtPrefix[0] - 1;
  if (StartsWithIgnoringAsciiCase(name, kNtPrefix) && platform::IsFullPath(name.substr(prefix))) {
    return name.substr(prefix);
  }
  if (!StartsWithIgnoringAsciiCase(name, kSystemRoot)) return name;
  WideText windows;
  const Text folder = platform::WindowsFolder(os);
  if (folder.empty() || !os.ToWideName(folder, windows)) return name;
  return windows + name.substr(sizeof kSystemRoot / sizeof kSystemRoot[0] - 2);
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
  const WideText placeholder(kPlaceholderText, kPlaceholderText + std::strlen(kPlaceholderText));
  for (std::uint32_t id : ids) {
    if (id == 0) continue;  // the idle process has no image
    platform::ScopedHandle process(os, OpenForQuery(os, id));
    if (!process.valid()) continue;
    const WideText path = ReadImagePath(os, process.get());
    list.Add(path.empty() ? ProcessEntry{placeholder, Text(), placeholder, kPlaceholderId} : NtEntry(os, path, id));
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
    list.Add(AnsiEntry(Text(record.exeFile, strnlen(record.exeFile, sizeof record.exeFile)), record.processId));
  }
  return true;
}

}  // namespace

WideText FoldedPath(platform::Services& os, const WideText& path) {
  WideText upper;
  if (os.UpcaseName(path, upper) && upper.size() == path.size()) return upper;
  upper = path;
  for (char16_t& c : upper) c = AsciiUpperUnit(c);
  return upper;
}

WideText FoldedAnsiPath(const Text& path) {
  WideText key;
  for (char c : path) key += static_cast<char16_t>(static_cast<unsigned char>(platform::AsciiUpperByte(c)));
  return key;
}

ProcessEntry NtEntry(platform::Services& os, const WideText& path, std::uint32_t id) {
  return ProcessEntry{path, Text(), FoldedPath(os, path), id};
}

ProcessEntry AnsiEntry(const Text& path, std::uint32_t id) {
  return ProcessEntry{WideText(), path, FoldedAnsiPath(path), id};
}

bool ProcessList::Find(const WideText& key, std::size_t& index) const {
  std::size_t low = 0;
  std::size_t high = entries_.size();
  bool found = false;
  while (low < high) {
    std::size_t middle = low + (high - low) / 2;
    int order = entries_[middle].key.compare(key);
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

void ProcessList::Add(const ProcessEntry& entry) {
  if (mode_ == Mode::Plain) {
    entries_.push_back(entry);
    return;
  }
  std::size_t index = 0;
  if (Find(entry.key, index)) return;
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(index), entry);
}

long ProcessList::IndexOf(const WideText& key) const {
  if (mode_ == Mode::Sorted) {
    std::size_t index = 0;
    return Find(key, index) ? static_cast<long>(index) : -1;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].key == key) return static_cast<long>(i);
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

WideText ReadImagePath(platform::Services& os, platform::Handle process) {
  std::vector<char16_t> name(kImageNameSize, u'\0');
  std::uint32_t size = kImageNameSize;
  if (!os.QueryFullProcessImageName(process, name.data(), size) || size == 0 || size >= kImageNameSize) {
    name.assign(kImageNameSize, u'\0');
    size = os.GetModuleFileNameEx(process, name.data(), kImageNameSize);
    // A count of the buffer's size is a name cut short: it names another file, or none.
    if (size == 0 || size >= kImageNameSize) return WideText();
  }
  std::size_t length = 0;
  while (length < size && name[length] != u'\0') ++length;
  return FromNativeForm(os, WideText(name.data(), length));
}

std::vector<ListedImage> ListedImages(const ProcessList& plain) {
  ProcessList sorted(ProcessList::Mode::Sorted);
  for (std::size_t i = 0; i < plain.Count(); ++i) sorted.Add(plain.At(i));
  std::vector<ListedImage> images(sorted.Count());
  for (std::size_t i = 0; i < sorted.Count(); ++i) images[i].entry = sorted.At(i);
  for (std::size_t i = 0; i < plain.Count(); ++i) {
    images[static_cast<std::size_t>(sorted.IndexOf(plain.At(i).key))].ids.push_back(plain.At(i).id);
  }
  return images;
}

namespace {

bool ReadAt(platform::Services& os, platform::Handle process, std::uint64_t address, void* buffer,
            std::uint32_t size) {
  std::uint32_t read = 0;
  return os.ReadProcessMemory(process, address, buffer, size, read) && read == size;
}

std::uint32_t LittleEndian32(const unsigned char* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// SizeOfHeaders of the PE image at base; 0 when what lies there is no PE
// header this program can read.
std::uint32_t HeadersSize(platform::Services& os, platform::Handle process, std::uint64_t base) {
  unsigned char dos[64] = {};
  if (!ReadAt(os, process, base, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return 0;
  const std::uint32_t peOffset = LittleEndian32(dos + 0x3C);
  if (peOffset < sizeof dos || peOffset > kLongestHeaders) return 0;
  // "PE\0\0", the file header (20 bytes), then the optional header, whose
  // SizeOfHeaders lies at 60 in both PE32 and PE32+.
  unsigned char nt[4 + 20 + 64] = {};
  if (!ReadAt(os, process, base + peOffset, nt, sizeof nt)) return 0;
  if (nt[0] != 'P' || nt[1] != 'E' || nt[2] != 0 || nt[3] != 0) return 0;
  const std::uint32_t size = LittleEndian32(nt + 24 + 60);
  return size > peOffset && size <= kLongestHeaders ? size : 0;
}

}  // namespace

RunningImage CompareRunningImage(platform::Services& os, platform::Handle process, const std::string& fileHead) {
  std::uint64_t base = 0;
  if (!os.GetMainModuleBase(process, base)) return RunningImage::Unreadable;
  std::uint32_t size = HeadersSize(os, process, base);
  if (size == 0) {
    // What is no PE header (only a test's stand-in maps such a thing) is
    // compared by the file's first bytes, up to a page: a program that
    // ends before them is another.
    size = static_cast<std::uint32_t>(std::min<std::size_t>(fileHead.size(), 4096));
    if (size == 0) return RunningImage::Different;
    std::string mapped(size, '\0');
    std::uint32_t read = 0;
    if (!os.ReadProcessMemory(process, base, &mapped[0], size, read) && read == 0) return RunningImage::Unreadable;
    return read == size && mapped == fileHead.substr(0, size) ? RunningImage::Same : RunningImage::Different;
  }
  if (fileHead.size() < size) return RunningImage::Different;
  std::string mapped(size, '\0');
  if (!ReadAt(os, process, base, &mapped[0], size)) return RunningImage::Unreadable;
  return mapped.compare(0, size, fileHead, 0, size) == 0 ? RunningImage::Same : RunningImage::Different;
}

namespace {

// Through one handle: the right to end the process, to hold it still and
// to read its image name. Where the full query is refused (another user's
// process without SeDebugPrivilege, a protected one) the limited one (Vista
// and later); where holding it still is refused, it is still ended.
constexpr std::uint32_t kHoldAccesses[] = {
    platform::kProcessTerminateAndQuery | platform::kProcessSuspendResume,
    platform::kProcessTerminate | platform::kProcessQueryLimited | platform::kProcessSuspendResume,
    platform::kProcessTerminateAndQuery,
    platform::kProcessTerminate | platform::kProcessQueryLimited,
};

// A process's threads are suspended pass after pass, for those it started
// meanwhile; a process that keeps starting threads is ended regardless.
constexpr int kThreadPasses = 4;

// The id is the one the list gave; the image is read again through the
// handle that holds and terminates (its path, and with checkedHead the
// program it runs compared with that file's first bytes), so nothing can
// come between check and act.
platform::Handle OpenCheckedThroughHandle(platform::Services& os, const ProcessEntry& listed, std::uint32_t id,
                                          const std::string* checkedHead) {
  platform::Handle opened = platform::kNoHandle;
  for (std::uint32_t access : kHoldAccesses) {
    opened = os.OpenProcess(access, id);
    if (opened != platform::kNoHandle) break;
  }
  platform::ScopedHandle process(os, opened);
  if (!process.valid()) return platform::kNoHandle;
  const WideText image = ReadImagePath(os, process.get());
  if (image.empty() || FoldedPath(os, image) != listed.key) return platform::kNoHandle;
  if (checkedHead != nullptr && CompareRunningImage(os, process.get(), *checkedHead) != RunningImage::Same) {
    return platform::kNoHandle;
  }
  return process.Release();
}

// 95/98/ME have no access rights to cross: the id must still be listed with
// that image in a fresh snapshot.
platform::Handle OpenCheckedInSnapshot(platform::Services& os, const ProcessEntry& listed, std::uint32_t id) {
  ProcessList list(ProcessList::Mode::Plain);
  ListThroughToolhelp(os, list);
  bool still = false;
  for (std::size_t i = 0; i < list.Count() && !still; ++i) {
    still = list.At(i).id == id && list.At(i).key == listed.key;
  }
  if (!still) return platform::kNoHandle;
  return os.OpenProcess(platform::kProcessTerminate, id);
}

// The ids of the threads a fresh snapshot lists for that process.
std::vector<std::uint32_t> ListedThreads(platform::Services& os, std::uint32_t processId) {
  std::vector<std::uint32_t> ids;
  platform::ScopedHandle snapshot(os, os.CreateThreadSnapshot());
  if (!snapshot.valid()) return ids;
  platform::ThreadRecord record;
  for (bool more = os.Thread32First(snapshot.get(), record); more; more = os.Thread32Next(snapshot.get(), record)) {
    if (record.ownerProcessId == processId) ids.push_back(record.threadId);
  }
  return ids;
}

bool Contains(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
  for (std::uint32_t each : ids) {
    if (each == id) return true;
  }
  return false;
}

}  // namespace

ProcessStop::~ProcessStop() {
  for (auto held = held_.rbegin(); held != held_.rend(); ++held) Release(*held);
}

bool ProcessStop::Hold(const ProcessEntry& listed, std::uint32_t processId, const std::string* checkedHead) {
  if (processId == kPlaceholderId) return false;
  held_.emplace_back();
  Held& held = held_.back();
  held.id = processId;
  held.process = IsNt4OrLater(os_) ? OpenCheckedThroughHandle(os_, listed, processId, checkedHead)
                                   : OpenCheckedInSnapshot(os_, listed, processId);
  if (held.process == platform::kNoHandle) {
    held_.pop_back();
    return false;
  }
  Suspend(held);
  return true;
}

void ProcessStop::Suspend(Held& held) {
  if (IsNt4OrLater(os_) && !processSuspensionMissing_) {
    if (os_.SuspendProcess(held.process)) {
      held.suspension = Suspension::Process;
      return;
    }
    // Only where the call is missing (2000, NT 4.0) are the threads tried:
    // a refusal is Windows' answer for this process.
    if (os_.GetLastError() != platform::kErrorProcNotFound) return;
    processSuspensionMissing_ = true;
  }
  for (int pass = 0; pass < kThreadPasses && SuspendNewThreads(held); ++pass) {
    held.suspension = Suspension::Threads;
  }
}

// A thread id from a snapshot may since name a thread of another process.
// The handles are opened first, which keeps their threads' ids from being
// given again; a second snapshot then shows which of them are this
// process's, and only those are suspended.
bool ProcessStop::SuspendNewThreads(Held& held) {
  if (threadOpeningMissing_) return false;
  const std::size_t before = held.threads.size();
  for (std::uint32_t id : ListedThreads(os_, held.id)) {
    bool opened = false;
    for (const Held::Thread& thread : held.threads) opened = opened || thread.id == id;
    if (opened) continue;
    held.threads.reserve(held.threads.size() + 1);
    const platform::Handle thread = os_.OpenThread(platform::kThreadSuspendResume, id);
    if (thread == platform::kNoHandle) {
      if (os_.GetLastError() != platform::kErrorProcNotFound) continue;
      threadOpeningMissing_ = true;  // 95, 98: no thread can be opened
      break;
    }
    held.threads.push_back({id, thread, false});
  }
  if (held.threads.size() == before) return false;
  const std::vector<std::uint32_t> still = ListedThreads(os_, held.id);
  bool suspended = false;
  for (std::size_t i = before; i < held.threads.size(); ++i) {
    Held::Thread& thread = held.threads[i];
    if (!Contains(still, thread.id)) continue;
    thread.suspended = os_.SuspendThread(thread.handle);
    suspended = suspended || thread.suspended;
  }
  return suspended;
}

void ProcessStop::TerminateAll() {
  for (Held& held : held_) {
    if (!held.terminated) held.terminated = os_.TerminateProcess(held.process, 0);
  }
}

bool ProcessStop::Terminated(std::uint32_t processId) const {
  for (const Held& held : held_) {
    if (held.id == processId) return held.terminated;
  }
  return false;
}

Suspension ProcessStop::HeldBy(std::uint32_t processId) const {
  for (const Held& held : held_) {
    if (held.id == processId) return held.suspension;
  }
  return Suspension::None;
}

// What was held and not ended runs on as it was found; the last handle
// obtained is released first.
void ProcessStop::Release(Held& held) {
  if (held.process == platform::kNoHandle) return;  // its opening never returned
  if (!held.terminated && held.suspension == Suspension::Process) os_.ResumeProcess(held.process);
  for (auto thread = held.threads.rbegin(); thread != held.threads.rend(); ++thread) {
    if (!held.terminated && thread->suspended) os_.ResumeThread(thread->handle);
    os_.CloseHandle(thread->handle);
  }
  os_.CloseHandle(held.process);
}

}  // namespace process
