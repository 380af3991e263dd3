// An in-memory Windows for the unit tests: files (FakeFileSystem), environment,
// registry, processes, the message box and the Event Log, with an audit of every handle
// handed out (FakeWindows, its rooms its members); and FakeServices, that Windows under the one
// fault layer (tests/support/faults.h), as the unit tests use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ascii_text.h"
#include "call_names.h"
#include "fake/fake_desktop.h"
#include "fake/fake_event_log.h"
#include "fake/fake_file_system.h"
#include "fake/fake_files.h"
#include "fake/fake_handles.h"
#include "fake/fake_processes.h"
#include "fake/fake_registry.h"
#include "fake/fake_room.h"
#include "fake/fake_system.h"
#include "platform/services.h"
#include "faults.h"

namespace platform {

class FakeThread;  // fake_services.cpp: a real thread

// The system's own calls: its folders, clock and name, the program's
// command line, threads, waits, closing handles, and 64-bit Windows' file
// system redirection.
class FakeSystemCalls : public FakeRoom {
 public:
  // CloseHandle of a file or mapping is the files' release.
  FakeSystemCalls(FakeHandles& handles, FakeCallLog& calls, FakeSystem& system, FakeFiles& files)
      : FakeRoom(handles, calls, system), files_(files) {}

  bool wow64 = false;  // a 32-bit program on 64-bit Windows (FakeWindows::SetWow64)

  // --- Its calls: the rows of calls.h that name its room -----------------
#define SWEEP_FAKE_System(declaration) declaration
#include "fake/fake_room_calls.h"

 private:
  Bound<FakeFiles> files_;
};

// Composes the rooms into one Services: the system's own calls, files and
// folders (fake_files.h), processes, registry, desktop and Event Log
// (fake_processes.h, fake_registry.h, fake_desktop.h, fake_event_log.h),
// each a member, over one table of handles and one call log
// (fake_handles.h) and the system they play (fake_system.h), which the
// tests set up and read here. Each call of calls.h is made here from its
// row: under the fake's lock, its line written to the call log, answered by
// the room the row names.
class FakeWindows : public Services, public FakeHandles, public FakeCallLog, public FakeSystem {
 public:
  FakeWindows();
  ~FakeWindows() override;

  // The file system's own, for short.
  FakeFile& AddFile(const Text& path, std::string contents) {
    return fs.AddFile(path, std::move(contents));
  }
  FakeFile* FindFile(const Text& path) { return fs.FindFile(path); }
  bool HasFile(const Text& path) { return FindFile(path) != nullptr; }
  FakeFile& AddSecondName(const Text& path, const Text& secondName) {
    return fs.AddSecondName(path, secondName);
  }
  void MoveFile(const Text& from, const Text& to) { fs.MoveFile(from, to); }
  void MoveFolder(const Text& from, const Text& to) { fs.MoveFolder(from, to); }

  // Another program that held the file at path open (its flags in
  // FakeFile) closes its handle: a deletion pending on the file takes it
  // now, unless a handle of ours still holds it.
  void OtherProgramLetGo(const Text& path) {
    auto hold = Lock();
    files_.OtherProgramLetGo(path);
  }
  // That program, holding the file with DELETE access, clears the delete
  // disposition set through another handle (FileDispositionInformation
  // FALSE through its own): the file stays when the last handle closes.
  // False when no such program holds it or no deletion is pending.
  bool TakeBackDeletion(const Text& path) {
    auto hold = Lock();
    return files_.TakeBackDeletion(path);
  }

  // A folder: opening it as a file for writing is refused (error 5).
  void AddFolder(const Text& path);

  // Sets commandLine to the program's name followed by arguments.
  void SetArguments(const Text& arguments);

  // A 32-bit program on 64-bit Windows: paths under the Windows folder's
  // System32 reach SysWOW64 unless the redirection is off (one switch for
  // every thread: the digest threads go by handles only).
  // Its registry's HKLM\SOFTWARE is the 32-bit view (registryViews), and
  // IsWow64Process says so.
  void SetWow64() { fs.redirectSystem32 = systemCalls_.wow64 = registryViews = true; }

  // The processes' own (fake_processes.h). The reference stays valid for the fake's life.
  FakeProcess& AddProcess(std::uint32_t id, const Text& imagePath) { return processes_.AddProcess(id, imagePath); }
  FakeProcess& AddProcess(std::uint32_t id, const WideText& imagePath) {
    return processes_.AddProcess(id, imagePath);
  }
  FakeProcess* FindProcess(std::uint32_t id) { return processes_.FindProcess(id); }
  std::vector<std::uint32_t> RunningIds(const Text& imagePath) const { return processes_.RunningIds(imagePath); }

  // The registry's and the environment's own (fake_registry.h).
  void InstallTypicalSystem() { registry_.InstallTypicalSystem(); }
  void SetEnv(const Text& name, const Text& value) { registry_.SetEnv(name, value); }
  void RemoveEnv(const Text& name) { registry_.RemoveEnv(name); }
  void SetRegistryString(const Text& subkey, const Text& name, const Text& value) {
    registry_.SetRegistryString(subkey, name, value);
  }
  void SetRegistryBytes(const Text& subkey, const Text& name, const std::string& bytes,
                        std::uint32_t type = FakeRegistry::kRegBinary) {
    registry_.SetRegistryBytes(subkey, name, bytes, type);
  }
  void RemoveRegistryValue(const Text& subkey, const Text& name) { registry_.RemoveRegistryValue(subkey, name); }
  void AddRegistryKey(const Text& subkey) { registry_.AddRegistryKey(subkey); }
  bool HasRegistryKey(const Text& subkey) const { return registry_.HasRegistryKey(subkey); }
  std::string RegistryValue(const Text& subkey, const Text& name) const {
    return registry_.RegistryValue(subkey, name);
  }
  std::map<Text, std::string> RegistryValues(const Text& subkey) const { return registry_.RegistryValues(subkey); }
  void AddRegistryLink(const Text& link, const Text& target) { registry_.AddRegistryLink(link, target); }

  // --- Services --------------------------------------------------------------
  // Safe to share between threads: each call holds the fake's lock, except
  // while ReadMappedBytes runs its reader and while a thread is waited for
  // (CreateThread starts a real thread).
  OsVersion Version() override { return version; }
#define SWEEP_FAKE_ROOM_System systemCalls_
#define SWEEP_FAKE_ROOM_Files files_
#define SWEEP_FAKE_ROOM_Folders files_
#define SWEEP_FAKE_ROOM_Processes processes_
#define SWEEP_FAKE_ROOM_Registry registry_
#define SWEEP_FAKE_ROOM_EventLog eventLog_
#define SWEEP_FAKE_ROOM_Desktop desktop_
#define SWEEP_CALL(room, name, result, parameters, arguments, failure, lastError) \
  result name parameters override {                                               \
    auto hold = Lock();                                                           \
    Record(Call::name, NamedDetail arguments);                                    \
    return SWEEP_FAKE_ROOM_##room.name arguments;                                 \
  }
#include "platform/calls.h"
#undef SWEEP_FAKE_ROOM_System
#undef SWEEP_FAKE_ROOM_Files
#undef SWEEP_FAKE_ROOM_Folders
#undef SWEEP_FAKE_ROOM_Processes
#undef SWEEP_FAKE_ROOM_Registry
#undef SWEEP_FAKE_ROOM_EventLog
#undef SWEEP_FAKE_ROOM_Desktop

 protected:
  // Waits for the threads never closed: they end before the fake goes.
  void JoinThreads();

 private:
  // The rooms, each bound to the shared parts above (and to the rooms it
  // hands some of its work to, declared before it).
  FakeProcesses processes_{*this, *this, *this};
  FakeFiles files_{*this, *this, *this, processes_};
  FakeRegistry registry_{*this, *this, *this};
  FakeEventLog eventLog_{*this, *this, *this};
  FakeDesktop desktop_{*this, *this, *this, files_};
  FakeSystemCalls systemCalls_{*this, *this, *this, files_};
};

// The fake Windows under the fault layer: what a test hands the program. The
// faults, the calls counted and the actions of other programs belong to the
// layer; what the program did to the system, to the Windows beneath.
class FakeServices : public FakeWindows {
 public:
  FakeServices() : beneath_(*this), faults_(std::make_unique<sweep_test::Faults>(beneath_)) {}
  FakeServices(const FakeServices&) = delete;
  // Threads still running call through the layer: they end first.
  ~FakeServices() override { JoinThreads(); }
  // Takes the other's Windows along, under a fault layer of its own with no
  // fault set.
  FakeServices& operator=(const FakeServices& other) {
    FakeWindows::operator=(other);
    faults_ = std::make_unique<sweep_test::Faults>(beneath_);
    return *this;
  }

  // The n-th call (counting from 1, over all kinds) returns its failure value.
  void FailNthCall(std::size_t n) { faults_->FailNthCall(n); }
  void FailEveryCall(Call call) { faults_->FailEveryCall(call); }
  // The n-th call throws std::bad_alloc, as exhausted memory would.
  void ThrowOnNthCall(std::size_t n) { faults_->ThrowOnNthCall(n); }
  // Runs action once, just before the next call of that kind: another
  // program changing the system at that moment.
  void BeforeNextCall(Call call, std::function<void()> action) {
    faults_->BeforeNextCall(call, std::move(action));
  }
  std::size_t callCount() const { return faults_->calls(); }
  // The name of every call, failed ones too, in order.
  const std::vector<const char*>& callNames() const { return faults_->log(); }
  std::size_t failuresInjected() const { return faults_->failuresInjected(); }

  OsVersion Version() override { return faults_->Version(); }
#define SWEEP_CALL(room, name, result, parameters, arguments, failure, lastError) \
  result name parameters override { return faults_->name arguments; }
#include "platform/calls.h"

 private:
  // The fake's own answer to each call, beneath the layer.
  class Beneath : public Services {
   public:
    explicit Beneath(FakeWindows& fake) : fake_(fake) {}
    OsVersion Version() override { return fake_.FakeWindows::Version(); }
#define SWEEP_CALL(room, name, result, parameters, arguments, failure, lastError) \
  result name parameters override { return fake_.FakeWindows::name arguments; }
#include "platform/calls.h"

   private:
    FakeWindows& fake_;
  };

  Beneath beneath_;
  std::unique_ptr<sweep_test::Faults> faults_;
};

}  // namespace platform
