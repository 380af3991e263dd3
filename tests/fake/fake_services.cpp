#include "fake/fake_services.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

namespace platform {

// A real thread; joined once, by whoever waits for it or closes it first.
class FakeThread {
 public:
  FakeThread(ThreadStart start, void* argument)
      : thread_([this, start, argument] {
          start(argument);
          ended_ = true;
        }) {}
  ~FakeThread() { Join(); }
  void Join() {
    std::lock_guard<std::mutex> once(joining_);
    if (thread_.joinable()) thread_.join();
  }
  bool ended() const { return ended_; }

 private:
  std::atomic<bool> ended_{false};
  std::mutex joining_;
  std::thread thread_;  // last, so that it starts once the rest exists
};

FakeWindows::FakeWindows() = default;
FakeWindows::~FakeWindows() { JoinThreads(); }

void FakeWindows::JoinThreads() {
  std::vector<std::shared_ptr<FakeThread>> threads;
  {
    auto hold = Lock();
    for (auto& held : live()) {
      if (held.second.thread != nullptr) threads.push_back(held.second.thread);
    }
  }
  for (auto& thread : threads) thread->Join();
}

void FakeWindows::AddFolder(const Text& path) { fs.AddFolder(path); }

void FakeWindows::SetArguments(const Text& arguments) {
  commandLine = "\"C:\\Tools\\smartkiller-sweep.exe\" " + arguments;
}

bool FakeSystemCalls::CloseHandle(Handle handle) {
  auto it = live().find(handle);
  Kind kind = it == live().end() ? Kind::File : it->second.kind;
  if (kind == Kind::View || kind == Kind::Key || kind == Kind::Find) {
    HandleError("CloseHandle of a view, key or find handle");
    return false;
  }
  std::shared_ptr<FakeThread> thread = kind == Kind::Thread ? it->second.thread : nullptr;
  // Even a failed close gives the handle up: it was released once.
  bool released = files_->Release(handle, kind, "CloseHandle");
  if (thread != nullptr) {
    Unlocked others(*this);
    thread->Join();  // a closed thread must not outlive the fake
  }
  return released;
}

namespace {

// As GetWindowsDirectoryA: the length copied, or the size needed with its NUL.
std::uint32_t CopyFolder(const Text& folder, char* buffer, std::uint32_t size) {
  if (folder.size() >= size) return static_cast<std::uint32_t>(folder.size() + 1);
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return static_cast<std::uint32_t>(folder.size());
}

}  // namespace

std::uint32_t FakeSystemCalls::GetSystemWindowsDirectory(char* buffer, std::uint32_t size) {
  if (!system_->systemWindowsDirectoryPresent) return 0;
  return CopyFolder(system_->windowsDirectory, buffer, size);
}

std::uint32_t FakeSystemCalls::GetWindowsDirectory(char* buffer, std::uint32_t size) {
  return CopyFolder(system_->windowsDirectory, buffer, size);
}

void FakeSystemCalls::Sleep(std::uint32_t milliseconds) {
  Detail(std::to_string(milliseconds));
}

const char* FakeSystemCalls::GetCommandLine() {
  return system_->commandLine.c_str();
}

std::uint32_t FakeSystemCalls::GetLastError() {
  return *lastError_;
}

void FakeSystemCalls::GetSystemTime(SystemTime& time) {
  time = system_->systemTime;
}

bool FakeSystemCalls::GetComputerName(char* buffer, std::uint32_t& size) {
  if (system_->computerName.size() + 1 > size) {
    size = static_cast<std::uint32_t>(system_->computerName.size() + 1);
    *lastError_ = 111;  // ERROR_BUFFER_OVERFLOW
    return false;
  }
  std::memcpy(buffer, system_->computerName.c_str(), system_->computerName.size() + 1);
  size = static_cast<std::uint32_t>(system_->computerName.size());
  return true;
}

bool FakeSystemCalls::GetSystemInfo(SystemInfo& info) {
  info = system_->systemInfo;
  return true;
}

Handle FakeSystemCalls::CreateThread(ThreadStart start, void* argument) {
  Held held{Kind::Thread};
  held.thread = std::make_shared<FakeThread>(start, argument);
  return Obtain(std::move(held));
}

bool FakeSystemCalls::SetThreadPriority(Handle thread, int priority) {
  Detail(std::to_string(priority));
  return Lookup(thread, Kind::Thread) != nullptr;
}

std::uint32_t FakeSystemCalls::WaitForSingleObject(Handle handle, std::uint32_t milliseconds) {
  Detail(milliseconds == kInfinite ? "INFINITE" : std::to_string(milliseconds));
  Held* waited = Lookup(handle, Kind::Thread);
  if (waited == nullptr) return kWaitFailed;
  std::shared_ptr<FakeThread> thread = waited->thread;
  Unlocked others(*this);  // the thread may still be calling
  if (milliseconds == kInfinite) {
    thread->Join();
    return kWaitObject0;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!thread->ended()) {
    if (std::chrono::steady_clock::now() >= until) return kWaitTimeout;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  thread->Join();
  return kWaitObject0;
}

bool FakeSystemCalls::GetProcessAffinityMask(std::uint32_t& processMask) {
  processMask = system_->processAffinityMask;
  return true;
}

// ---- 64-bit Windows: the real System32 --------------------------------------

bool FakeSystemCalls::IsWow64Process(bool& wow64Process) {
  if (!system_->wow64ProcessPresent) {
    *lastError_ = kErrorProcNotFound;
    return false;
  }
  wow64Process = wow64;
  return true;
}

bool FakeSystemCalls::DisableFileSystemRedirection(std::uintptr_t& previous) {
  if (!wow64) return false;  // ERROR_INVALID_FUNCTION outside WOW64
  previous = system_->fs.redirectSystem32 ? 1 : 0;
  system_->fs.redirectSystem32 = false;
  return true;
}

bool FakeSystemCalls::RevertFileSystemRedirection(std::uintptr_t previous) {
  if (!wow64) return false;
  system_->fs.redirectSystem32 = previous != 0;
  return true;
}

}  // namespace platform
