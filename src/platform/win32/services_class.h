// The real Windows services (RealServices): each member is the Win32 call
// its row of calls.h names, through the ANSI entry points, for Windows 95 to
// 11. The bodies live in one file per room of calls.h (system.cpp,
// files.cpp, folders.cpp, processes.cpp, registry.cpp, event_log.cpp,
// desktop.cpp), each in the order of its rows. Functions that older systems
// lack (PSAPI, ToolHelp32, and newer calls of kernel32 and ntdll) are bound
// at run time (nt_calls.h) so the program still loads where they are missing.
#pragma once

#include "platform/services.h"
#include "platform/win32/nt_calls.h"

#include <windows.h>

// <windows.h> maps these names to their A/W entry points; here they are the
// members of Services.
#undef CreateFileMapping
#undef DeleteFile
#undef ExpandEnvironmentStrings
#undef FindFirstFile
#undef FindNextFile
#undef GetDriveType
#undef GetLogicalDriveStrings
#undef GetVolumeInformation
#undef GetCommandLine
#undef GetComputerName
#undef GetFileAttributes
#undef SetFileAttributes
#undef GetFinalPathNameByHandle
#undef GetFullPathName
#undef GetLongPathName
#undef GetVolumePathName
#undef GetSystemWindowsDirectory
#undef GetUserObjectInformation
#undef GetWindowsDirectory
#undef MessageBox
#undef QueryFullProcessImageName
#undef RegOpenKey
#undef RegQueryValue
#undef RegisterEventSource
#undef RegCreateKeyEx
#undef RegSetValue
#undef ReportEvent

namespace platform {

inline HANDLE ToWin(Handle handle) { return reinterpret_cast<HANDLE>(handle); }
inline Handle FromWin(HANDLE handle) { return reinterpret_cast<Handle>(handle); }

class Win32Services final : public Services {
 public:
  Win32Services();

#define SWEEP_CALL(room, name, result, parameters, ...) result name parameters override;
#define SWEEP_CALL_UNCOUNTED(room, name, result, parameters, ...) result name parameters override;
#include "platform/calls.h"

 private:
  // folders.cpp
  LONG QueryFolder(Handle folder, LONGLONG* buffer, ULONG informationClass, bool restart, bool oneEntry,
                   IoStatusBlock& status);
  // processes.cpp
  bool ImageBaseFromPeb(HANDLE process, std::uint64_t& base);
  bool SuspendOrResume(SuspendProcessFunction& call, Handle process);

  const OsVersion version_;
  RelativeOpenCalls relativeOpens_;
  RedirectionCalls redirection_;
  PsapiCalls psapi_;
  Kernel32Calls kernel32_;
  NtdllCalls ntdll_;
  PathNameCalls pathNames_;
  WindowStationCalls windowStation_;
  EventLogCalls eventLog_;  // the Event Log's, bound at first use
  TokenCalls tokens_;
  SuspensionCalls suspension_;  // holding a process still before it is ended
};

}  // namespace platform
