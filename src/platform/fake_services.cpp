/*
 * Answers Windows calls from state held in memory: a file system, a registry, processes, threads,
 * windows and output. A call takes the lock, passes through Enter, which logs it and may make it
 * fail or throw, and then reads or changes that state. What has to be closed later is stored by
 * Obtain under a new handle, found again by Lookup and given up through Release, which also notes
 * releases out of order. Waiting for a thread is done with the lock let go, since that thread may
 * need it for its own calls.
 */
#include "platform/fake_services.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <cstring>
#include <new>
#include <type_traits>

namespace platform {

namespace {

// SWEEP_FAKE_CALLS applies the macro it is given to each call's name, so one list yields both this
// table and the member checks below.
#define SWEEP_CALL_NAME(name) #name,
// CallName indexes this table by the enumerator's value, so the list has to keep the order of
// Call; the assertion on the count would not notice two names swapped.
const char* const kCallNames[] = {SWEEP_FAKE_CALLS(SWEEP_CALL_NAME)};
#undef SWEEP_CALL_NAME
static_assert(sizeof kCallNames / sizeof kCallNames[0] == kCallKinds, "one name per call");

// Each call is named after the Services member it stands for.
#define SWEEP_CALL_IS_MEMBER(name) \
  static_assert(std::is_member_function_pointer_v<decltype(&Services::name)>, #name);
// Taking the address also requires that no listed member is overloaded: decltype could not choose
// between two functions of one name and the build would stop.
SWEEP_FAKE_CALLS(SWEEP_CALL_IS_MEMBER)
#undef SWEEP_CALL_IS_MEMBER

constexpr long kRegistryNotFound = 2;  // ERROR_FILE_NOT_FOUND
constexpr std::uint32_t kAttributeArchive = 0x20;   // FILE_ATTRIBUTE_ARCHIVE
constexpr std::uint32_t kDeleteAccess = 0x00010000;  // DELETE
constexpr std::uint32_t kProcessQuery = 0x0400;      // PROCESS_QUERY_INFORMATION

// Registry paths compare ignoring case and a trailing backslash.
Text KeyName(const Text& subkey) {
  // Has to give the same result as RegistryKeyName in the Event Log's source, because both name
  // keys of the one registry_ map.
  Text key = AsciiUpper(subkey);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

// Cuts a name that does not fit and ends it with a NUL: with a size of 5, "abcdefg" arrives as
// "abcd". The size must be at least 1, or size - 1 wraps around.
void CopyName(const Text& name, char* out, std::size_t size) {
  std::size_t n = std::min(name.size(), size - 1);
  std::memcpy(out, name.data(), n);
  out[n] = '\0';
}

}  // namespace

const char* CallName(Call call) { return kCallNames[static_cast<int>(call)]; }

// A real thread; joined once, by whoever waits for it or closes it first.
class FakeServices::FakeThread {
 public:
  FakeThread(ThreadStart start, void* argument)
      : thread_([this, start, argument] {
          start(argument);
          // Set once start has returned. WaitForSingleObject polls it, since std::thread has no
          // join with a time limit.
          ended_ = true;
        }) {}
  ~FakeThread() { Join(); }
  void Join() {
    // Two callers may arrive together: the second waits here until the first has joined, then
    // finds the thread no longer joinable and returns.
    std::lock_guard<std::mutex> once(joining_);
    if (thread_.joinable()) thread_.join();
  }
  bool ended() const { return ended_; }

 private:
  std::atomic<bool> ended_{false};
  std::mutex joining_;
  std::thread thread_;  // last, so that it starts once the rest exists
};

FakeServices::FakeServices() = default;
FakeServices::~FakeServices() {
  // Threads never closed still end before the fake goes.
  std::vector<std::shared_ptr<FakeThread>> threads;
  {
    // The lock covers only the copying of the pointers; each copy keeps its thread object alive
    // for the joins below.
    auto hold = Lock();
    for (auto& held : live_) {
      if (held.second.thread != nullptr) threads.push_back(held.second.thread);
    }
  }
  // Done without the lock: a thread still running may be waiting for it inside a call, and a join
  // under the lock would then never end.
  for (auto& thread : threads) thread->Join();
}

void FakeServices::InstallTypicalSystem() {
  SetEnv("WINDIR", "C:\\WINDOWS");
  SetEnv("ProgramFiles", "C:\\Program Files");
  SetRegistryString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                    "C:\\Program Files");
}

void FakeServices::SetEnv(const Text& name, const Text& value) { env_[AsciiUpper(name)] = value; }
void FakeServices::RemoveEnv(const Text& name) { env_.erase(AsciiUpper(name)); }

void FakeServices::SetRegistryString(const Text& subkey, const Text& name, const Text& value) {
  // String data in the registry counts its ending NUL, so "C:\Program Files" is stored as 17 bytes
  // and RegQueryValue reports 17.
  SetRegistryBytes(subkey, name, value + '\0');
}

void FakeServices::SetRegistryBytes(const Text& subkey, const Text& name,
                                    const std::string& bytes) {
  registry_[KeyName(subkey)][AsciiUpper(name)] = bytes;
}

void FakeServices::RemoveRegistryValue(const Text& subkey, const Text& name) {
  // Takes the value only. The key stays, so RegOpenKey finds it even after its last value has
  // gone.
  registry_[KeyName(subkey)].erase(AsciiUpper(name));
}

void FakeServices::AddFolder(const Text& path) { fs.AddFolder(path); }

FakeProcess& FakeServices::AddProcess(std::uint32_t id, const Text& imagePath) {
  FakeProcess process;
  process.id = id;
  process.imagePath = imagePath;
  // The size before the push is the index the new process will have. Adding an id again points the
  // id at the newer process; the older one stays in the deque and is still listed while it runs.
  processIndex_[id] = processes_.size();
  processes_.push_back(process);
  return processes_.back();
}

void FakeServices::SetArguments(const Text& arguments) {
  commandLine = "\"C:\\Tools\\smartkiller-sweep.exe\" " + arguments;
}

FakeProcess* FakeServices::FindProcess(std::uint32_t id) {
  auto it = processIndex_.find(id);
  // A process that has stopped counts as missing, so OpenProcess, TerminateProcess and the name
  // queries all see it as gone, even through a handle opened while it ran.
  if (it == processIndex_.end() || !processes_[it->second].running) return nullptr;
  return &processes_[it->second];
}

void FakeServices::RunPendingActions(Call call) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->first != call) continue;
    // Moved out and its entry erased before it runs, so the action may itself add to pending_
    // without upsetting this loop.
    std::function<void()> action = std::move(it->second);
    pending_.erase(it);
    action();
    // One action per call: two queued for the same kind of call run at the first and the second
    // such call.
    return;
  }
}

// Every call passes here before it does its work. The pending action comes first, so the call
// already sees what the action changed. True only asks for a failure: calls that obtain something
// return at once, while those that close go on to release and report the failure at the end.
bool FakeServices::Enter(Call call, const std::string& argument) {
  RunPendingActions(call);
  ++calls_;
  // Logged before the throw and the failure are decided, so a call that goes wrong still appears
  // in the log.
  log.push_back(std::string(CallName(call)) + (argument.empty() ? "" : " " + argument));
  // Compared after the count went up, so throwNth_ names the current call. A throw leaves
  // lastError_ and failuresInjected_ as they were.
  if (calls_ == throwNth_) throw std::bad_alloc();
  // failNth_ strikes a single call by its number, failKinds_ every call of the kinds in it.
  bool fail = calls_ == failNth_ || failKinds_.count(call) != 0;
  if (fail) {
    ++failuresInjected_;
    lastError_ = kErrorInjected;
  }
  return fail;
}

Handle FakeServices::Obtain(Held held) {
  Handle handle = nextHandle_;
  // Moving on each time means a released value is not handed out again here, so a use after
  // release is found as not held instead of reaching a newer object.
  nextHandle_ += 4;
  // Release compares this thread with the one releasing, to judge the order of releases thread by
  // thread.
  held.owner = std::this_thread::get_id();
  live_.emplace(handle, std::move(held));
  order_.push_back(handle);
  ++obtained_;
  return handle;
}

FakeServices::Held* FakeServices::Lookup(Handle handle, Kind kind) {
  auto it = live_.find(handle);
  // A handle of another kind counts as not held, so a key given to a file call yields null. The
  // pointer leads into live_ and is good only until Release erases the entry.
  return it == live_.end() || it->second.kind != kind ? nullptr : &it->second;
}

std::vector<std::string> FakeServices::handleErrors() const {
  std::vector<std::string> errors = handleErrors_;
  // What is left in outOfOrder_ concerns handles still held: if they are never released, an
  // earlier one was indeed released too soon, so those complaints are reported as well.
  for (const auto& pending : outOfOrder_) errors.push_back(pending.second);
  return errors;
}

bool FakeServices::Release(Handle handle, Kind kind, const char* what) {
  if (Lookup(handle, kind) == nullptr) {
    handleErrors_.push_back(std::string(what) + " of a handle not held");
    return false;
  }
  // Each thread releases what it obtained in reverse order; threads
  // interleave. A handle another thread releases changed hands (a queued
  // item's open file) and has left its owner's order: so a release while
  // a later handle of the same owner is still held is out of order only
  // if that one is released by its owner, or never.
  const std::thread::id owner = live_.at(handle).owner;
  const bool byItsOwner = std::this_thread::get_id() == owner;
  // Say one thread obtained 4, 8 and 12 and releases 4 first: the walk back from the newest notes
  // a complaint against 12 and against 8. It stops at the handle itself, which is in order_ for as
  // long as it is in live_, since Obtain adds to both and this method takes from both.
  for (auto later = order_.rbegin(); byItsOwner && *later != handle; ++later) {
    if (live_.at(*later).owner == owner) outOfOrder_.emplace(*later, std::string(what) + " out of reverse order");
  }
  // The complaints noted against this handle by earlier releases are settled now: they become
  // errors when its owner releases it, and are dropped when another thread does or when
  // handlesMayBeQueued is set.
  const auto blamed = outOfOrder_.equal_range(handle);
  if (byItsOwner && !handlesMayBeQueued) {
    for (auto it = blamed.first; it != blamed.second; ++it) handleErrors_.push_back(it->second);
  }
  outOfOrder_.erase(blamed.first, blamed.second);
  order_.erase(std::find(order_.begin(), order_.end(), handle));
  auto held = live_.find(handle);
  // Copied out because the entry is erased before the pending deletion below is looked at.
  const std::uint32_t fileId = held->second.fileId;
  const bool ofAFile = kind == Kind::File || kind == Kind::Mapping || kind == Kind::View;
  // The mark moves from the handle to the file here, so the deletion outlives this handle and
  // waits for the others on the same file.
  if (held->second.deleteOnClose) deletePending_[fileId] = held->second.name;
  live_.erase(held);
  // A delete disposition takes the file when the last handle to it is
  // closed; another program's handle with DELETE access keeps it pending.
  if (ofAFile && deletePending_.count(fileId) != 0 && !HeldHere(fileId, [](const Held&) { return true; })) {
    // The name the disposition was set through goes; the file lives on
    // under its other names (hard links).
    const Text name = deletePending_.at(fileId);
    deletePending_.erase(fileId);
    FakeFile* target = FileById(fileId);
    // Looked up again by name, because since the file was opened that name may have been erased or
    // may lead to a different file, which must not be deleted in its place.
    const FakeFile* named = fs.FileAtKey(name);
    if (target != nullptr && target->heldWithDeleteAccess) {
      // The name stays while the other program holds the file, but opening it fails from now on
      // and GetFileAttributes reports access denied.
      target->deletePending = true;
    } else if (target != nullptr && named != nullptr && named->id == fileId) {
      // Reached only when the name still leads to the file with this id.
      fs.EraseFileAt(name);
    }
  }
  return true;
}

bool FakeServices::HeldHere(std::uint32_t fileId, bool (*which)(const Held&)) const {
  for (const auto& held : live_) {
    // Keys, processes and snapshots do not stand for a file, so their fileId must not be compared.
    // Release asks after erasing its own entry, so only the remaining handles count.
    if (held.second.kind != Kind::Key && held.second.kind != Kind::Process &&
        held.second.kind != Kind::Snapshot && held.second.fileId == fileId && which(held.second)) {
      return true;
    }
  }
  return false;
}

bool FakeServices::ImageInUse(std::uint32_t fileId) const {
  for (const FakeProcess& process : processes_) {
    FakeFileSystem::Reached image;
    // Compared by the file's id rather than by path, so a process started through one hard link
    // keeps the file in use under its other names too.
    if (process.running && fs.Reach(process.imagePath, image) && image.id == fileId) return true;
  }
  return false;
}

FakeFile* FakeServices::Reach(const Text& name, FakeFileSystem::Reached& reached) {
  // A folder gives null as well, so the file calls built on this treat a folder's path as no file.
  if (!fs.Reach(name, reached) || reached.folder) return nullptr;
  return fs.FileAtKey(reached.key);
}

Handle FakeServices::OpenFileForReading(const Text& name) {
  auto hold = Lock();
  if (Enter(Call::OpenFileForReading, name)) return kInvalidHandle;
  FakeFileSystem::Reached reached;
  FakeFile* file = Reach(name, reached);
  if (file == nullptr || file->lockedByOther || file->deletePending) return kInvalidHandle;
  // Only the NT family can share delete access with the holder.
  if (file->heldWithDeleteAccess && version.platformId != kPlatformWin32Nt) return kInvalidHandle;
  Held held{Kind::File};
  // The handle keeps the id, not a pointer; GetFileSize, ReadFile and the others look the file up
  // again at each call.
  held.fileId = reached.id;
  held.volumeSerial = reached.serial;
  held.name = reached.key;
  return Obtain(std::move(held));
}

bool FakeServices::GetFileIdentity(Handle file, FileIdentity& identity) {
  auto hold = Lock();
  if (Enter(Call::GetFileIdentity, "")) return false;
  Held* opened = Lookup(file, Kind::File);
  if (opened == nullptr) return false;
  identity.known = true;
  identity.volumeSerial = opened->volumeSerial;
  // The fake's ids are 32 bits wide, so the low half holds the whole id. It tells files apart
  // together with the volume's serial number.
  identity.indexHigh = 0;
  identity.indexLow = opened->fileId;
  return true;
}

bool FakeServices::GetFileSize(Handle file, std::uint32_t& size) {
  auto hold = Lock();
  if (Enter(Call::GetFileSize, "")) return false;
  Held* opened = Lookup(file, Kind::File);
  FakeFile* target = opened == nullptr ? nullptr : FileById(opened->fileId);
  if (target == nullptr) return false;
  // Only the low 32 bits of the size fit here; GetFullFileSize gives all 64.
  size = static_cast<std::uint32_t>(target->contents.size());
  return true;
}

bool FakeServices::ReadMappedBytes(const unsigned char* view, std::uint32_t size,
                                   const std::function<void()>& read) {
  auto hold = Lock();
  if (Enter(Call::ReadMappedBytes, std::to_string(size))) return false;
  // Views are found by their first byte, so the pointer has to be the one MapViewOfFile returned;
  // one into the middle of a view counts as not held.
  auto it = views_.find(view);
  const Held* held = it == views_.end() ? nullptr : Lookup(it->second, Kind::View);
  if (held == nullptr || size > held->bytes->size()) {
    handleErrors_.push_back("ReadMappedBytes of bytes outside a view held");
    return false;
  }
  // Taken before the lock is let go: another thread may unmap the view during the read, and held
  // would then point at an erased entry.
  const std::uint32_t fileId = held->fileId;
  // The fault strikes after the bytes were fed, so a caller that keeps
  // what it was fed is caught.
  hold.unlock();  // other threads' calls go on while this one reads
  read();
  hold.lock();
  const FakeFile* file = FileById(fileId);
  // Without a fault set on the file the read succeeds, and so it does when the file itself can no
  // longer be found, as the view has its own copy of the bytes.
  return file == nullptr || !file->readFault;
}

bool FakeServices::UnmapView(const unsigned char* view) {
  auto hold = Lock();
  bool fail = Enter(Call::UnmapView, "");
  auto it = views_.find(view);
  if (it == views_.end()) {
    handleErrors_.push_back("UnmapView of a view not held");
    return false;
  }
  Handle handle = it->second;
  views_.erase(it);
  // Release stands first in the condition so that it runs in any case: an injected failure changes
  // the result but does not leave the view held.
  return Release(handle, Kind::View, "UnmapView") && !fail;
}

bool FakeServices::CloseHandle(Handle handle) {
  auto hold = Lock();
  bool fail = Enter(Call::CloseHandle, "");
  auto it = live_.find(handle);
  // An unknown handle is passed on as a file, so that Release finds nothing and records the error.
  Kind kind = it == live_.end() ? Kind::File : it->second.kind;
  // These kinds have closing calls of their own: UnmapView, RegCloseKey and FindClose. The handle
  // stays held after this error.
  if (kind == Kind::View || kind == Kind::Key || kind == Kind::Find) {
    handleErrors_.push_back("CloseHandle of a view, key or find handle");
    return false;
  }
  // This copy keeps the thread object alive past Release. Otherwise erasing the entry could
  // destroy it, and its destructor would join under a lock the thread may be waiting for.
  std::shared_ptr<FakeThread> thread = kind == Kind::Thread ? it->second.thread : nullptr;
  // Even a failed close gives the handle up: it was released once.
  bool released = Release(handle, kind, "CloseHandle");
  hold.unlock();
  if (thread != nullptr) thread->Join();  // a closed thread must not outlive the fake
  return released && !fail;
}

bool FakeServices::DeleteFile(const Text& path) {
  auto hold = Lock();
  if (Enter(Call::DeleteFile, path)) return false;
  FakeFileSystem::Reached reached;
  FakeFile* file = Reach(path, reached);
  if (file == nullptr || file->readOnly || file->lockedByOther ||
      file->heldWithoutDeleteSharing || ImageInUse(reached.id)) {
    return false;
  }
  // Unlike the two disposition calls, which work through an open handle, deleting by path is
  // refused while any handle, mapping or view of the file is held here.
  for (const auto& held : live_) {
    if (held.second.kind != Kind::Key && held.second.fileId == file->id) {
      return false;  // still open or mapped here
    }
  }
  // Removes the one name that was reached, not the file's other hard links.
  fs.EraseFileAt(reached.key);
  return true;
}

Handle FakeServices::OpenFileForDeletion(const Text& path) {
  auto hold = Lock();
  if (Enter(Call::OpenFileForDeletion, path)) return kInvalidHandle;
  if (version.platformId != kPlatformWin32Nt) return kInvalidHandle;  // no DELETE access on 9x
  FakeFileSystem::Reached reached;
  FakeFile* file = Reach(path, reached);
  if (file == nullptr || file->lockedByOther || file->heldWithoutDeleteSharing ||
      file->deletePending) {
    return kInvalidHandle;
  }
  Held held{Kind::File};
  held.fileId = reached.id;
  held.volumeSerial = reached.serial;
  // Marks the handle as the deletion's: DeletableThrough and SetFileAttributesThroughHandle demand
  // exactly this value, and ReadFile refuses it.
  held.access = kDeleteAccess;
  // Kept because a file may have several names, and the deletion is to take the one it was opened
  // by.
  held.name = reached.key;
  return Obtain(std::move(held));
}

// The checks shared by both dispositions, made when the disposition is set rather than when the
// file is opened. A read-only file can thus be opened for deletion, have the flag cleared through
// SetFileAttributesThroughHandle, and then pass here. On success key receives the name to remove.
FakeFile* FakeServices::DeletableThrough(Handle file, Text& key) {
  Held* opened = Lookup(file, Kind::File);
  FakeFile* target = opened == nullptr ? nullptr : FileById(opened->fileId);
  if (target == nullptr || opened->access != kDeleteAccess || target->readOnly || ImageInUse(opened->fileId)) {
    return nullptr;
  }
  // The name it was opened by, while it still names this file.
  const FakeFile* named = fs.FileAtKey(opened->name);
  if (named == nullptr || named->id != opened->fileId) return nullptr;
  key = opened->name;
  return target;
}

bool FakeServices::SetDeleteDisposition(Handle file) {
  auto hold = Lock();
  if (Enter(Call::SetDeleteDisposition, "")) return false;
  Text key;
  if (DeletableThrough(file, key) == nullptr) return false;
  // Only a mark: the name goes in Release, when the last handle, mapping or view of the file is
  // given up. The lookup cannot fail, since DeletableThrough has just found the handle under the
  // same lock.
  Lookup(file, Kind::File)->deleteOnClose = true;
  return true;
}

bool FakeServices::SetPosixDeleteDisposition(Handle file) {
  auto hold = Lock();
  if (Enter(Call::SetPosixDeleteDisposition, "")) return false;
  Text key;
  // The handle is not marked deleteOnClose on this path, so closing it later starts no second
  // deletion.
  if (!posixDeleteSupported || DeletableThrough(file, key) == nullptr) return false;
  fs.EraseFileAt(key);  // the name goes at once; open handles keep what they reach
  return true;
}

std::uint32_t FakeServices::GetFileAttributes(const Text& path, std::uint32_t& lastError) {
  auto hold = Lock();
  if (Enter(Call::GetFileAttributes, path)) {
    // The reason goes out through the parameter, so the caller learns it without a GetLastError
    // call, which would be logged and could itself be made to fail.
    lastError = kErrorAccessDenied;
    return kInvalidFileAttributes;
  }
  FakeFileSystem::Reached reached;
  const FakeFile* file = Reach(path, reached);
  if (file == nullptr) {
    lastError = kErrorFileNotFound;
    return kInvalidFileAttributes;
  }
  if (file->deletePending) {
    lastError = kErrorAccessDenied;  // STATUS_DELETE_PENDING, as Win32 reports it
    return kInvalidFileAttributes;
  }
  // The archive bit keeps the result from being 0 for a plain file: 0x20, or 0x21 when it is
  // read-only.
  return kAttributeArchive | (file->attributes & (kAttributeHidden | kAttributeSystem)) |
         (file->readOnly ? kAttributeReadOnly : 0);
}

std::uint32_t FakeServices::ExpandEnvironmentStrings(const Text& source, char* buffer,
                                                     std::uint32_t size) {
  auto hold = Lock();
  if (Enter(Call::ExpandEnvironmentStrings, source)) return 0;
  Text out;
  std::size_t i = 0;
  while (i < source.size()) {
    // Both an ordinary character and a '%' with no partner give npos and are copied as they are.
    std::size_t close = source[i] == '%' ? source.find('%', i + 1) : Text::npos;
    if (close == Text::npos) {
      out += source[i++];
      continue;
    }
    // For "%WINDIR%\x", i is 0 and close is 7: the name between them is looked up in upper case,
    // its value is appended, and the scan goes on at 8, the backslash.
    auto var = env_.find(AsciiUpper(source.substr(i + 1, close - i - 1)));
    if (close > i + 1 && var != env_.end()) {
      out += var->second;
      i = close + 1;
    } else {
      // Left as written; its closing '%' may open the next reference.
      out += source.substr(i, close - i);
      // Stays on the closing '%' instead of passing it. In "50%%WINDIR%" the empty pair at 2 and 3
      // yields one '%', and the one at 3 then opens %WINDIR%, giving "50%C:\WINDOWS".
      i = close;
    }
  }
  auto needed = static_cast<std::uint32_t>(out.size() + 1);
  // The count includes the NUL. A buffer that is too small is left untouched, and the caller
  // learns the size to come back with.
  if (needed <= size) std::memcpy(buffer, out.c_str(), needed);
  return needed;
}

long FakeServices::RegOpenKey(RootKey, const Text& subkey, Handle& key) {
  auto hold = Lock();
  if (Enter(Call::RegOpenKey, subkey)) return kRegistryNotFound;
  Text name = KeyName(subkey);
  if (registry_.count(name) == 0) return kRegistryNotFound;
  Held held{Kind::Key};
  // The name in the registry's own form, so that RegQueryValue can use it as a key without
  // converting it again.
  held.file = name;
  key = Obtain(std::move(held));
  return kErrorSuccess;
}

long FakeServices::RegQueryValue(Handle key, const Text& name, unsigned char* buffer,
                                 std::uint32_t& size) {
  auto hold = Lock();
  if (Enter(Call::RegQueryValue, name)) return kRegistryNotFound;
  Held* opened = Lookup(key, Kind::Key);
  if (opened == nullptr) return 6;  // ERROR_INVALID_HANDLE
  // Cannot miss: the handle was opened on an existing key, and values are removed from keys here
  // but keys are not removed.
  const auto& values = registry_.at(opened->file);
  auto value = values.find(AsciiUpper(name));
  if (value == values.end()) return kRegistryNotFound;
  const std::string& data = value->second;
  // With 17 bytes stored and room for 16, size becomes 17, the buffer is left alone and
  // kErrorMoreData is returned, so the caller can try again with enough room.
  if (data.size() > size) {
    size = static_cast<std::uint32_t>(data.size());
    return kErrorMoreData;
  }
  std::memcpy(buffer, data.data(), data.size());
  size = static_cast<std::uint32_t>(data.size());
  return kErrorSuccess;
}

long FakeServices::RegCloseKey(Handle key) {
  auto hold = Lock();
  bool fail = Enter(Call::RegCloseKey, "");
  // The condition is the whole "released and not failed" part. Release comes first in it, so an
  // injected failure still gives the key up.
  return Release(key, Kind::Key, "RegCloseKey") && !fail ? kErrorSuccess : 6;
}

bool FakeServices::EnumProcesses(std::uint32_t* ids, std::uint32_t bytes,
                                 std::uint32_t& bytesReturned) {
  auto hold = Lock();
  if (Enter(Call::EnumProcesses, std::to_string(bytes))) return false;
  if (!psapiLoadable) return false;
  std::uint32_t count = 0;
  for (const FakeProcess& process : processes_) {
    if (!process.running) continue;
    // Each id takes 4 bytes and only whole ones are written: with 10 bytes the third would need
    // 12, so two are given and bytesReturned is 8. A list cut short still succeeds, so a full
    // buffer is the only hint that ids may be missing.
    if ((count + 1) * 4 > bytes) break;
    ids[count++] = process.id;
  }
  bytesReturned = count * 4;
  return true;
}

Handle FakeServices::OpenProcess(std::uint32_t access, std::uint32_t processId) {
  auto hold = Lock();
  const char* purpose = (access & kProcessTerminate) != 0 ? " terminate" : " query";
  if (Enter(Call::OpenProcess, std::to_string(processId) + purpose)) return kNoHandle;
  FakeProcess* process = FindProcess(processId);
  if (process == nullptr || !process->openable || processId == 0) return kNoHandle;
  // True when no bit but the limited query is asked for. One more right, such as terminate, makes
  // the request a full one.
  const bool limitedOnly = (access & ~kProcessQueryLimited) == 0;
  const bool vista = queryFullProcessImageNamePresent;
  if (limitedOnly && !vista) return kNoHandle;  // a right older systems do not know
  // A protected process refuses the full rights in any case; another user's gives them once
  // EnableDebugPrivilege has succeeded. This is the refusal that sets the last error to access
  // denied.
  if (!limitedOnly && (process->protectedProcess || (process->otherUser && !debugPrivilegeEnabled))) {
    lastError_ = kErrorAccessDenied;
    return kNoHandle;
  }
  Held held{Kind::Process};
  held.processId = processId;
  held.access = access;
  return Obtain(std::move(held));
}

FakeProcess* FakeServices::QueriedThrough(Handle process, std::uint32_t needed) {
  Held* opened = Lookup(process, Kind::Process);
  // All the needed bits have to be there; having some of them is not enough.
  if (opened == nullptr || (opened->access & needed) != needed) {
    return nullptr;
  }
  FakeProcess* target = FindProcess(opened->processId);
  return target == nullptr || !target->nameReadable ? nullptr : target;
}

std::uint32_t FakeServices::GetModuleFileNameEx(Handle process, char* buffer,
                                                std::uint32_t size) {
  auto hold = Lock();
  if (Enter(Call::GetModuleFileNameEx, "")) return 0;
  FakeProcess* target = QueriedThrough(process, kProcessQueryAndRead);
  // The test for 0 also guards size - 1 below, which would wrap around.
  if (target == nullptr || target->suspended || size == 0) return 0;
  const Text& name = target->moduleFileName.empty() ? target->imagePath : target->moduleFileName;
  // Like the real call, a name longer than the buffer arrives cut, ended
  // with a NUL, and the count is then the buffer's size.
  std::size_t n = std::min<std::size_t>(name.size(), size - 1);
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
  // A result equal to size means the name was cut. With 10 characters and a size of 8, 7 are
  // copied and 8 is returned; with a size of 11 all 10 are copied and 10 is returned.
  return static_cast<std::uint32_t>(name.size() < size ? n : size);
}

bool FakeServices::QueryFullProcessImageName(Handle process, char* buffer, std::uint32_t& size) {
  auto hold = Lock();
  if (Enter(Call::QueryFullProcessImageName, "")) return false;
  if (!queryFullProcessImageNamePresent) return false;
  // The full query right implies the limited one.
  Held* opened = Lookup(process, Kind::Process);
  // Picks which right to demand, so that a handle with either the limited or the full query is
  // accepted.
  const bool limited = opened != nullptr && (opened->access & kProcessQueryLimited) != 0;
  FakeProcess* target = QueriedThrough(process, limited ? kProcessQueryLimited : kProcessQuery);
  // Unlike GetModuleFileNameExA it fails rather than cut a long name.
  if (target == nullptr || target->imagePath.size() >= size) return false;
  // The test above left room for the NUL copied here; size then goes back as the length without
  // it.
  std::memcpy(buffer, target->imagePath.c_str(), target->imagePath.size() + 1);
  size = static_cast<std::uint32_t>(target->imagePath.size());
  return true;
}

namespace {

// As GetWindowsDirectoryA: the length copied, or the size needed with its NUL.
std::uint32_t CopyFolder(const Text& folder, char* buffer, std::uint32_t size) {
  // "C:\WINDOWS" has 10 characters: with a size of 10 nothing is copied and 11 is returned, with
  // 11 it is copied and 10 is returned. A result below size therefore means success.
  if (folder.size() >= size) return static_cast<std::uint32_t>(folder.size() + 1);
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return static_cast<std::uint32_t>(folder.size());
}

}  // namespace

std::uint32_t FakeServices::GetSystemWindowsDirectory(char* buffer, std::uint32_t size) {
  auto hold = Lock();
  if (Enter(Call::GetSystemWindowsDirectory, "")) return 0;
  // The same 0 as an injected failure, so a caller cannot tell a system without this call from one
  // where it failed.
  if (!systemWindowsDirectoryPresent) return 0;
  return CopyFolder(windowsDirectory, buffer, size);
}

std::uint32_t FakeServices::GetWindowsDirectory(char* buffer, std::uint32_t size) {
  auto hold = Lock();
  if (Enter(Call::GetWindowsDirectory, "")) return 0;
  return CopyFolder(windowsDirectory, buffer, size);
}

Handle FakeServices::CreateProcessSnapshot() {
  auto hold = Lock();
  if (Enter(Call::CreateProcessSnapshot, "")) return kInvalidHandle;
  // The two failures differ: kNoHandle where ToolHelp32 is missing, kInvalidHandle where the
  // snapshot itself fails. A caller has to test for both.
  if (!toolhelpPresent) return kNoHandle;
  if (snapshotFails) return kInvalidHandle;
  Held held{Kind::Snapshot};
  for (const FakeProcess& process : processes_) {
    if (!process.running) continue;
    ProcessRecord record;
    record.processId = process.id;
    CopyName(process.exeFile.empty() ? process.imagePath : process.exeFile, record.exeFile,
             sizeof record.exeFile);
    // The records are copies, so a process that ends or is added after the snapshot does not
    // change what Process32First and Process32Next give.
    held.records.push_back(record);
  }
  return Obtain(std::move(held));
}

bool FakeServices::Process32First(Handle snapshot, ProcessRecord& record) {
  auto hold = Lock();
  if (Enter(Call::Process32First, "")) return false;
  Held* snap = Lookup(snapshot, Kind::Snapshot);
  if (snap == nullptr) return false;
  // Rewinds, so a second call starts the same snapshot over from its first record.
  snap->next = 0;
  if (snap->records.empty()) return false;
  record = snap->records[snap->next++];
  return true;
}

bool FakeServices::Process32Next(Handle snapshot, ProcessRecord& record) {
  auto hold = Lock();
  if (Enter(Call::Process32Next, "")) return false;
  Held* snap = Lookup(snapshot, Kind::Snapshot);
  if (snap == nullptr || snap->next >= snap->records.size()) return false;
  record = snap->records[snap->next++];
  return true;
}

bool FakeServices::TerminateProcess(Handle process, std::uint32_t exitCode) {
  auto hold = Lock();
  Held* opened = Lookup(process, Kind::Process);
  // Found before Enter so that the log can name the process; a handle that is not held is logged
  // as 0.
  std::uint32_t id = opened == nullptr ? 0 : opened->processId;
  if (Enter(Call::TerminateProcess, std::to_string(id) + " " + std::to_string(exitCode))) {
    return false;
  }
  if (opened == nullptr || (opened->access & kProcessTerminate) == 0) return false;
  FakeProcess* target = FindProcess(id);
  if (target == nullptr || !target->terminable) return false;
  // The record and the caller's handle both stay. The handle still has to be closed, but
  // FindProcess no longer returns the process.
  target->running = false;
  return true;
}

void FakeServices::Sleep(std::uint32_t milliseconds) {
  auto hold = Lock();
  // Logs the wait without waiting. There is no result to carry a failure, so what Enter returns is
  // dropped.
  Enter(Call::Sleep, std::to_string(milliseconds));
}

int FakeServices::MessageBox(const Text& text, const Text& title, std::uint32_t style) {
  auto hold = Lock();
  if (Enter(Call::MessageBox, "")) return 0;
  boxes.push_back(ShownBox{text, title, style});
  return 1;  // IDOK
}

const char* FakeServices::GetCommandLine() {
  auto hold = Lock();
  if (Enter(Call::GetCommandLine, "")) return nullptr;
  // Points into commandLine itself, so it holds only until that string is changed, for instance by
  // SetArguments.
  return commandLine.c_str();
}

Handle FakeServices::GetStandardOutput() {
  auto hold = Lock();
  if (Enter(Call::GetStandardOutput, "")) return kInvalidHandle;
  return standardOutput;
}

bool FakeServices::WriteFile(Handle file, const char* bytes, std::uint32_t size,
                             std::uint32_t& written) {
  auto hold = Lock();
  written = 0;  // as Windows does before it writes anything
  const bool toFile = file != standardOutput;
  if (Enter(Call::WriteFile, std::to_string(size) + (toFile ? " to a file" : ""))) return false;
  // Any other handle is taken for an opened file; the lines below serve standard output alone.
  if (file != kNoHandle && file != kInvalidHandle && file != standardOutput) {
    return WriteToFile(file, bytes, size, written);
  }
  // Also covers a standardOutput that is itself set to one of these two values: writing to it
  // fails.
  if (file == kNoHandle || file == kInvalidHandle) return false;
  std::uint32_t taken = size;
  // Makes partial writes: with a limit of 4, a request for 10 bytes takes 4 and succeeds, so the
  // caller has to send the rest. A limit of 0 means none.
  if (largestWrite != 0) taken = std::min(taken, largestWrite);
  if (writesTakingNothing > 0) {
    // Each such write uses up one of the count and succeeds with 0 bytes written, so a caller that
    // repeats until all is taken needs a way to stop.
    --writesTakingNothing;
    taken = 0;
  }
  outputWritten.append(bytes, taken);
  // Kept apart call by call, empty writes included, while outputWritten holds the same bytes
  // joined.
  outputWrites.emplace_back(bytes, taken);
  written = taken;
  return true;
}

bool FakeServices::WriteToFile(Handle file, const char* bytes, std::uint32_t size,
                               std::uint32_t& written) {
  Held* opened = Lookup(file, Kind::File);
  FakeFile* target = opened == nullptr ? nullptr : FileById(opened->fileId);
  if (target == nullptr || !opened->writable) {
    lastError_ = kErrorAccessDenied;
    return false;
  }
  const std::size_t taken = std::min<std::size_t>(size, target->room);
  // A full disk fails only when nothing fits. With room for 3, a write of 10 takes 3 and succeeds,
  // and the next one fails here; a write of 0 bytes succeeds even then.
  if (taken == 0 && size != 0) {
    lastError_ = kErrorDiskFull;
    return false;
  }
  std::string& contents = target->contents;
  // Fills a gap with NUL bytes when the file is shorter than the position, since replace throws
  // for a position past the end.
  if (contents.size() < opened->position) contents.resize(opened->position);
  // Overwrites what is there and grows the file with the rest: with 10 bytes in it, position 8 and
  // 5 to write, 2 bytes are replaced by 5 and the file has 13.
  contents.replace(opened->position, std::min(taken, contents.size() - opened->position),
                   bytes, taken);
  opened->position += taken;
  target->room -= taken;
  written = static_cast<std::uint32_t>(taken);
  return true;
}

// With create the file must not exist yet, without it the file must. The position is not moved to
// the end here; SetFilePointerToEnd does that before the first write.
Handle FakeServices::OpenFileForAppending(const Text& path, bool create) {
  auto hold = Lock();
  if (Enter(Call::OpenFileForAppending, path + (create ? " create" : " existing"))) {
    return kInvalidHandle;
  }
  const Text key = Resolve(path);
  // Tested before the files, so a folder gives access denied with or without create.
  if (fs.FindFolder(key) != nullptr) {
    lastError_ = kErrorAccessDenied;
    return kInvalidHandle;
  }
  FakeFile* existing = fs.FileAtKey(key);
  if (create) {
    if (existing != nullptr) {
      lastError_ = kErrorFileExists;
      return kInvalidHandle;
    }
    existing = &AddFile(key, "");
  } else if (existing == nullptr) {
    lastError_ = kErrorFileNotFound;
    return kInvalidHandle;
  }
  if (existing->lockedByOther || existing->readOnly) {
    // Read-only wins when both hold. Both flags are those of the path's own entry, as a link is
    // followed only further down.
    lastError_ = existing->readOnly ? kErrorAccessDenied : kErrorSharingViolation;
    return kInvalidHandle;
  }
  FakeFile* reached = existing;
  // The NT family opens a reparse point as itself; a link that is none is followed.
  if ((reached->attributes & kAttributeReparsePoint) == 0 && !reached->linkTo.empty()) {
    reached = FindFile(reached->linkTo);
    if (reached == nullptr) {
      lastError_ = kErrorFileNotFound;
      return kInvalidHandle;
    }
  }
  Held held{Kind::File};
  held.fileId = reached->id;
  // WriteToFile demands this mark, so handles from the calls that open for reading or deletion
  // cannot write.
  held.writable = true;
  return Obtain(std::move(held));
}

std::uint32_t FakeServices::GetFileType(Handle file) {
  auto hold = Lock();
  if (Enter(Call::GetFileType, "")) return kFileTypeUnknown;
  // Folders opened by OpenFolder are held as the same kind, so they count as disk files here too.
  return Lookup(file, Kind::File) != nullptr ? kFileTypeDisk : kFileTypeUnknown;
}

bool FakeServices::GetFileInformationByHandle(Handle file, FileInformation& information) {
  auto hold = Lock();
  if (Enter(Call::GetFileInformationByHandle, "")) return false;
  Held* opened = Lookup(file, Kind::File);
  const FakeFile* target = opened == nullptr ? nullptr : FileById(opened->fileId);
  if (target == nullptr) {
    lastError_ = 6;  // ERROR_INVALID_HANDLE
    return false;
  }
  information.attributes = 0x20;  // FILE_ATTRIBUTE_ARCHIVE
  // The reparse point bit lets a caller see that OpenFileForAppending opened a link as itself
  // instead of following it.
  information.attributes |= target->attributes & (kAttributeReparsePoint | kAttributeHidden | kAttributeSystem);
  if (target->readOnly) information.attributes |= 0x1;
  information.numberOfLinks = target->numberOfLinks;
  return true;
}

namespace {

// Copies a path as the path calls do: its length when it fits, else the size it needs.
std::uint32_t CopyPath(const Text& path, char* buffer, std::uint32_t size) {
  // A path of 259 characters fits a buffer of 260 and returns 259; one of 260 copies nothing and
  // returns 261.
  if (path.size() + 1 > size) return static_cast<std::uint32_t>(path.size() + 1);
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<std::uint32_t>(path.size());
}

}  // namespace

std::uint32_t FakeServices::GetFinalPathNameByHandle(Handle file, char* buffer,
                                                     std::uint32_t size) {
  auto hold = Lock();
  if (Enter(Call::GetFinalPathNameByHandle, "")) return 0;
  if (!finalPathPresent || version.platformId != kPlatformWin32Nt) return 0;
  Held* opened = Lookup(file, Kind::File);
  Text key;
  // The path comes from the file's id, not from the name kept in the handle.
  if (opened == nullptr || FileById(opened->fileId, &key) == nullptr) return 0;
  // The prefix is part of the count: C:\A.TXT goes out as \\?\C:\A.TXT, 12 characters instead of
  // 8.
  return CopyPath("\\\\?\\" + key, buffer, size);
}

std::uint32_t FakeServices::GetFullPathName(const Text& path, char* buffer, std::uint32_t size) {
  auto hold = Lock();
  if (Enter(Call::GetFullPathName, path)) return 0;
  // Works on the text of the path and does not ask whether the file exists, unlike
  // GetLongPathName.
  return CopyPath(Resolve(path), buffer, size);
}

std::uint32_t FakeServices::GetLongPathName(const Text& path, char* buffer, std::uint32_t size) {
  auto hold = Lock();
  if (Enter(Call::GetLongPathName, path)) return 0;
  if (!HasFile(path)) {
    lastError_ = kErrorFileNotFound;
    return 0;
  }
  return CopyPath(path, buffer, size);
}

bool FakeServices::SetFilePointerToEnd(Handle file) {
  auto hold = Lock();
  if (Enter(Call::SetFilePointerToEnd, "")) return false;
  Held* opened = Lookup(file, Kind::File);
  const FakeFile* target = opened == nullptr ? nullptr : FileById(opened->fileId);
  if (target == nullptr) {
    lastError_ = 6;  // ERROR_INVALID_HANDLE
    return false;
  }
  // The end as it is now: if the file grows through another handle afterwards, this position does
  // not follow.
  opened->position = target->contents.size();
  return true;
}

std::uint32_t FakeServices::GetLastError() {
  auto hold = Lock();
  if (Enter(Call::GetLastError, "")) return 0;
  // Reading does not clear the error, so it stays until another failure replaces it.
  return lastError_;
}

void FakeServices::GetSystemTime(SystemTime& time) {
  auto hold = Lock();
  Enter(Call::GetSystemTime, "");
  time = systemTime;
}

bool FakeServices::GetComputerName(char* buffer, std::uint32_t& size) {
  auto hold = Lock();
  if (Enter(Call::GetComputerName, "")) return false;
  // On failure size is the room needed with the NUL, on success the length without it: "PC1" with
  // 3 fails and sets 4, with 4 it succeeds and sets 3.
  if (computerName.size() + 1 > size) {
    size = static_cast<std::uint32_t>(computerName.size() + 1);
    lastError_ = 111;  // ERROR_BUFFER_OVERFLOW
    return false;
  }
  std::memcpy(buffer, computerName.c_str(), computerName.size() + 1);
  size = static_cast<std::uint32_t>(computerName.size());
  return true;
}

Handle FakeServices::GetProcessWindowStation() {
  auto hold = Lock();
  if (Enter(Call::GetProcessWindowStation, "")) return kNoHandle;
  // A fixed value that does not come from Obtain, so there is nothing to release and it does not
  // count as a handle held.
  return windowStationPresent ? kFakeWindowStation : kNoHandle;
}

bool FakeServices::GetUserObjectInformation(Handle object, std::uint32_t& flags) {
  auto hold = Lock();
  if (Enter(Call::GetUserObjectInformation, "")) return false;
  if (!windowStationPresent || object != kFakeWindowStation) return false;
  flags = windowStationFlags;
  return true;
}

}  // namespace platform

namespace platform {

std::uint32_t FakeServices::GetLogicalDriveStrings(std::uint32_t size, char* buffer) {
  auto hold = Lock();
  if (Enter(Call::GetLogicalDriveStrings, std::to_string(size))) return 0;
  const Text strings = fs.DriveStrings();
  // The list ends with a second NUL; the count leaves that one out.
  if (strings.size() + 1 > size) return static_cast<std::uint32_t>(strings.size() + 1);
  // Copied by length, because the NULs between the roots would end a string copy after the first.
  // "C:\" and "D:\" with a NUL each make 8 characters and need a buffer of 9.
  std::memcpy(buffer, strings.data(), strings.size());
  buffer[strings.size()] = '\0';
  return static_cast<std::uint32_t>(strings.size());
}

std::uint32_t FakeServices::GetDriveType(const Text& root) {
  auto hold = Lock();
  if (Enter(Call::GetDriveType, root)) return kDriveUnknown;
  const FakeDrive* drive = fs.Drive(root);
  // A root without a drive is told apart from a failed call, which gives kDriveUnknown.
  return drive == nullptr ? 1 : drive->type;  // DRIVE_NO_ROOT_DIR
}

bool FakeServices::GetVolumeInformation(const Text& root, std::uint32_t& serial) {
  auto hold = Lock();
  if (Enter(Call::GetVolumeInformation, root)) return false;
  const FakeDrive* drive = fs.Drive(root);
  if (drive == nullptr || !drive->volumeReadable) return false;
  serial = drive->serial;
  return true;
}

Handle FakeServices::FindFirstFile(const Text& pattern, FindData& data, std::uint32_t& error) {
  auto hold = Lock();
  if (Enter(Call::FindFirstFile, pattern)) {
    error = lastError_;
    return kInvalidHandle;
  }
  Held held{Kind::Find};
  // The whole listing is taken now, so files added or deleted during the search do not change it.
  // The next line needs a successful List to have given at least one entry.
  if (!fs.List(pattern, held.entries, error)) return kInvalidHandle;
  data = held.entries[0];
  // The first entry has just been handed out, so FindNextFile starts at the second.
  held.next = 1;
  return Obtain(std::move(held));
}

bool FakeServices::FindNextFile(Handle find, FindData& data, std::uint32_t& error) {
  auto hold = Lock();
  if (Enter(Call::FindNextFile, "")) {
    error = lastError_;
    return false;
  }
  Held* listing = Lookup(find, Kind::Find);
  if (listing == nullptr) {
    error = 6;  // ERROR_INVALID_HANDLE
    return false;
  }
  // Running out is reported as a failure with this error, which is how a caller tells the end from
  // a real one.
  if (listing->next >= listing->entries.size()) {
    error = kErrorNoMoreFiles;
    return false;
  }
  data = listing->entries[listing->next++];
  return true;
}

bool FakeServices::FindClose(Handle find) {
  auto hold = Lock();
  bool fail = Enter(Call::FindClose, "");
  return Release(find, Kind::Find, "FindClose") && !fail;
}

Handle FakeServices::OpenFolder(const Text& path) {
  auto hold = Lock();
  if (Enter(Call::OpenFolder, path)) return kInvalidHandle;
  // 95/98/ME cannot open a folder.
  if (version.platformId != kPlatformWin32Nt) return kInvalidHandle;
  FakeFileSystem::Reached reached;
  if (!fs.Reach(path, reached) || !reached.folder) return kInvalidHandle;
  Held held{Kind::File};
  held.fileId = reached.id;
  held.volumeSerial = reached.serial;
  // A key in this field marks a folder's handle: the calls that open files fill in name instead,
  // and ReadFolder refuses a handle whose file is empty.
  held.file = reached.key;
  return Obtain(std::move(held));
}

bool FakeServices::ReadFolder(Handle folder, bool restart, std::vector<FindData>& entries, std::uint32_t& error) {
  auto hold = Lock();
  entries.clear();
  if (Enter(Call::ReadFolder, restart ? "restart" : "")) {
    error = lastError_;
    return false;
  }
  Held* opened = Lookup(folder, Kind::File);
  if (version.platformId != kPlatformWin32Nt || opened == nullptr || opened->file.empty()) {
    error = 6;  // ERROR_INVALID_HANDLE
    return false;
  }
  if (restart) {
    // The listing is made here and not by OpenFolder, so the first read must ask for a restart;
    // without one there are no entries and the answer is kErrorNoMoreFiles.
    if (!fs.ListFolderAt(opened->file, opened->entries, error)) return false;
    opened->next = 0;
  }
  if (opened->next >= opened->entries.size()) {
    error = kErrorNoMoreFiles;
    return false;
  }
  // A few at a time, as a buffer that fills up gives them.
  const std::size_t count = std::min(folderEntriesPerRead, opened->entries.size() - opened->next);
  entries.assign(opened->entries.begin() + opened->next, opened->entries.begin() + opened->next + count);
  // With 5 entries and 2 per read, the calls give 2, 2 and 1, and the fourth reports that there
  // are no more.
  opened->next += count;
  return true;
}

bool FakeServices::GetFileIndex(Handle file, std::uint64_t& index) {
  auto hold = Lock();
  if (Enter(Call::GetFileIndex, "")) return false;
  if (version.platformId != kPlatformWin32Nt) return false;
  Held* opened = Lookup(file, Kind::File);
  if (opened == nullptr) return false;
  // The same id GetFileIdentity puts in indexLow, so the two results can be compared.
  index = opened->fileId;
  return true;
}

bool FakeServices::ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t& read) {
  auto hold = Lock();
  read = 0;
  if (Enter(Call::ReadFile, std::to_string(size))) return false;
  Held* opened = Lookup(file, Kind::File);
  FakeFile* target = opened == nullptr ? nullptr : FileById(opened->fileId);
  // The deletion's handle was opened without the right to read.
  if (target == nullptr || opened->access == kDeleteAccess) return false;
  if (target->readFault) return false;
  const std::string& contents = target->contents;
  // At the end of the file nothing is copied and the call still succeeds; 0 bytes read is the sign
  // of the end.
  if (opened->position < contents.size()) {
    read = static_cast<std::uint32_t>(std::min<std::size_t>(size, contents.size() - opened->position));
    std::memcpy(buffer, contents.data() + opened->position, read);
    opened->position += read;
  }
  return true;
}

bool FakeServices::GetSystemInfo(SystemInfo& info) {
  auto hold = Lock();
  if (Enter(Call::GetSystemInfo, "")) return false;
  info = systemInfo;
  return true;
}

Handle FakeServices::CreateFileMapping(Handle file, std::uint64_t size) {
  auto hold = Lock();
  if (Enter(Call::CreateFileMapping, std::to_string(size))) return kNoHandle;
  Held* opened = Lookup(file, Kind::File);
  FakeFile* target = opened == nullptr ? nullptr : FileById(opened->fileId);
  if (target == nullptr) return kNoHandle;
  const std::string& contents = target->contents;
  // A size of 0 asks for the whole file, so an empty file has nothing to map and is refused, as is
  // a size beyond the end.
  if (size > contents.size() || contents.empty()) return kNoHandle;
  Held held{Kind::Mapping};
  held.fileId = opened->fileId;
  // A copy made now: later writes to the file do not show in the mapping or its views.
  held.bytes = std::make_shared<std::string>(
      contents.substr(0, size == 0 ? contents.size() : static_cast<std::size_t>(size)));
  return Obtain(std::move(held));
}

const unsigned char* FakeServices::MapViewOfFile(Handle mapping, std::uint64_t offset,
                                                 std::uint32_t length) {
  auto hold = Lock();
  if (Enter(Call::MapViewOfFile, std::to_string(offset) + " " + std::to_string(length))) {
    return nullptr;
  }
  Held* mapped = Lookup(mapping, Kind::Mapping);
  if (mapped == nullptr) return nullptr;
  const std::string& bytes = *mapped->bytes;
  // Windows refuses both; a caller that asks for them has a fault of its own.
  if (systemInfo.allocationGranularity == 0 || offset % systemInfo.allocationGranularity != 0) {
    handleErrors_.push_back("MapViewOfFile at an offset off the allocation granularity");
    return nullptr;
  }
  // With 100000 bytes and an offset of 65536, 34464 remain: that length passes, 34465 is refused,
  // and 0 takes all that remain. The offset is tested first so that the subtraction cannot wrap
  // around.
  if (offset > bytes.size() || (length == 0 ? offset == bytes.size() : length > bytes.size() - offset)) {
    handleErrors_.push_back("MapViewOfFile past the end of its mapping");
    return nullptr;
  }
  Held held{Kind::View};
  // Passed on so that the view alone still counts as holding the file once the mapping and file
  // handles are closed.
  held.fileId = mapped->fileId;
  // A copy of just the view's bytes: a read past it is caught by the sanitizers.
  held.bytes = std::make_shared<std::string>(
      bytes.substr(static_cast<std::size_t>(offset), length == 0 ? std::string::npos : length));
  // Taken before the move below, which hands over the shared pointer but leaves the string and its
  // bytes where they are.
  auto view = reinterpret_cast<const unsigned char*>(held.bytes->data());
  // UnmapView and ReadMappedBytes are given only the address and find the handle through this
  // entry.
  views_[view] = Obtain(std::move(held));
  return view;
}

Handle FakeServices::CreateThread(ThreadStart start, void* argument) {
  auto hold = Lock();
  if (Enter(Call::CreateThread, "")) return kNoHandle;
  Held held{Kind::Thread};
  // The thread starts while the lock is held, so its own first call waits until the handle has
  // been stored.
  held.thread = std::make_shared<FakeThread>(start, argument);
  return Obtain(std::move(held));
}

bool FakeServices::SetThreadPriority(Handle thread, int priority) {
  auto hold = Lock();
  if (Enter(Call::SetThreadPriority, std::to_string(priority))) return false;
  // The priority is only logged; the real thread keeps the one it has.
  return Lookup(thread, Kind::Thread) != nullptr;
}

std::uint32_t FakeServices::WaitForSingleObject(Handle handle, std::uint32_t milliseconds) {
  auto hold = Lock();
  if (Enter(Call::WaitForSingleObject, milliseconds == kInfinite ? "INFINITE"
                                                                 : std::to_string(milliseconds))) {
    return kWaitFailed;
  }
  Held* waited = Lookup(handle, Kind::Thread);
  if (waited == nullptr) return kWaitFailed;
  // A copy, because the handle may be closed by another thread once the lock is let go.
  std::shared_ptr<FakeThread> thread = waited->thread;
  hold.unlock();  // the thread may still be calling
  if (milliseconds == kInfinite) {
    thread->Join();
    return kWaitObject0;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!thread->ended()) {
    // Tested after ended(), so a wait of 0 milliseconds asks once and returns at once either way.
    if (std::chrono::steady_clock::now() >= until) return kWaitTimeout;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Ended means only that start has returned; the join waits for the thread itself to finish. The
  // handle stays held and still has to be closed.
  thread->Join();
  return kWaitObject0;
}

Handle FakeServices::CreateProgressWindow(const Text& title) {
  auto hold = Lock();
  if (Enter(Call::CreateProgressWindow, title)) return kNoHandle;
  progressWindowTitles.push_back(title);
  progressWindowOpen = true;
  return Obtain(Held{Kind::Window});
}

bool FakeServices::SetProgressWindowTexts(Handle window, const Text& folder, const Text& counts,
                                          std::uint32_t position) {
  auto hold = Lock();
  if (Enter(Call::SetProgressWindowTexts, std::to_string(position))) return false;
  // Drawing into a window already destroyed is a caller's mistake, so it is recorded as well as
  // refused.
  if (Lookup(window, Kind::Window) == nullptr) {
    handleErrors_.push_back("SetProgressWindowTexts of a window not held");
    return false;
  }
  progress.push_back({folder, counts, position});
  return true;
}

bool FakeServices::PeekProgressMessages(Handle window) {
  auto hold = Lock();
  if (Enter(Call::PeekProgressMessages, "")) return false;
  // True means that cancel was pressed. An injected failure or a window not held reads as not
  // pressed.
  return Lookup(window, Kind::Window) != nullptr && cancelPressed;
}

bool FakeServices::DestroyProgressWindow(Handle window) {
  auto hold = Lock();
  bool fail = Enter(Call::DestroyProgressWindow, "");
  // Released even when a failure was asked for, so the window counts as closed although the call
  // reports false.
  bool released = Release(window, Kind::Window, "DestroyProgressWindow");
  if (released) progressWindowOpen = false;
  return released && !fail;
}

std::uint32_t FakeServices::GetWorkAreaLines() {
  auto hold = Lock();
  if (Enter(Call::GetWorkAreaLines, "")) return 0;
  return workAreaLines;
}

int FakeServices::ShowReportWindow(const Text& text, const Text& title) {
  auto hold = Lock();
  if (Enter(Call::ShowReportWindow, "")) return 0;
  reportWindows.push_back(ShownBox{text, title, 0});
  return 1;  // IDOK
}

bool FakeServices::GetProcessAffinityMask(std::uint32_t& processMask) {
  auto hold = Lock();
  if (Enter(Call::GetProcessAffinityMask, "")) return false;
  processMask = processAffinityMask;
  return true;
}

// ---- Every name of a matched file, read-only ones, every process ----------

bool FakeServices::GetFullFileSize(Handle file, std::uint64_t& size) {
  auto hold = Lock();
  if (Enter(Call::GetFullFileSize, "")) return false;
  Held* opened = Lookup(file, Kind::File);
  FakeFile* target = opened == nullptr ? nullptr : FileById(opened->fileId);
  if (target == nullptr) return false;
  size = target->contents.size();
  return true;
}

bool FakeServices::SetAttributesOf(FakeFile& file, std::uint32_t attributes) {
  if (file.attributesLocked) return false;
  file.readOnly = (attributes & kAttributeReadOnly) != 0;
  const std::uint32_t settable = kAttributeHidden | kAttributeSystem;
  // Replaces the hidden and system bits and keeps the others: a reparse point that was hidden and
  // is given system alone becomes a reparse point with system. Passing 0 clears both bits and
  // read-only, which has its own field.
  file.attributes = (file.attributes & ~settable) | (attributes & settable);
  return true;
}

bool FakeServices::SetFileAttributesThroughHandle(Handle file, std::uint32_t attributes) {
  auto hold = Lock();
  if (Enter(Call::SetFileAttributesThroughHandle, std::to_string(attributes))) return false;
  if (version.platformId != kPlatformWin32Nt) return false;
  Held* opened = Lookup(file, Kind::File);
  // Only the deletion's handle is opened with FILE_WRITE_ATTRIBUTES.
  FakeFile* target = opened == nullptr || opened->access != kDeleteAccess ? nullptr : FileById(opened->fileId);
  return target != nullptr && SetAttributesOf(*target, attributes);
}

bool FakeServices::SetFileAttributes(const Text& path, std::uint32_t attributes) {
  auto hold = Lock();
  if (Enter(Call::SetFileAttributes, path + " " + std::to_string(attributes))) return false;
  FakeFileSystem::Reached reached;
  FakeFile* file = Reach(path, reached);
  // By path, a file locked by another program is refused before its attributes are touched.
  return file != nullptr && !file->lockedByOther && SetAttributesOf(*file, attributes);
}

bool FakeServices::ListFileNames(const Text& path, std::vector<Text>& names) {
  auto hold = Lock();
  if (Enter(Call::ListFileNames, path)) return false;
  FakeFileSystem::Reached reached;
  if (!fileNamesListable || version.platformId != kPlatformWin32Nt || Reach(path, reached) == nullptr) {
    return false;
  }
  // As FindFirstFileNameW names them: the path of each name, in the case
  // the names were given.
  names.clear();
  // One path for each hard link of the file that was reached, the one asked about included. A
  // failed call leaves names as it was.
  for (const Text& key : fs.NamesOf(reached.id)) names.push_back(fs.ListedPathAt(key));
  return true;
}

bool FakeServices::EnableDebugPrivilege() {
  auto hold = Lock();
  if (Enter(Call::EnableDebugPrivilege, "")) return false;
  if (version.platformId != kPlatformWin32Nt || !debugPrivilegeHeld) return false;
  // OpenProcess reads this flag, so the call has to come before another user's process is opened
  // with full rights.
  debugPrivilegeEnabled = true;
  return true;
}

}  // namespace platform
