// What the real services ask of the registry, the token and a process, and
// how they read what Windows gives back for a file's names: chosen here
// (host code, seen by the native tests) and only passed on by the real
// bodies. The fake takes the same values and keeps Windows' rules on them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/requests.h"
#include "platform/services.h"

namespace platform {

// ---- Registry -----------------------------------------------------------------
constexpr std::uint32_t kKeyCreateSubKey = 0x0004;  // KEY_CREATE_SUB_KEY
constexpr std::uint32_t kKeyRead = 0x00020019;      // KEY_READ: neither sets values nor creates keys

// RegOpenKeyA's keys and RegOpenKeyToQuery's: values are read, nothing written.
constexpr std::uint32_t QueryKeyAccess() { return kKeyQueryValue; }
// The Application log's key, under which the source's key is created.
constexpr std::uint32_t SubkeyParentAccess() { return kKeyCreateSubKey; }
// The source's key as RegCreateKeyEx opens or creates it: its two values are
// written through it.
constexpr std::uint32_t CreatedKeyAccess() { return kKeySetValue; }


// ---- The debug privilege ------------------------------------------------------
constexpr std::uint32_t kTokenAdjustPrivileges = 0x0020;  // TOKEN_ADJUST_PRIVILEGES
constexpr std::uint32_t kTokenQuery = 0x0008;             // TOKEN_QUERY
constexpr std::uint32_t kPrivilegeEnabled = 0x00000002;   // SE_PRIVILEGE_ENABLED

struct PrivilegeRequest {
  const char* name = nullptr;       // LookupPrivilegeValueA's
  std::uint32_t tokenAccess = 0;    // OpenProcessToken's
  std::uint32_t attributes = 0;     // the privilege's, as AdjustTokenPrivileges sets them
};

// SeDebugPrivilege, enabled: 0 as its attributes would disable it. 95/98/ME
// have no tokens.
inline bool HasTokens(const OsVersion& version) { return IsNtFamily(version); }
inline PrivilegeRequest DebugPrivilegeRequest() {
  PrivilegeRequest request;
  request.name = "SeDebugPrivilege";
  request.tokenAccess = kTokenAdjustPrivileges | kTokenQuery;
  request.attributes = kPrivilegeEnabled;
  return request;
}

// ---- A process's main module ------------------------------------------------------
// Where its image's base is read: the loader's list (EnumProcessModules),
// or, where that lists nothing yet (a process started suspended), the PEB.
enum class ModuleBaseSource { LoaderList, Peb };
inline ModuleBaseSource MainModuleBaseSource(bool listed, std::uint32_t needed, std::uint32_t moduleSize) {
  return listed && needed >= moduleSize ? ModuleBaseSource::LoaderList : ModuleBaseSource::Peb;
}
// Which PEB a 32-bit program can read: under WOW64 only a 32-bit process's
// 32-bit one (ProcessWow64Information); else ProcessBasicInformation's.
constexpr std::uint32_t kProcessBasicInformationClass = 0;   // ProcessBasicInformation
constexpr std::uint32_t kProcessWow64InformationClass = 26;  // ProcessWow64Information
inline std::uint32_t PebInformationClass(bool selfUnderWow64) {
  return selfUnderWow64 ? kProcessWow64InformationClass : kProcessBasicInformationClass;
}

// ---- Every name of a file (FindFirstFileNameW, FindNextFileNameW) ------------------
constexpr std::uint32_t kErrorHandleEof = 38;  // ERROR_HANDLE_EOF: no more names

// What to do after one call: take the name in the buffer, ask again with a
// buffer of the size Windows said it needs (once), or give up.
enum class NameStep { Take, Grow, Fail };
inline NameStep AfterFileNameCall(bool succeeded, std::uint32_t error, std::uint32_t needed,
                                  std::size_t bufferSize, bool grownAlready) {
  if (succeeded) return NameStep::Take;
  if (error == static_cast<std::uint32_t>(kErrorMoreData) && needed > bufferSize && !grownAlready) {
    return NameStep::Grow;
  }
  return NameStep::Fail;
}

// The name a successful call left in a buffer of size units: up to its
// NUL, which must lie inside the buffer; a name from a volume's root, so it
// begins with its backslash. False for anything else.
inline bool NameInBuffer(const char16_t* buffer, std::size_t size, WideText& name) {
  std::size_t length = 0;
  while (length < size && buffer[length] != u'\0') ++length;
  if (length == size || length < 2 || buffer[0] != u'\\') return false;
  name.assign(buffer, length);
  return true;
}

// The listing of names is whole only when it ended with ERROR_HANDLE_EOF.
inline bool NamesComplete(std::uint32_t lastError) { return lastError == kErrorHandleEof; }

// A name listed from its volume's root ("\Users\x.exe") on the path that
// volume is mounted at ("C:\" or "C:\Mount\Data\"): one backslash between.
// Empty when either is not of that form.
inline Text JoinedToVolume(const Text& mount, const Text& name) {
  if (mount.size() < 3 || mount.back() != '\\' || name.size() < 2 || name[0] != '\\' || name[1] == '\\') {
    return Text();
  }
  return mount + name.substr(1);
}

}  // namespace platform
