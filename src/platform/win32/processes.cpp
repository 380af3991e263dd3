// Processes and their threads: listing, naming, reading, holding still and ending them.
// The rows of calls.h's "Processes", in its order.
#include "platform/win32/services_class.h"
#include "platform/system_requests.h"
#include "platform/win32/code_page.h"

#include <cstring>
#include <vector>

namespace platform {
namespace {

static_assert(sizeof(PROCESSENTRY32) == 296, "Process32First/Next are passed a dwSize of 296");
static_assert(sizeof(PROCESSENTRY32::szExeFile) == kExeFileSize, "szExeFile is copied whole");
static_assert(sizeof(THREADENTRY32) == 28, "Thread32First/Next are passed a dwSize of 28");

bool WalkProcesses(decltype(EntryPoints::Process32First) walk, Handle snapshot, ProcessRecord& record) {
  if (walk == nullptr) return false;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  if (!walk(ToWin(snapshot), &entry)) return false;
  record.processId = entry.th32ProcessID;
  std::memcpy(record.exeFile, entry.szExeFile, kExeFileSize);
  return true;
}

bool WalkThreads(decltype(EntryPoints::Thread32First) walk, Handle snapshot, ThreadRecord& record) {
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
  if (!BindPsapi(bound_) || bound_.EnumProcesses == nullptr) return false;
  DWORD filled = 0;
  if (!bound_.EnumProcesses(reinterpret_cast<DWORD*>(ids), bytes, &filled)) return false;
  bytesReturned = filled;
  return true;
}

Handle Win32Services::OpenProcess(std::uint32_t access, std::uint32_t processId) {
  return FromWin(::OpenProcess(access, FALSE, processId));
}

std::uint32_t Win32Services::GetModuleFileNameEx(Handle process, char16_t* buffer, std::uint32_t size) {
  if (!BindPsapi(bound_) || bound_.GetModuleFileNameExW == nullptr) return 0;
  return bound_.GetModuleFileNameExW(ToWin(process), nullptr, reinterpret_cast<LPWSTR>(buffer), size);
}

bool Win32Services::QueryFullProcessImageName(Handle process, char16_t* buffer, std::uint32_t& size) {
  if (bound_.QueryFullProcessImageNameW == nullptr) return false;
  DWORD inOut = size;
  if (!bound_.QueryFullProcessImageNameW(ToWin(process), 0, reinterpret_cast<LPWSTR>(buffer), &inOut)) {
    return false;
  }
  size = inOut;
  return true;
}

bool Win32Services::UpcaseName(const WideText& name, WideText& upper) {
  // A counted string holds at most 32,767 characters, the longest path.
  if (bound_.RtlUpcaseUnicodeString == nullptr || name.size() > 0x7FFF) return false;
  std::vector<WCHAR> from(name.begin(), name.end());
  std::vector<WCHAR> to(name.size() + 1);
  const auto bytes = static_cast<USHORT>(name.size() * sizeof(WCHAR));
  CountedName source{bytes, bytes, from.empty() ? nullptr : from.data()};
  CountedName target{0, static_cast<USHORT>(to.size() * sizeof(WCHAR) - sizeof(WCHAR)), to.data()};
  if (bound_.RtlUpcaseUnicodeString(&target, &source, FALSE) != kStatusSuccess) return false;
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
  const bool listed = BindPsapi(bound_) && bound_.EnumProcessModules != nullptr &&
                      bound_.EnumProcessModules(ToWin(process), &module, sizeof module, &needed);
  if (MainModuleBaseSource(listed, needed, sizeof module) == ModuleBaseSource::LoaderList) {
    base = reinterpret_cast<std::uintptr_t>(module);
    return true;
  }
  return ImageBaseFromPeb(ToWin(process), base);
}

// A process started suspended has no loader's list yet, but its PEB
// already names where its image lies. Under WOW64 only a 32-bit
// process's (32-bit) PEB can be read; a 64-bit one's cannot.
bool Win32Services::ImageBaseFromPeb(HANDLE process, std::uint64_t& base) {
  const auto query = bound_.NtQueryInformationProcess;
  if (query == nullptr) return false;
  ULONG_PTR ownPeb32 = 0;
  const bool selfUnderWow64 =
      query(GetCurrentProcess(), kProcessWow64Information, &ownPeb32, sizeof ownPeb32, nullptr) == kStatusSuccess &&
      ownPeb32 != 0;
  ULONG_PTR peb = 0;
  const ULONG informationClass = PebInformationClass(selfUnderWow64);
  if (informationClass == kProcessWow64Information) {
    if (query(process, informationClass, &peb, sizeof peb, nullptr) != kStatusSuccess) return false;
  } else {
    ProcessBasicInformation information = {};
    if (query(process, informationClass, &information, sizeof information, nullptr) != kStatusSuccess) {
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
  if (bound_.CreateToolhelp32Snapshot == nullptr) return kNoHandle;
  return FromWin(bound_.CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
}

bool Win32Services::Process32First(Handle snapshot, ProcessRecord& record) {
  return WalkProcesses(bound_.Process32First, snapshot, record);
}

bool Win32Services::Process32Next(Handle snapshot, ProcessRecord& record) {
  return WalkProcesses(bound_.Process32Next, snapshot, record);
}

bool Win32Services::TerminateProcess(Handle process, std::uint32_t exitCode) {
  return ::TerminateProcess(ToWin(process), exitCode) != FALSE;
}

bool Win32Services::SuspendProcess(Handle process) { return SuspendOrResume(bound_.NtSuspendProcess, process); }

bool Win32Services::ResumeProcess(Handle process) { return SuspendOrResume(bound_.NtResumeProcess, process); }

bool Win32Services::SuspendOrResume(decltype(EntryPoints::NtSuspendProcess) call, Handle process) {
  if (call == nullptr || bound_.RtlNtStatusToDosError == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return false;
  }
  const LONG status = call(ToWin(process));
  if (status >= 0) return true;
  SetLastError(bound_.RtlNtStatusToDosError(status));
  return false;
}

Handle Win32Services::CreateThreadSnapshot() {
  if (bound_.CreateToolhelp32Snapshot == nullptr) return kNoHandle;
  return FromWin(bound_.CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
}

bool Win32Services::Thread32First(Handle snapshot, ThreadRecord& record) {
  return WalkThreads(bound_.Thread32First, snapshot, record);
}

bool Win32Services::Thread32Next(Handle snapshot, ThreadRecord& record) {
  return WalkThreads(bound_.Thread32Next, snapshot, record);
}

Handle Win32Services::OpenThread(std::uint32_t access, std::uint32_t threadId) {
  if (bound_.OpenThread == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return kNoHandle;
  }
  return FromWin(bound_.OpenThread(access, FALSE, threadId));
}

bool Win32Services::SuspendThread(Handle thread) { return ::SuspendThread(ToWin(thread)) != static_cast<DWORD>(-1); }

bool Win32Services::ResumeThread(Handle thread) { return ::ResumeThread(ToWin(thread)) != static_cast<DWORD>(-1); }

bool Win32Services::EnableDebugPrivilege() {
  if (!HasTokens(version_)) return false;
  const auto openToken = bound_.OpenProcessToken;
  const auto lookup = bound_.LookupPrivilegeValueA;
  const auto adjust = bound_.AdjustTokenPrivileges;
  if (openToken == nullptr || lookup == nullptr || adjust == nullptr) return false;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  const PrivilegeRequest request = DebugPrivilegeRequest();
  privileges.Privileges[0].Attributes = request.attributes;
  if (!lookup(nullptr, request.name, &privileges.Privileges[0].Luid)) return false;
  HANDLE token = nullptr;
  if (!openToken(GetCurrentProcess(), request.tokenAccess, &token)) return false;
  // It succeeds also when the token lacks the privilege; only the last error tells.
  const bool adjusted = adjust(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr) != FALSE;
  const bool enabled = adjusted && GetLastError() == ERROR_SUCCESS;
  ::CloseHandle(token);
  return enabled;
}

}  // namespace platform
