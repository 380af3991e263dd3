#include "fake/fake_services.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/requests.h"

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

bool FakeWindows::CloseHandle(Handle handle) {
  auto hold = Lock();
  Record(Call::CloseHandle, "");
  auto it = live().find(handle);
  Kind kind = it == live().end() ? Kind::File : it->second.kind;
  if (kind == Kind::View || kind == Kind::Key || kind == Kind::Find) {
    HandleError("CloseHandle of a view, key or find handle");
    return false;
  }
  std::shared_ptr<FakeThread> thread = kind == Kind::Thread ? it->second.thread : nullptr;
  // Even a failed close gives the handle up: it was released once.
  bool released = Release(handle, kind, "CloseHandle");
  hold.unlock();
  if (thread != nullptr) thread->Join();  // a closed thread must not outlive the fake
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

std::uint32_t FakeWindows::GetSystemWindowsDirectory(char* buffer, std::uint32_t size) {
  auto hold = Lock();
  Record(Call::GetSystemWindowsDirectory, "");
  if (!systemWindowsDirectoryPresent) return 0;
  return CopyFolder(windowsDirectory, buffer, size);
}

std::uint32_t FakeWindows::GetWindowsDirectory(char* buffer, std::uint32_t size) {
  auto hold = Lock();
  Record(Call::GetWindowsDirectory, "");
  return CopyFolder(windowsDirectory, buffer, size);
}

void FakeWindows::Sleep(std::uint32_t milliseconds) {
  auto hold = Lock();
  Record(Call::Sleep, std::to_string(milliseconds));
}

const char* FakeWindows::GetCommandLine() {
  auto hold = Lock();
  Record(Call::GetCommandLine, "");
  return commandLine.c_str();
}

bool FakeWindows::WriteFile(Handle file, const char* bytes, std::uint32_t size,
                             std::uint32_t& written) {
  auto hold = Lock();
  written = 0;  // as Windows does before it writes anything
  const bool toFile = file != standardOutput;
  Record(Call::WriteFile, std::to_string(size) + (toFile ? " to a file" : ""));
  if (file != kNoHandle && file != kInvalidHandle && file != standardOutput) {
    return WriteToFile(file, bytes, size, written);
  }
  if (file == kNoHandle || file == kInvalidHandle) return false;
  return WriteToStandardOutput(bytes, size, written);
}

std::uint32_t FakeWindows::GetLastError() {
  auto hold = Lock();
  Record(Call::GetLastError, "");
  return lastError_;
}

void FakeWindows::GetSystemTime(SystemTime& time) {
  auto hold = Lock();
  Record(Call::GetSystemTime, "");
  time = systemTime;
}

bool FakeWindows::GetComputerName(char* buffer, std::uint32_t& size) {
  auto hold = Lock();
  Record(Call::GetComputerName, "");
  if (computerName.size() + 1 > size) {
    size = static_cast<std::uint32_t>(computerName.size() + 1);
    lastError_ = 111;  // ERROR_BUFFER_OVERFLOW
    return false;
  }
  std::memcpy(buffer, computerName.c_str(), computerName.size() + 1);
  size = static_cast<std::uint32_t>(computerName.size());
  return true;
}

bool FakeWindows::GetSystemInfo(SystemInfo& info) {
  auto hold = Lock();
  Record(Call::GetSystemInfo, "");
  info = systemInfo;
  return true;
}

Handle FakeWindows::CreateThread(ThreadStart start, void* argument) {
  auto hold = Lock();
  Record(Call::CreateThread, "");
  Held held{Kind::Thread};
  held.thread = std::make_shared<FakeThread>(start, argument);
  return Obtain(std::move(held));
}

bool FakeWindows::SetThreadPriority(Handle thread, int priority) {
  auto hold = Lock();
  Record(Call::SetThreadPriority, std::to_string(priority));
  return Lookup(thread, Kind::Thread) != nullptr;
}

std::uint32_t FakeWindows::WaitForSingleObject(Handle handle, std::uint32_t milliseconds) {
  auto hold = Lock();
  Record(Call::WaitForSingleObject, milliseconds == kInfinite ? "INFINITE" : std::to_string(milliseconds));
  Held* waited = Lookup(handle, Kind::Thread);
  if (waited == nullptr) return kWaitFailed;
  std::shared_ptr<FakeThread> thread = waited->thread;
  hold.unlock();  // the thread may still be calling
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

bool FakeWindows::GetProcessAffinityMask(std::uint32_t& processMask) {
  auto hold = Lock();
  Record(Call::GetProcessAffinityMask, "");
  processMask = processAffinityMask;
  return true;
}

// ---- The rooms' calls, under the fake's lock -------------------------------

bool FakeWindows::EnumProcesses(std::uint32_t* ids, std::uint32_t bytes, std::uint32_t& bytesReturned) {
  auto hold = Lock();
  return FakeProcesses::EnumProcesses(ids, bytes, bytesReturned);
}
Handle FakeWindows::OpenProcess(std::uint32_t access, std::uint32_t processId) {
  auto hold = Lock();
  return FakeProcesses::OpenProcess(access, processId);
}
std::uint32_t FakeWindows::GetModuleFileNameEx(Handle process, char16_t* buffer, std::uint32_t size) {
  auto hold = Lock();
  return FakeProcesses::GetModuleFileNameEx(process, buffer, size);
}
bool FakeWindows::GetMainModuleBase(Handle process, std::uint64_t& base) {
  auto hold = Lock();
  return FakeProcesses::GetMainModuleBase(fs, process, base);
}

bool FakeWindows::ReadProcessMemory(Handle process, std::uint64_t address, void* buffer, std::uint32_t size,
                                    std::uint32_t& read) {
  auto hold = Lock();
  return FakeProcesses::ReadProcessMemory(fs, process, address, buffer, size, read);
}

bool FakeWindows::QueryFullProcessImageName(Handle process, char16_t* buffer, std::uint32_t& size) {
  auto hold = Lock();
  return FakeProcesses::QueryFullProcessImageName(process, buffer, size);
}
Handle FakeWindows::CreateProcessSnapshot() {
  auto hold = Lock();
  return FakeProcesses::CreateProcessSnapshot();
}
bool FakeWindows::Process32First(Handle snapshot, ProcessRecord& record) {
  auto hold = Lock();
  return FakeProcesses::Process32First(snapshot, record);
}
bool FakeWindows::Process32Next(Handle snapshot, ProcessRecord& record) {
  auto hold = Lock();
  return FakeProcesses::Process32Next(snapshot, record);
}
// A watchdog sees at once that its partner ended, or, resumed, that it is gone.
bool FakeWindows::TerminateProcess(Handle process, std::uint32_t exitCode) {
  auto hold = Lock();
  const bool terminated = FakeProcesses::TerminateProcess(process, exitCode);
  if (terminated) RunWatchdogs(fs);
  return terminated;
}
bool FakeWindows::SuspendProcess(Handle process) {
  auto hold = Lock();
  return FakeProcesses::SuspendProcess(process, version.platformId == kPlatformWin32Nt);
}
bool FakeWindows::ResumeProcess(Handle process) {
  auto hold = Lock();
  const bool resumed = FakeProcesses::ResumeProcess(process, version.platformId == kPlatformWin32Nt);
  if (resumed) RunWatchdogs(fs);
  return resumed;
}
Handle FakeWindows::CreateThreadSnapshot() {
  auto hold = Lock();
  return FakeProcesses::CreateThreadSnapshot();
}
bool FakeWindows::Thread32First(Handle snapshot, ThreadRecord& record) {
  auto hold = Lock();
  return FakeProcesses::Thread32First(snapshot, record);
}
bool FakeWindows::Thread32Next(Handle snapshot, ThreadRecord& record) {
  auto hold = Lock();
  return FakeProcesses::Thread32Next(snapshot, record);
}
Handle FakeWindows::OpenThread(std::uint32_t access, std::uint32_t threadId) {
  auto hold = Lock();
  return FakeProcesses::OpenThread(access, threadId);
}
bool FakeWindows::SuspendThread(Handle thread) {
  auto hold = Lock();
  return FakeProcesses::SuspendThread(thread);
}
bool FakeWindows::ResumeThread(Handle thread) {
  auto hold = Lock();
  const bool resumed = FakeProcesses::ResumeThread(thread);
  if (resumed) RunWatchdogs(fs);
  return resumed;
}
bool FakeWindows::EnableDebugPrivilege() {
  auto hold = Lock();
  return FakeProcesses::EnableDebugPrivilege(version.platformId == kPlatformWin32Nt);
}

std::uint32_t FakeWindows::ExpandEnvironmentStrings(const Text& source, char* buffer, std::uint32_t size) {
  auto hold = Lock();
  return FakeRegistry::ExpandEnvironmentStrings(source, buffer, size);
}
long FakeWindows::RegOpenKey(RootKey root, const Text& subkey, Handle& key) {
  auto hold = Lock();
  return FakeRegistry::RegOpenKey(root, subkey, key);
}
long FakeWindows::RegQueryValue(Handle key, const Text& name, unsigned char* buffer, std::uint32_t& size) {
  auto hold = Lock();
  return FakeRegistry::RegQueryValue(key, name, buffer, size);
}
long FakeWindows::RegCloseKey(Handle key) {
  auto hold = Lock();
  return FakeRegistry::RegCloseKey(key);
}

long FakeWindows::RegOpenKeyForSubkeys(RootKey root, const Text& subkey, Handle& key) {
  auto hold = Lock();
  return FakeRegistry::RegOpenKeyForSubkeys(root, subkey, key);
}
long FakeWindows::RegOpenKeyToQuery(RootKey root, const Text& subkey, std::uint32_t options, Handle& key) {
  auto hold = Lock();
  return FakeRegistry::RegOpenKeyToQuery(root, subkey, options, key);
}
long FakeWindows::RegQueryValueType(Handle key, const Text& name, std::uint32_t& type) {
  auto hold = Lock();
  return FakeRegistry::RegQueryValueType(key, name, type);
}
long FakeWindows::RegCreateKeyEx(Handle parent, const Text& subkey, std::uint32_t options, Handle& key,
                                 bool& created) {
  auto hold = Lock();
  return FakeRegistry::RegCreateKeyEx(parent, subkey, options, key, created);
}
long FakeWindows::RegSetValue(Handle key, const Text& name, std::uint32_t type, const std::string& bytes) {
  auto hold = Lock();
  return FakeRegistry::RegSetValue(key, name, type, bytes);
}

Handle FakeWindows::RegisterEventSource(const Text& source) {
  auto hold = Lock();
  return FakeEventLog::RegisterEventSource(source, version.platformId == kPlatformWin32Nt);
}
bool FakeWindows::ReportEvent(Handle source, std::uint16_t type, std::uint32_t eventId,
                              const std::vector<WideText>& strings) {
  auto hold = Lock();
  return FakeEventLog::ReportEvent(source, type, eventId, strings);
}
bool FakeWindows::DeregisterEventSource(Handle source) {
  auto hold = Lock();
  return FakeEventLog::DeregisterEventSource(source);
}

int FakeWindows::MessageBox(const Text& text, const Text& title, std::uint32_t style) {
  auto hold = Lock();
  return FakeDesktop::MessageBox(text, title, style);
}
Handle FakeWindows::GetStandardOutput() {
  auto hold = Lock();
  return FakeDesktop::GetStandardOutput();
}
Handle FakeWindows::GetProcessWindowStation() {
  auto hold = Lock();
  return FakeDesktop::GetProcessWindowStation();
}
bool FakeWindows::GetUserObjectInformation(Handle object, std::uint32_t& flags) {
  auto hold = Lock();
  return FakeDesktop::GetUserObjectInformation(object, flags);
}
Handle FakeWindows::CreateProgressWindow(const Text& title) {
  auto hold = Lock();
  return FakeDesktop::CreateProgressWindow(title);
}
bool FakeWindows::SetProgressWindowTexts(Handle window, const Text& folder, const Text& counts,
                                         std::uint32_t position) {
  auto hold = Lock();
  return FakeDesktop::SetProgressWindowTexts(window, folder, counts, position);
}
bool FakeWindows::PeekProgressMessages(Handle window) {
  auto hold = Lock();
  return FakeDesktop::PeekProgressMessages(window);
}
bool FakeWindows::DestroyProgressWindow(Handle window) {
  auto hold = Lock();
  return FakeDesktop::DestroyProgressWindow(window);
}
std::uint32_t FakeWindows::GetWorkAreaLines() {
  auto hold = Lock();
  return FakeDesktop::GetWorkAreaLines();
}
int FakeWindows::ShowReportWindow(const Text& text, const Text& title) {
  auto hold = Lock();
  return FakeDesktop::ShowReportWindow(text, title);
}

// ---- 64-bit Windows: the real System32 --------------------------------------

bool FakeWindows::DisableFileSystemRedirection(std::uintptr_t& previous) {
  auto hold = Lock();
  Record(Call::DisableFileSystemRedirection, "");
  if (!wow64_) return false;  // ERROR_INVALID_FUNCTION outside WOW64
  previous = fs.redirectSystem32 ? 1 : 0;
  fs.redirectSystem32 = false;
  return true;
}

bool FakeWindows::RevertFileSystemRedirection(std::uintptr_t previous) {
  auto hold = Lock();
  Record(Call::RevertFileSystemRedirection, "");
  if (!wow64_) return false;
  fs.redirectSystem32 = previous != 0;
  return true;
}

// ---- The log's folders, each opened through the one before ------------------

// The fake's code page, Latin-1, as FakeNarrowCharacter reads it.
bool FakeWindows::WidenText(const Text& text, WideText& wide) {
  auto hold = Lock();
  Record(Call::WidenText, "");
  wide.clear();
  for (char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  return true;
}

// ---- UTF-16 names: the system's case table and the code page ----------------
// The fake's code page is Latin-1 (as FakeNarrowCharacter); its case table the simple capitals of
// Latin-1, Latin Extended-A, Greek and Cyrillic, as Windows's table has them
// (sharp s and the final sigma have none of their own; y with diaeresis is
// U+0178).

namespace {

char16_t Capital(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    // Pairs: even capital, odd small, except where the pairs shift by one.
    const bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    const bool small = shifted ? (c % 2 == 0) : (c % 2 == 1);
    return small ? static_cast<char16_t>(c - 1) : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

Text LoggedName(const WideText& wide) {
  Text logged;
  for (char16_t c : wide) logged += c < 0x80 ? static_cast<char>(c) : '?';
  return logged;
}

}  // namespace

bool FakeWindows::UpcaseName(const WideText& name, WideText& upper) {
  auto hold = Lock();
  Record(Call::UpcaseName, LoggedName(name));
  if (version.platformId != kPlatformWin32Nt || name.size() > 0x7FFF) return false;
  upper.clear();
  for (char16_t c : name) upper += Capital(c);
  return true;
}

bool FakeWindows::ToAnsiName(const WideText& wide, Text& text) {
  auto hold = Lock();
  Record(Call::ToAnsiName, LoggedName(wide));
  Text narrow;
  for (char16_t c : wide) {
    if (c >= 0x100 || c == 0) return false;
    narrow += static_cast<char>(c);
  }
  text = narrow;
  return true;
}

}  // namespace platform
