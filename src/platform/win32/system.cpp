// The system: its version, command line, folders, time, threads and
// handles, and WOW64's file-system redirection.
// The rows of calls.h's "System", in its order.
#include "platform/win32/services_class.h"

#include <new>

namespace platform {
namespace {

static_assert(sizeof(OSVERSIONINFOA) == 148, "GetVersionExA is passed a size of 148");

OsVersion ReadVersion() {
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return OsVersion{};
  return OsVersion{info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion};
}

// What a new thread is to run; the thread frees it.
struct ThreadStartup {
  ThreadStart start;
  void* argument;
};

DWORD WINAPI RunThread(void* parameter) {
  const ThreadStartup startup = *static_cast<ThreadStartup*>(parameter);
  delete static_cast<ThreadStartup*>(parameter);
  startup.start(startup.argument);
  return 0;
}

}  // namespace

Win32Services::Win32Services() : version_(ReadVersion()), bound_(BindEntryPoints()) {}

OsVersion Win32Services::Version() { return version_; }

const char* Win32Services::GetCommandLine() { return GetCommandLineA(); }

std::uint32_t Win32Services::GetLastError() { return ::GetLastError(); }

std::uint32_t Win32Services::GetSystemWindowsDirectory(char* buffer, std::uint32_t size) {
  return bound_.GetSystemWindowsDirectoryA == nullptr ? 0 : bound_.GetSystemWindowsDirectoryA(buffer, size);
}

std::uint32_t Win32Services::GetWindowsDirectory(char* buffer, std::uint32_t size) {
  return GetWindowsDirectoryA(buffer, size);
}

void Win32Services::GetSystemTime(SystemTime& time) {
  SYSTEMTIME now = {};
  ::GetSystemTime(&now);
  time = SystemTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

bool Win32Services::GetComputerName(char* buffer, std::uint32_t& size) {
  DWORD inOut = size;
  const BOOL got = GetComputerNameA(buffer, &inOut);
  size = inOut;
  return got != FALSE;
}

bool Win32Services::GetSystemInfo(SystemInfo& info) {
  SYSTEM_INFO system = {};
  ::GetSystemInfo(&system);
  info.allocationGranularity = system.dwAllocationGranularity;
  info.numberOfProcessors = system.dwNumberOfProcessors;
  return true;
}

bool Win32Services::GetProcessAffinityMask(std::uint32_t& processMask) {
  const auto get = bound_.GetProcessAffinityMask;
  DWORD_PTR process = 0, system = 0;
  if (get == nullptr || !get(GetCurrentProcess(), &process, &system)) return false;
  processMask = static_cast<std::uint32_t>(process);
  return true;
}

void Win32Services::Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

Handle Win32Services::CreateThread(ThreadStart start, void* argument) {
  auto* startup = new (std::nothrow) ThreadStartup{start, argument};
  if (startup == nullptr) return kNoHandle;
  // Windows 95/98/ME fail CreateThread without an address for the id.
  DWORD id = 0;
  const HANDLE thread = ::CreateThread(nullptr, 0, RunThread, startup, 0, &id);
  if (thread == nullptr) delete startup;
  return FromWin(thread);
}

bool Win32Services::SetThreadPriority(Handle thread, int priority) {
  return ::SetThreadPriority(ToWin(thread), priority) != FALSE;
}

std::uint32_t Win32Services::WaitForSingleObject(Handle handle, std::uint32_t milliseconds) {
  return ::WaitForSingleObject(ToWin(handle), milliseconds);
}

bool Win32Services::CloseHandle(Handle handle) { return ::CloseHandle(ToWin(handle)) != FALSE; }

bool Win32Services::IsWow64Process(bool& wow64) {
  BOOL answer = FALSE;
  if (bound_.IsWow64Process == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return false;
  }
  if (!bound_.IsWow64Process(GetCurrentProcess(), &answer)) return false;
  wow64 = answer != FALSE;
  return true;
}

bool Win32Services::DisableFileSystemRedirection(std::uintptr_t& previous) {
  void* old = nullptr;
  if (bound_.Wow64DisableWow64FsRedirection == nullptr || !bound_.Wow64DisableWow64FsRedirection(&old)) return false;
  previous = reinterpret_cast<std::uintptr_t>(old);
  return true;
}

bool Win32Services::RevertFileSystemRedirection(std::uintptr_t previous) {
  return bound_.Wow64RevertWow64FsRedirection != nullptr &&
         bound_.Wow64RevertWow64FsRedirection(reinterpret_cast<void*>(previous)) != FALSE;
}

Services& RealServices() {
  static Win32Services services;
  return services;
}

}  // namespace platform
