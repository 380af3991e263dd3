#include "platform/win32/nt_calls.h"

#include "platform/win32/code_page.h"

#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// A DLL loaded by its full path in the system folder. A bare name would be
// searched for in the exe's own folder first, where a standard user may have
// put a DLL of the same name; this program runs elevated.
HMODULE LoadSystemLibrary(const char* name) {
  char path[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(path, MAX_PATH);
  if (length == 0 || length + 1 + std::strlen(name) >= MAX_PATH) return nullptr;
  path[length] = '\\';
  std::strcpy(path + length + 1, name);
  return LoadLibraryA(path);
}

}  // namespace

void NtdllCalls::Bind() {
  if (bound) return;
  bound = true;
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr) return;
  setInformationFile = FindCall<SetInformationFileFunction>(ntdll, "NtSetInformationFile");
  queryInformationFile = FindCall<QueryInformationFileFunction>(ntdll, "NtQueryInformationFile");
  queryDirectoryFile = FindCall<QueryDirectoryFileFunction>(ntdll, "NtQueryDirectoryFile");
  statusToError = FindCall<StatusToErrorFunction>(ntdll, "RtlNtStatusToDosError");
  upcaseString = FindCall<UpcaseStringFunction>(ntdll, "RtlUpcaseUnicodeString");
  queryInformationProcess = FindCall<QueryInformationProcessFunction>(ntdll, "NtQueryInformationProcess");
}

void Kernel32Calls::Bind() {
  if (bound) return;
  bound = true;
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  createSnapshot = FindCall<SnapshotFunction>(kernel, "CreateToolhelp32Snapshot");
  processFirst = FindCall<ProcessWalkFunction>(kernel, "Process32First");
  processNext = FindCall<ProcessWalkFunction>(kernel, "Process32Next");
  queryFullProcessImageName = FindCall<QueryFullProcessImageNameFunction>(kernel, "QueryFullProcessImageNameW");
  getSystemWindowsDirectory = FindCall<GetSystemWindowsDirectoryFunction>(kernel, "GetSystemWindowsDirectoryA");
  findFirstFileName = FindCall<FindFirstFileNameFunction>(kernel, "FindFirstFileNameW");
  findNextFileName = FindCall<FindNextFileNameFunction>(kernel, "FindNextFileNameW");
  getVolumePathName = FindCall<GetVolumePathNameFunction>(kernel, "GetVolumePathNameW");
}

void SuspensionCalls::Bind() {
  if (bound) return;
  bound = true;
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll != nullptr) {
    suspendProcess = FindCall<SuspendProcessFunction>(ntdll, "NtSuspendProcess");
    resumeProcess = FindCall<SuspendProcessFunction>(ntdll, "NtResumeProcess");
  }
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  threadFirst = FindCall<ThreadWalkFunction>(kernel, "Thread32First");
  threadNext = FindCall<ThreadWalkFunction>(kernel, "Thread32Next");
  openThread = FindCall<OpenThreadFunction>(kernel, "OpenThread");
}

void TokenCalls::Bind() {
  if (bound) return;
  bound = true;
  const HMODULE advapi = GetModuleHandleA("advapi32.dll");
  if (advapi == nullptr) return;
  openProcessToken = FindCall<OpenProcessTokenFunction>(advapi, "OpenProcessToken");
  lookupPrivilegeValue = FindCall<LookupPrivilegeValueFunction>(advapi, "LookupPrivilegeValueA");
  adjustTokenPrivileges = FindCall<AdjustTokenPrivilegesFunction>(advapi, "AdjustTokenPrivileges");
}

void PathNameCalls::Bind() {
  if (bound) return;
  bound = true;
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  finalPathName = FindCall<FinalPathFunction>(kernel, "GetFinalPathNameByHandleA");
  longPathName = FindCall<LongPathFunction>(kernel, "GetLongPathNameA");
}

bool PsapiCalls::Bind() {
  if (module != nullptr) return true;
  const HMODULE loaded = LoadSystemLibrary("PSAPI.DLL");
  if (reinterpret_cast<std::uintptr_t>(loaded) < 32) return false;
  module = loaded;
  enumProcesses = FindCall<EnumProcessesFunction>(loaded, "EnumProcesses");
  getModuleFileNameEx = FindCall<GetModuleFileNameExFunction>(loaded, "GetModuleFileNameExW");
  enumProcessModules = FindCall<EnumProcessModulesFunction>(loaded, "EnumProcessModules");
  return true;
}

void WindowStationCalls::Bind() {
  if (bound) return;
  bound = true;
  const HMODULE user = GetModuleHandleA("user32.dll");
  if (user == nullptr) return;
  processWindowStation = FindCall<WindowStationFunction>(user, "GetProcessWindowStation");
  userObjectInformation = FindCall<UserObjectInformationFunction>(user, "GetUserObjectInformationA");
}

void RedirectionCalls::Bind() {
  if (bound) return;
  bound = true;
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  disable = FindCall<RedirectionFunction>(kernel, "Wow64DisableWow64FsRedirection");
  revert = FindCall<RevertRedirectionFunction>(kernel, "Wow64RevertWow64FsRedirection");
}

void RelativeOpenCalls::Bind() {
  if (bound) return;
  bound = true;
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr) return;
  createFile = FindCall<CreateFileFunction>(ntdll, "NtCreateFile");
}

void EventLogCalls::Bind() {
  if (bound) return;
  bound = true;
  const HMODULE advapi = GetModuleHandleA("advapi32.dll");
  if (advapi == nullptr) return;
  registerSource = FindCall<RegisterEventSourceFunction>(advapi, "RegisterEventSourceA");
  report = FindCall<ReportEventFunction>(advapi, "ReportEventW");
  deregisterSource = FindCall<DeregisterEventSourceFunction>(advapi, "DeregisterEventSource");
}

}  // namespace platform
