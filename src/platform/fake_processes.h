// The fake's processes: PSAPI, ToolHelp32 and what opening, querying and
// terminating a process does.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

#include "platform/fake_file_system.h"
#include "platform/fake_handles.h"

namespace platform {

struct FakeProcess {
  std::uint32_t id = 0;
  Text imagePath;            // the image's Win32 path in the fake's code page
  // The same in UTF-16, as QueryFullProcessImageNameW reports it: imagePath
  // widened, unless it was added with characters outside the code page
  // (imagePath then has '?' for each).
  WideText wideImagePath;
  // What GetModuleFileNameExW reports when it is not imagePath: NT 4.0 to 7
  // name some system images in native forms (\SystemRoot\System32\smss.exe,
  // \??\C:\WINDOWS\system32\winlogon.exe).
  Text moduleFileName;
  Text exeFile;              // what ToolHelp32 reports; imagePath when empty
  bool openable = true;      // OpenProcess succeeds
  bool nameReadable = true;  // its image name can be read at all
  // Started suspended, or a 64-bit process seen from WOW64: GetModuleFileNameExW
  // fails, QueryFullProcessImageNameW does not.
  bool suspended = false;
  bool terminable = true;    // TerminateProcess succeeds
  bool running = true;
  // Its security gives access to another user and SYSTEM only: the full
  // rights need SeDebugPrivilege, the limited query (Vista and later) does not.
  bool otherUser = false;
  // A protected process: only the limited query, whatever the privilege.
  bool protectedProcess = false;
};

class FakeProcesses : protected virtual FakeHandles, protected virtual FakeCallLog {
 public:
  // Copied, never moved: the shared parts are reached by more than one path.
  FakeProcesses() = default;
  FakeProcesses(const FakeProcesses&) = default;
  FakeProcesses& operator=(const FakeProcesses&) = default;

  bool psapiLoadable = true;
  bool toolhelpPresent = true;
  bool snapshotFails = false;
  // QueryFullProcessImageNameW is there (Vista and later).
  bool queryFullProcessImageNamePresent = false;
  bool debugPrivilegeHeld = true;  // the token has SeDebugPrivilege (an administrator's)
  bool debugPrivilegeEnabled = false;

  // The reference stays valid for the fake's life.
  FakeProcess& AddProcess(std::uint32_t id, const Text& imagePath);
  FakeProcess& AddProcess(std::uint32_t id, const WideText& imagePath);
  FakeProcess* FindProcess(std::uint32_t id);

 protected:
  // Whether a running process's image is the file of fs with that identity.
  bool ImageInUse(const FakeFileSystem& fs, std::uint32_t fileId) const;

  bool EnumProcesses(std::uint32_t* ids, std::uint32_t bytes, std::uint32_t& bytesReturned);
  Handle OpenProcess(std::uint32_t access, std::uint32_t processId);
  std::uint32_t GetModuleFileNameEx(Handle process, char16_t* buffer, std::uint32_t size);
  bool QueryFullProcessImageName(Handle process, char16_t* buffer, std::uint32_t& size);
  Handle CreateProcessSnapshot();
  bool Process32First(Handle snapshot, ProcessRecord& record);
  bool Process32Next(Handle snapshot, ProcessRecord& record);
  bool TerminateProcess(Handle process, std::uint32_t exitCode);
  // The NT family's tokens have privileges; 95/98/ME's processes have no token.
  bool EnableDebugPrivilege(bool ntFamily);

 private:
  // The running process a handle with the needed rights was opened for.
  FakeProcess* QueriedThrough(Handle process, std::uint32_t needed);

  // A deque, so the reference AddProcess returns stays valid when more are added.
  std::deque<FakeProcess> processes_;
  std::map<std::uint32_t, std::size_t> processIndex_;  // id -> latest in processes_
};

}  // namespace platform
