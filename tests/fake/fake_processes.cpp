/*
 * Plays the process side of the system for tests, over a list of process records and the fake file
 * system. Handles hold only an id and the rights asked for, so each later call looks its process
 * up again, and an ended process stops answering through handles still open. Ended processes stay
 * in the list, marked as not running, and serve as the model when a watchdog starts the program
 * again. Ending or resuming something therefore finishes with a run of the watchdogs. The last
 * part widens, narrows and capitalizes nothing but names, without touching processes.
 */
#include "fake/fake_processes.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/path_text.h"
#include "platform/system_requests.h"

namespace platform {

namespace {

constexpr std::uint32_t kProcessQuery = 0x0400;  // PROCESS_QUERY_INFORMATION

// Cuts the name to leave room for the NUL: with size 4, "abcdef" arrives as "abc". size must be at
// least 1, since size - 1 would wrap at 0.
void CopyName(const Text& name, char* out, std::size_t size) {
  std::size_t n = std::min(name.size(), size - 1);
  std::memcpy(out, name.data(), n);
  out[n] = '\0';
}

}  // namespace

// One thread left running is enough for the process to act. The test for no threads is needed
// because all_of is true of an empty range.
bool FakeProcess::HeldStill() const {
  return !threads.empty() &&
         std::all_of(threads.begin(), threads.end(), [](const Thread& thread) { return thread.suspendCount > 0; });
}

// An id added a second time takes over the index entry: FindProcess then sees the newer process,
// while walks over the list still meet both.
FakeProcess& FakeProcesses::AddProcess(std::uint32_t id, const Text& imagePath) {
  FakeProcess process;
  process.id = id;
  process.imagePath = imagePath;
  // Thread ids come from one counter for all processes, because OpenThread finds a thread by its
  // id alone.
  process.threads.push_back({nextThreadId_++, 0});
  // Taken before the push_back, so the size is the position the new process is about to get.
  processIndex_[id] = processes_.size();
  processes_.push_back(process);
  return processes_.back();
}

// Both forms are kept: the narrow path is what RunningIds compares and the file system resolves,
// the wide one is what the name queries answer with.
FakeProcess& FakeProcesses::AddProcess(std::uint32_t id, const WideText& imagePath) {
  FakeProcess& process = AddProcess(id, FakeNarrowText(imagePath));
  process.wideImagePath = imagePath;
  return process;
}

// An ended process counts as not found, so callers need no test of running themselves.
FakeProcess* FakeProcesses::FindProcess(std::uint32_t id) {
  auto it = processIndex_.find(id);
  if (it == processIndex_.end() || !processes_[it->second].running) return nullptr;
  return &processes_[it->second];
}

std::vector<std::uint32_t> FakeProcesses::RunningIds(const Text& imagePath) const {
  std::vector<std::uint32_t> ids;
  for (const FakeProcess& process : processes_) {
    if (process.running && SamePath(process.imagePath, imagePath)) ids.push_back(process.id);
  }
  return ids;
}

// Compares file ids, not paths, so a process started by another name that leads to the same file
// also counts.
bool FakeProcesses::ImageInUse(const FakeFileSystem& fs, std::uint32_t fileId) const {
  for (const FakeProcess& process : processes_) {
    // One that runs another program than the file at its path holds no name.
    if (process.image) continue;
    FakeFileSystem::Reached image;
    if (process.running && fs.Reach(process.imagePath, image) && image.id == fileId) return true;
  }
  return false;
}

bool FakeProcesses::EnumProcesses(std::uint32_t* ids, std::uint32_t bytes,
                                 std::uint32_t& bytesReturned) {
  Detail(std::to_string(bytes));
  if (!system_->psapiLoadable) return false;
  std::uint32_t count = 0;
  for (const FakeProcess& process : processes_) {
    if (!process.running) continue;
    // Only whole ids are written: with bytes 10 and three running processes the third would need
    // 12, so two are stored and bytesReturned is 8. The call still succeeds, so a full buffer is
    // the caller's one hint that there may be more.
    if ((count + 1) * 4 > bytes) break;
    ids[count++] = process.id;
  }
  bytesReturned = count * 4;
  return true;
}

Handle FakeProcesses::OpenProcess(std::uint32_t access, std::uint32_t processId) {
  const char* purpose = (access & kProcessTerminate) != 0 ? " terminate" : " query";
  Detail(std::to_string(processId) + purpose);
  FakeProcess* process = FindProcess(processId);
  if (process == nullptr || !process->openable || processId == 0) return kNoHandle;
  // True also of a request with no rights at all.
  const bool limitedOnly = (access & ~kProcessQueryLimited) == 0;
  const bool vista = system_->queryFullProcessImageNamePresent;
  if (limitedOnly && !vista) return kNoHandle;  // a right older systems do not know
  // The debug privilege opens another user's process but not a protected one. The limited right
  // alone gets past both refusals.
  if (!limitedOnly && (process->protectedProcess || (process->otherUser && !system_->debugPrivilegeEnabled))) {
    *lastError_ = kErrorAccessDenied;
    return kNoHandle;
  }
  Held held{Kind::Process};
  held.processId = processId;
  // Kept because later calls check their own right against what was asked for here: a handle
  // opened to query cannot terminate.
  held.access = access;
  return Obtain(std::move(held));
}

// Every bit of needed must have been asked for at opening. nullptr stands alike for a handle not
// held, a missing right, an ended process and an unreadable name.
FakeProcess* FakeProcesses::QueriedThrough(Handle process, std::uint32_t needed) {
  Held* opened = Lookup(process, Kind::Process);
  if (opened == nullptr || (opened->access & needed) != needed) {
    return nullptr;
  }
  FakeProcess* target = FindProcess(opened->processId);
  return target == nullptr || !target->nameReadable ? nullptr : target;
}

std::uint32_t FakeProcesses::GetModuleFileNameEx(Handle process, char16_t* buffer,
                                                std::uint32_t size) {
  FakeProcess* target = QueriedThrough(process, kProcessQueryAndRead);
  // suspended is a flag of the process, apart from its threads' suspend counts, which are not
  // looked at here. A size of 0 must leave now, before size - 1 wraps below.
  if (target == nullptr || target->suspended || size == 0) return 0;
  // moduleFileName goes first and is not consulted by QueryFullProcessImageName, so a test can
  // make the two calls disagree.
  const WideText name = !target->moduleFileName.empty() ? FakeWidenedText(target->moduleFileName)
                        : !target->wideImagePath.empty() ? target->wideImagePath
                                                         : FakeWidenedText(target->imagePath);
  // Like the real call, a name longer than the buffer arrives cut, ended
  // with a NUL, and the count is then the buffer's size.
  std::size_t n = std::min<std::size_t>(name.size(), size - 1);
  std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n), buffer);
  buffer[n] = u'\0';
  // A count equal to size means the name was cut: "abcde" returns 5 both with size 5, cut to
  // "abcd", and with size 6, whole.
  return static_cast<std::uint32_t>(name.size() < size ? n : size);
}

bool FakeProcesses::QueryFullProcessImageName(Handle process, char16_t* buffer, std::uint32_t& size) {
  if (!system_->queryFullProcessImageNamePresent) return false;
  // The full query right implies the limited one.
  Held* opened = Lookup(process, Kind::Process);
  const bool limited = opened != nullptr && (opened->access & kProcessQueryLimited) != 0;
  // A handle that is not held counts as not limited here and is then refused by QueriedThrough.
  FakeProcess* target = QueriedThrough(process, limited ? kProcessQueryLimited : kProcessQuery);
  if (target == nullptr) return false;
  const WideText name = target->wideImagePath.empty() ? FakeWidenedText(target->imagePath) : target->wideImagePath;
  // Unlike GetModuleFileNameExW it fails rather than cut a long name.
  if (name.size() >= size) {
    *lastError_ = kErrorInsufficientBuffer;
    return false;
  }
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = u'\0';
  // On entry size counts the NUL, on return it does not: a name of 4 characters needs a size of 5
  // and sets it to 4. A failure leaves size as it was.
  size = static_cast<std::uint32_t>(name.size());
  return true;
}

// The two failures return different values, so a caller has to test for both. The records are
// copied now: processes that start or end later do not change the snapshot.
Handle FakeProcesses::CreateProcessSnapshot() {
  if (!system_->toolhelpPresent) return kNoHandle;
  if (system_->snapshotFails) return kInvalidHandle;
  Held held{Kind::Snapshot};
  for (const FakeProcess& process : processes_) {
    if (!process.running) continue;
    ProcessRecord record;
    record.processId = process.id;
    CopyName(process.exeFile.empty() ? process.imagePath : process.exeFile, record.exeFile,
             sizeof record.exeFile);
    held.records.push_back(record);
  }
  return Obtain(std::move(held));
}

// Goes back to the start, so a snapshot can be walked again. A snapshot of threads is of the same
// kind but has no process records, so it yields false here.
bool FakeProcesses::Process32First(Handle snapshot, ProcessRecord& record) {
  Held* snap = Lookup(snapshot, Kind::Snapshot);
  if (snap == nullptr) return false;
  snap->next = 0;
  if (snap->records.empty()) return false;
  record = snap->records[snap->next++];
  return true;
}

bool FakeProcesses::Process32Next(Handle snapshot, ProcessRecord& record) {
  Held* snap = Lookup(snapshot, Kind::Snapshot);
  if (snap == nullptr || snap->next >= snap->records.size()) return false;
  record = snap->records[snap->next++];
  return true;
}

// A watchdog sees at once that its partner ended, or, resumed, that it is gone.
bool FakeProcesses::TerminateProcess(Handle process, std::uint32_t exitCode) {
  // The log line is written before any refusal, with id 0 when the handle is not a process's. The
  // exit code goes nowhere but into that line.
  Held* opened = Lookup(process, Kind::Process);
  std::uint32_t id = opened == nullptr ? 0 : opened->processId;
  Detail(std::to_string(id) + " " + std::to_string(exitCode));
  if (opened == nullptr || (opened->access & kProcessTerminate) == 0) return false;
  FakeProcess* target = FindProcess(id);
  if (target == nullptr || !target->terminable) return false;
  // Must come before the watchdogs run, as they restart only a program that RunningIds no longer
  // finds.
  target->running = false;
  RunWatchdogs(system_->fs);
  return true;
}

// Only the sign of by matters. Counts nest with those of SuspendThread: a thread at 1 goes to 2
// when its process is suspended and back to 1 when it is resumed, so it stays held. A count never
// drops below 0, and resuming a process that runs succeeds.
bool FakeProcesses::SuspendOrResume(Handle process, int by) {
  Held* opened = Lookup(process, Kind::Process);
  Detail(std::to_string(opened == nullptr ? 0 : opened->processId));
  if (!system_->ntFamily() || !system_->suspendProcessPresent) {
    *lastError_ = kErrorProcNotFound;
    return false;
  }
  FakeProcess* target = opened == nullptr ? nullptr : FindProcess(opened->processId);
  if (target == nullptr || (opened->access & kProcessSuspendResume) == 0) {
    *lastError_ = kErrorAccessDenied;
    return false;
  }
  for (FakeProcess::Thread& thread : target->threads) {
    if (by > 0) ++thread.suspendCount;
    if (by < 0 && thread.suspendCount > 0) --thread.suspendCount;
  }
  return true;
}

bool FakeProcesses::SuspendProcess(Handle process) {
  return SuspendOrResume(process, 1);
}

bool FakeProcesses::ResumeProcess(Handle process) {
  const bool resumed = SuspendOrResume(process, -1);
  // The watchdogs check HeldStill themselves, so a process suspended twice and resumed once still
  // restarts nothing.
  if (resumed) RunWatchdogs(system_->fs);
  return resumed;
}

Handle FakeProcesses::CreateThreadSnapshot() {
  if (!system_->toolhelpPresent) return kNoHandle;
  if (system_->snapshotFails) return kInvalidHandle;
  Held held{Kind::Snapshot};
  for (const FakeProcess& process : processes_) {
    if (!process.running) continue;
    // Threads of all running processes are listed together, so a caller after one process has to
    // pick by the process id in each record.
    for (const FakeProcess::Thread& thread : process.threads) held.threadRecords.push_back({thread.id, process.id});
  }
  return Obtain(std::move(held));
}

bool FakeProcesses::Thread32First(Handle snapshot, ThreadRecord& record) {
  Held* snap = Lookup(snapshot, Kind::Snapshot);
  if (snap == nullptr) return false;
  snap->next = 0;
  if (snap->threadRecords.empty()) return false;
  record = snap->threadRecords[snap->next++];
  return true;
}

bool FakeProcesses::Thread32Next(Handle snapshot, ThreadRecord& record) {
  Held* snap = Lookup(snapshot, Kind::Snapshot);
  if (snap == nullptr || snap->next >= snap->threadRecords.size()) return false;
  record = snap->threadRecords[snap->next++];
  return true;
}

// The thread is judged by its process's flags, and unlike OpenProcess there is no lesser right
// that passes. An id that no running process has returns kNoHandle and leaves the last error
// alone.
Handle FakeProcesses::OpenThread(std::uint32_t access, std::uint32_t threadId) {
  Detail(std::to_string(threadId));
  if (!system_->openThreadPresent) {
    *lastError_ = kErrorProcNotFound;
    return kNoHandle;
  }
  for (const FakeProcess& process : processes_) {
    if (!process.running) continue;
    for (const FakeProcess::Thread& thread : process.threads) {
      if (thread.id != threadId) continue;
      if (!process.openable || process.protectedProcess || (process.otherUser && !system_->debugPrivilegeEnabled)) {
        *lastError_ = kErrorAccessDenied;
        return kNoHandle;
      }
      Held held{Kind::ProcessThread};
      held.processId = process.id;
      held.threadId = threadId;
      held.access = access;
      return Obtain(std::move(held));
    }
  }
  return kNoHandle;
}

// Looks the thread up by id each time, so a handle whose process has ended gives nullptr.
FakeProcess::Thread* FakeProcesses::ThreadThrough(Handle thread) {
  Held* opened = Lookup(thread, Kind::ProcessThread);
  if (opened == nullptr || (opened->access & kThreadSuspendResume) == 0) return nullptr;
  FakeProcess* owner = FindProcess(opened->processId);
  if (owner == nullptr) return nullptr;
  for (FakeProcess::Thread& each : owner->threads) {
    if (each.id == opened->threadId) return &each;
  }
  return nullptr;
}

bool FakeProcesses::CountSuspension(Handle thread, int by) {
  Held* opened = Lookup(thread, Kind::ProcessThread);
  Detail(std::to_string(opened == nullptr ? 0 : opened->threadId));
  FakeProcess::Thread* target = ThreadThrough(thread);
  if (target == nullptr) {
    *lastError_ = kErrorAccessDenied;
    return false;
  }
  if (by > 0) ++target->suspendCount;
  if (by < 0 && target->suspendCount > 0) --target->suspendCount;
  return true;
}

bool FakeProcesses::SuspendThread(Handle thread) { return CountSuspension(thread, 1); }

bool FakeProcesses::ResumeThread(Handle thread) {
  const bool resumed = CountSuspension(thread, -1);
  // Resuming a single thread can be enough to set a watchdog going, since HeldStill wants all of
  // them suspended.
  if (resumed) RunWatchdogs(system_->fs);
  return resumed;
}

// Repeats until a pass starts nothing, because a restarted program may be a watchdog too. If A
// restarts B and B restarts C, with only A running, B comes back with its own restarts and then
// brings back C. It settles because a program already running is not started again.
void FakeProcesses::RunWatchdogs(const FakeFileSystem& fs) {
  for (bool started = true; started;) {
    started = false;
    for (std::size_t i = 0; i < processes_.size(); ++i) {
      // A copy, because AddProcess below appends to the list this element is in.
      const FakeProcess watchdog = processes_[i];
      if (!watchdog.running || watchdog.restarts.empty() || watchdog.HeldStill()) continue;
      FakeFileSystem::Reached image;
      // Deleting the file is what stops a watchdog for good: with nothing at the path, or a folder
      // there, no restart happens.
      if (!RunningIds(watchdog.restarts).empty() || !fs.Reach(watchdog.restarts, image) || image.folder) continue;
      // The same program again: the last process that ran it, or a plain one.
      FakeProcess again;
      for (const FakeProcess& before : processes_) {
        if (SamePath(before.imagePath, watchdog.restarts)) again = before;
      }
      const std::uint32_t id = nextRestartedId_;
      nextRestartedId_ += 4;
      FakeProcess& restarted = AddProcess(id, watchdog.restarts);
      if (!again.imagePath.empty()) {
        // The new threads are saved from the assignment below, which would bring back the old
        // thread ids and suspend counts: a program suspended and then terminated would otherwise
        // restart suspended.
        const std::vector<FakeProcess::Thread> threads = restarted.threads;
        restarted = again;
        restarted.id = id;
        restarted.running = true;
        restarted.threads = threads;
      }
      started = true;
    }
  }
}

// A process given its own image answers with that, whatever the file at its path holds; otherwise
// the file's present contents are read. bytes is untouched on failure.
bool FakeProcesses::ImageBytes(FakeFileSystem& fs, const FakeProcess& process, std::string& bytes) const {
  if (!process.memoryReadable) return false;
  if (process.image) {
    bytes = *process.image;
    return true;
  }
  // The file its path leads to, as the system started it from there:
  // through a volume mounted at a folder, a junction, a link on the way.
  FakeFileSystem::Reached reached;
  const FakeFile* file = fs.ReachFull(fs.Resolve(process.imagePath), reached) ? fs.FileAtKey(reached.key) : nullptr;
  if (file == nullptr) return false;
  bytes = file->contents;
  return true;
}

bool FakeProcesses::GetMainModuleBase(Handle process, std::uint64_t& base) {
  if (!system_->psapiLoadable) return false;
  FakeProcess* target = QueriedThrough(process, kProcessQueryAndRead);
  std::string bytes;
  // The bytes are fetched only to see that there are some: a base is reported just when
  // ReadProcessMemory would have an image to read from.
  if (target == nullptr || !ImageBytes(system_->fs, *target, bytes)) return false;
  base = kImageBase;
  return true;
}

// The readable memory is the image's bytes laid out flat from kImageBase, with nothing before or
// after. Whether the name is readable plays no part, as this does not go through QueriedThrough.
bool FakeProcesses::ReadProcessMemory(Handle process, std::uint64_t address, void* buffer, std::uint32_t size,
                                      std::uint32_t& read) {
  Detail(std::to_string(size));
  read = 0;
  constexpr std::uint32_t kVmRead = 0x0010;  // PROCESS_VM_READ
  Held* opened = Lookup(process, Kind::Process);
  if (opened == nullptr || (opened->access & kVmRead) == 0) {
    *lastError_ = kErrorAccessDenied;
    return false;
  }
  FakeProcess* target = FindProcess(opened->processId);
  std::string bytes;
  if (target == nullptr || !ImageBytes(system_->fs, *target, bytes) || address < kImageBase) return false;
  const std::uint64_t offset = address - kImageBase;
  if (offset > bytes.size()) return false;
  // A read over the end copies what there is and still fails: with 100 bytes, offset 90 and size
  // 20, read becomes 10 and the result is false. The minimum is taken in 64 bits, before
  // narrowing.
  const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() - offset, size));
  std::memcpy(buffer, bytes.data() + offset, available);
  read = static_cast<std::uint32_t>(available);
  if (available == size) return true;
  *lastError_ = 299;  // ERROR_PARTIAL_COPY
  return false;
}

// The NT family's tokens have privileges; 95/98/ME's processes have no token.
bool FakeProcesses::EnableDebugPrivilege() {
  // Judges the very request the platform code builds, so a wrong name, token right or attribute
  // shows as a failure or a privilege left off. OpenProcess and OpenThread then go by the
  // resulting flag.
  const PrivilegeRequest request = DebugPrivilegeRequest();
  if (!HasTokens(system_->version) || request.name == nullptr || Text(request.name) != "SeDebugPrivilege") {
    return false;
  }
  // AdjustTokenPrivileges needs a token opened to adjust them.
  if ((request.tokenAccess & kTokenAdjustPrivileges) == 0) {
    *lastError_ = 5;  // ERROR_ACCESS_DENIED
    return false;
  }
  if (!system_->debugPrivilegeHeld) return false;  // ERROR_NOT_ALL_ASSIGNED
  // The privilege takes the attributes asked for: without
  // SE_PRIVILEGE_ENABLED the call succeeds and leaves it disabled.
  system_->debugPrivilegeEnabled = (request.attributes & kPrivilegeEnabled) != 0;
  return true;
}

// ---- UTF-16 names: the system's case table and the code page ----------------
// The fake's code page is Latin-1 (as FakeNarrowCharacter); its case table the simple capitals of
// Latin-1, Latin Extended-A, Greek and Cyrillic, as Windows's table has them
// (sharp s and the final sigma have none of their own; y with diaeresis is
// U+0178).

namespace {

char16_t Capital(char16_t c) {
  // 0xF7 is the division sign; subtracting 0x20 would turn it into the multiplication sign.
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    // Pairs: even capital, odd small, except where the pairs shift by one.
    const bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // Two examples: 0x101 is odd and becomes 0x100, while 0x13A lies in a shifted run, is even and
    // becomes 0x139.
    const bool small = shifted ? (c % 2 == 0) : (c % 2 == 1);
    return small ? static_cast<char16_t>(c - 1) : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

}  // namespace

// Each character maps to exactly one, so the length is kept. name and upper must be different
// objects, as upper is cleared before name is read. A refusal leaves upper alone.
bool FakeProcesses::UpcaseName(const WideText& name, WideText& upper) {
  if (!system_->ntFamily() || name.size() > 0x7FFF) return false;
  upper.clear();
  for (char16_t c : name) upper += Capital(c);
  return true;
}

// Refuses a name the code page cannot hold instead of substituting characters: U+00E9 becomes the
// byte 0xE9, U+0416 fails the whole call. The result is built aside, so text changes only on
// success.
bool FakeProcesses::ToAnsiName(const WideText& wide, Text& text) {
  Text narrow;
  for (char16_t c : wide) {
    if (c >= 0x100 || c == 0) return false;
    narrow += static_cast<char>(c);
  }
  text = narrow;
  return true;
}

}  // namespace platform
