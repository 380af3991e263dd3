// Processes and their threads: listing, naming, reading, holding still and ending them.
// The rows of calls.h's "Processes", in its order.
#include "platform/win32/services_class.h"
#include "platform/win32/code_page.h"

#include <cstring>
#include <vector>

namespace platform {
namespace {

static_assert(sizeof(PROCESSENTRY32) == 296, "Process32First/Next are passed a dwSize of 296");
static_assert(sizeof(PROCESSENTRY32::szExeFile) == kExeFileSize, "szExeFile is copied whole");
static_assert(sizeof(THREADENTRY32) == 28, "Thread32First/Next are passed a dwSize of 28");

bool WalkProcesses(ProcessWalkFunction walk, Handle snapshot, ProcessRecord& record) {
  if (walk == nullptr) return false;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  if (!walk(ToWin(snapshot), &entry)) return false;
  record.processId = entry.th32ProcessID;
  std::memcpy(record.exeFile, entry.szExeFile, kExeFileSize);
  return true;
}

bool WalkThreads(ThreadWalkFunction walk, Handle snapshot, ThreadRecord& record) {
  if (walk == nullptr) return false;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  if (!walk(ToWin(snapshot), &entry)) return false;
  record.threadId = entry.th32ThreadID;
  record.ownerProcessId = entry.th32OwnerProcessID;
  return true;
}

}  // namespace

bool Win32Services::EnumProcesses(std::uint32_t* ids, std::uint32_t bytes, std::uint32_t& bytesReturned) {
  if (!psapi_.Bind() || psapi_.enumProcesses == nullptr) return false;
  DWORD filled = 0;
  if (!psapi_.enumProcesses(reinterpret_cast<DWORD*>(ids), bytes, &filled)) return false;
  bytesReturned = filled;
  return true;
}

Handle Win32Services::OpenProcess(std::uint32_t access, std::uint32_t processId) {
  return FromWin(::OpenProcess(access, FALSE, processId));
}

std::uint32_t Win32Services::GetModuleFileNameEx(Handle process, char16_t* buffer, std::uint32_t size) {
  if (!psapi_.Bind() || psapi_.getModuleFileNameEx == nullptr) return 0;
  return psapi_.getModuleFileNameEx(ToWin(process), nullptr, reinterpret_cast<LPWSTR>(buffer), size);
}

bool Win32Services::QueryFullProcessImageName(Handle process, char16_t* buffer, std::uint32_t& size) {
  kernel32_.Bind();
  if (kernel32_.queryFullProcessImageName == nullptr) return false;
  DWORD inOut = size;
  if (!kernel32_.queryFullProcessImageName(ToWin(process), 0, reinterpret_cast<LPWSTR>(buffer), &inOut)) {
    return false;
  }
  size = inOut;
  return true;
}

bool Win32Services::UpcaseName(const WideText& name, WideText& upper) {
  ntdll_.Bind();
  // A counted string holds at most 32,767 characters, the longest path.
  if (ntdll_.upcaseString == nullptr || name.size() > 0x7FFF) return false;
  std::vector<WCHAR> from(name.begin(), name.end());
  std::vector<WCHAR> to(name.size() + 1);
  const auto bytes = static_cast<USHORT>(name.size() * sizeof(WCHAR));
  CountedName source{bytes, bytes, from.empty() ? nullptr : from.data()};
  CountedName target{0, static_cast<USHORT>(to.size() * sizeof(WCHAR) - sizeof(WCHAR)), to.data()};
  if (ntdll_.upcaseString(&target, &source, FALSE) != kStatusSuccess) return false;
  upper.assign(reinterpret_cast<const char16_t*>(to.data()), target.length / sizeof(WCHAR));
  return true;
}

bool Win32Services::ToAnsiName(const WideText& wide, Text& text) {
  std::vector<wchar_t> ended(wide.begin(), wide.end());
  ended.push_back(L'\0');
  // A NUL inside would end the name early.
  if (wide.find(u'\0') != WideText::npos) return false;
  return NarrowUnchanged(ended.data(), text);
}

bool Win32Services::GetMainModuleBase(Handle process, std::uint64_t& base) {
  HMODULE module = nullptr;
  DWORD needed = 0;
  if (psapi_.Bind() && psapi_.enumProcessModules != nullptr &&
      psapi_.enumProcessModules(ToWin(process), &module, sizeof module, &needed) && needed >= sizeof module) {
    base = reinterpret_cast<std::uintptr_t>(module);
    return true;
  }
  return ImageBaseFromPeb(ToWin(process), base);
}

// A process started suspended has no loader's list yet, but its PEB
// already names where its image lies. Under WOW64 only a 32-bit
// process's (32-bit) PEB can be read; a 64-bit one's cannot.
bool Win32Services::ImageBaseFromPeb(HANDLE process, std::uint64_t& base) {
  ntdll_.Bind();
  const auto query = ntdll_.queryInformationProcess;
  if (query == nullptr) return false;
  ULONG_PTR ownPeb32 = 0;
  const bool selfUnderWow64 =
      query(GetCurrentProcess(), kProcessWow64Information, &ownPeb32, sizeof ownPeb32, nullptr) == kStatusSuccess &&
      ownPeb32 != 0;
  ULONG_PTR peb = 0;
  if (selfUnderWow64) {
    if (query(process, kProcessWow64Information, &peb, sizeof peb, nullptr) != kStatusSuccess) return false;
  } else {
    ProcessBasicInformation information = {};
    if (query(process, kProcessBasicInformation, &information, sizeof information, nullptr) != kStatusSuccess) {
      return false;
    }
    peb = reinterpret_cast<ULONG_PTR>(information.pebBaseAddress);
  }
  DWORD imageBase = 0;
  SIZE_T read = 0;
  if (peb == 0 || !::ReadProcessMemory(process, reinterpret_cast<const char*>(peb) + kPebImageBaseOffset, &imageBase,
                                       sizeof imageBase, &read) ||
      read != sizeof imageBase || imageBase == 0) {
    return false;
  }
  base = imageBase;
  return true;
}

bool Win32Services::ReadProcessMemory(Handle process, std::uint64_t address, void* buffer, std::uint32_t size,
                                      std::uint32_t& read) {
  read = 0;
  if (address > 0xFFFFFFFFull) return false;
  SIZE_T copied = 0;
  const BOOL whole = ::ReadProcessMemory(ToWin(process), reinterpret_cast<LPCVOID>(static_cast<std::uintptr_t>(address)),
                                         buffer, size, &copied);
  read = static_cast<std::uint32_t>(copied);
  return whole != FALSE && copied == size;
}

Handle Win32Services::CreateProcessSnapshot() {
  kernel32_.Bind();
  if (kernel32_.createSnapshot == nullptr) return kNoHandle;
  return FromWin(kernel32_.createSnapshot(TH32CS_SNAPPROCESS, 0));
}

bool Win32Services::Process32First(Handle snapshot, ProcessRecord& record) {
  kernel32_.Bind();
  return WalkProcesses(kernel32_.processFirst, snapshot, record);
}

bool Win32Services::Process32Next(Handle snapshot, ProcessRecord& record) {
  kernel32_.Bind();
  return WalkProcesses(kernel32_.processNext, snapshot, record);
}

bool Win32Services::TerminateProcess(Handle process, std::uint32_t exitCode) {
  return ::TerminateProcess(ToWin(process), exitCode) != FALSE;
}

bool Win32Services::SuspendProcess(Handle process) { return SuspendOrResume(suspension_.suspendProcess, process); }

bool Win32Services::ResumeProcess(Handle process) { return SuspendOrResume(suspension_.resumeProcess, process); }

bool Win32Services::SuspendOrResume(SuspendProcessFunction& call, Handle process) {
  suspension_.Bind();
  ntdll_.Bind();
  if (call == nullptr || ntdll_.statusToError == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return false;
  }
  const LONG status = call(ToWin(process));
  if (status >= 0) return true;
  SetLastError(ntdll_.statusToError(status));
  return false;
}

Handle Win32Services::CreateThreadSnapshot() {
  kernel32_.Bind();
  if (kernel32_.createSnapshot == nullptr) return kNoHandle;
  return FromWin(kernel32_.createSnapshot(TH32CS_SNAPTHREAD, 0));
}

bool Win32Services::Thread32First(Handle snapshot, ThreadRecord& record) {
  suspension_.Bind();
  return WalkThreads(suspension_.threadFirst, snapshot, record);
}

bool Win32Services::Thread32Next(Handle snapshot, ThreadRecord& record) {
  suspension_.Bind();
  return WalkThreads(suspension_.threadNext, snapshot, record);
}

Handle Win32Services::OpenThread(std::uint32_t access, std::uint32_t threadId) {
  suspension_.Bind();
  if (suspension_.openThread == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return kNoHandle;
  }
  return FromWin(suspension_.openThread(access, FALSE, threadId));
}

bool Win32Services::SuspendThread(Handle thread) { return ::SuspendThread(ToWin(thread)) != static_cast<DWORD>(-1); }

bool Win32Services::ResumeThread(Handle thread) { return ::ResumeThread(ToWin(thread)) != static_cast<DWORD>(-1); }

bool Win32Services::EnableDebugPrivilege() {
  if (version_.platformId != VER_PLATFORM_WIN32_NT) return false;
  tokens_.Bind();
  const auto openToken = tokens_.openProcessToken;
  const auto lookup = tokens_.lookupPrivilegeValue;
  const auto adjust = tokens_.adjustTokenPrivileges;
  if (openToken == nullptr || lookup == nullptr || adjust == nullptr) return false;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!lookup(nullptr, "SeDebugPrivilege", &privileges.Privileges[0].Luid)) return false;
  HANDLE token = nullptr;
  if (!openToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  // It succeeds also when the token lacks the privilege; only the last error tells.
  const bool adjusted = adjust(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr) != FALSE;
  const bool enabled = adjusted && GetLastError() == ERROR_SUCCESS;
  ::CloseHandle(token);
  return enabled;
}

}  // namespace platform
