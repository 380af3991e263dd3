// The fake's processes: PSAPI, ToolHelp32 and what opening, querying and
// terminating a process does.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>
#include <optional>
#include <string>

#include "fake/fake_file_system.h"
#include "fake/fake_room.h"

namespace platform {

struct FakeProcess {
  std::uint32_t id = 0;
  Text imagePath;            // the image's Win32 path as the fake's files are named
  // The same in UTF-16, as QueryFullProcessImageNameW reports it: imagePath
  // widened, unless it was added with characters outside the code page
  // (imagePath then has {U+XXXX} for each, as FakeNarrowText writes them).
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
  // Its threads (AddProcess gives it one), each suspended while its count
  // is above 0; a process whose every thread is suspended runs no code.
  struct Thread {
    std::uint32_t id = 0;
    std::uint32_t suspendCount = 0;
  };
  std::vector<Thread> threads;
  // A watchdog (one of a pair, or a launcher): while it runs and is not
  // held still, it starts this image again as soon as no process runs it
  // and its file is there.
  Text restarts;
  // The program it runs, as its memory holds it from its main module's base
  // on: when unset, the bytes of the file at imagePath (while there is one).
  // Set to another program's: a file renamed away while it runs, or
  // another file put at its path.
  std::optional<std::string> image;
  // Its loader's list and memory can be read (not so for a 64-bit process
  // seen from WOW64).
  bool memoryReadable = true;

  bool HeldStill() const;
};

class FakeProcesses : public FakeRoom {
 public:
  FakeProcesses(FakeHandles& handles, FakeCallLog& calls, FakeSystem& system)
      : FakeRoom(handles, calls, system) {}

  // The reference stays valid for the fake's life.
  FakeProcess& AddProcess(std::uint32_t id, const Text& imagePath);
  FakeProcess& AddProcess(std::uint32_t id, const WideText& imagePath);
  FakeProcess* FindProcess(std::uint32_t id);
  // The ids of the running processes whose image is at that path.
  std::vector<std::uint32_t> RunningIds(const Text& imagePath) const;
  // Whether a running process's image is the file of fs with that identity.
  bool ImageInUse(const FakeFileSystem& fs, std::uint32_t fileId) const;

  // --- Its calls: the rows of calls.h that name its room -----------------
#define SWEEP_FAKE_Processes(declaration) declaration
#include "fake/fake_room_calls.h"

  // Where every fake process's main module lies.
  static constexpr std::uint64_t kImageBase = 0x400000;

 private:
  // What the watchdogs do once a process ended or was resumed: each one
  // running and not held still starts its image again where none runs it
  // and fs has its file.
  void RunWatchdogs(const FakeFileSystem& fs);
  // The running process a handle with the needed rights was opened for.
  FakeProcess* QueriedThrough(Handle process, std::uint32_t needed);
  // Suspends (by 1) or resumes (by -1) every thread of the process a handle
  // with PROCESS_SUSPEND_RESUME reaches.
  bool SuspendOrResume(Handle process, int by);
  // The running process and its thread a thread handle with that right reaches.
  FakeProcess::Thread* ThreadThrough(Handle thread);
  bool CountSuspension(Handle thread, int by);
  // What its memory holds of its program; false when nothing can be read.
  bool ImageBytes(FakeFileSystem& fs, const FakeProcess& process, std::string& bytes) const;

  // A deque, so the reference AddProcess returns stays valid when more are added.
  std::deque<FakeProcess> processes_;
  std::map<std::uint32_t, std::size_t> processIndex_;  // id -> latest in processes_
  std::uint32_t nextThreadId_ = 0x10000;
  std::uint32_t nextRestartedId_ = 0x8000;  // ids of the processes watchdogs start
};

}  // namespace platform
