// The one fault layer, over any Services (the fake natively, the real
// services under Wine): the n-th call, or every call of one kind, fails, or
// the n-th call throws std::bad_alloc as exhausted memory would; every other
// call passes through to the services beneath, whose semantics stay their
// own. A failing call is answered by FailureValues, which returns each
// call's failure value from platform/calls.h and notes its last error; a
// shim over the real services (RealFailures) may answer instead with a real
// call made to fail. The layer also keeps the name of every call, in order,
// and runs what another program does just before a call (BeforeNextCall).
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "forwarding_services.h"
#include "call_names.h"
#include "platform/sync.h"

namespace sweep_test {

namespace boundary {

template <typename... Ignored>
void Unused(const Ignored&...) {}

// Tells the calling thread from every other one still running (the address
// of its own copy of a thread-local), without <thread>, which the Windows
// build lacks.
inline const void* ThisThread() {
  static thread_local char mine;
  return &mine;
}

// Each call's failure value, and the last error it leaves for the calling
// thread. The calls that calls.h marks as written by hand follow the
// generated part; a failed release still gives the handle up (through the
// services beneath), so that it is released exactly once.
class FailureValues : public ForwardingServices {
 public:
  explicit FailureValues(Services& beneath) : ForwardingServices(beneath) {}

#define SWEEP_CALL(room, name, result, parameters, arguments, failure, lastError) \
  result name parameters override {                                       \
    Unused arguments;                                                     \
    NoteLastError(lastError);                                             \
    return failure;                                                       \
  }
#define SWEEP_CALL_BY_HAND(room, name, result, parameters, arguments)
#include "platform/calls.h"

  void GetSystemTime(SystemTime& time) override { inner().GetSystemTime(time); }
  void Sleep(std::uint32_t) override {}
  bool CloseHandle(Handle handle) override {
    inner().CloseHandle(handle);
    NoteLastError(kErrorInjected);
    return false;
  }
  bool ReadFile(Handle, void*, std::uint32_t, std::uint32_t& read) override {
    read = 0;
    NoteLastError(kErrorInjected);
    return false;
  }
  bool UnmapView(const unsigned char* view) override {
    inner().UnmapView(view);
    NoteLastError(kErrorInjected);
    return false;
  }
  std::uint32_t GetFileAttributes(const Text&, std::uint32_t& lastError) override {
    lastError = kErrorAccessDenied;
    NoteLastError(lastError);
    return kInvalidFileAttributes;
  }
  Handle FindFirstFile(const Text&, FindData&, std::uint32_t& error) override {
    error = kErrorInjected;
    NoteLastError(error);
    return kInvalidHandle;
  }
  bool FindNextFile(Handle, FindData&, std::uint32_t& error) override {
    error = kErrorInjected;
    NoteLastError(error);
    return false;
  }
  bool FindClose(Handle find) override {
    inner().FindClose(find);
    NoteLastError(kErrorInjected);
    return false;
  }
  bool ReadFolderEntries(Handle, bool, std::vector<FolderEntry>& entries, std::uint32_t& error, bool) override {
    entries.clear();
    error = kErrorInjected;
    NoteLastError(error);
    return false;
  }
  Handle OpenRelative(Handle, const WideText&, RelativeOpen, std::uint32_t& error) override {
    error = kErrorInjected;
    NoteLastError(error);
    return kInvalidHandle;
  }
  long RegCloseKey(Handle key) override {
    inner().RegCloseKey(key);
    NoteLastError(kErrorInjected);
    return 6;  // ERROR_INVALID_HANDLE
  }
  bool WriteFile(Handle, const char*, std::uint32_t, std::uint32_t& written) override {
    written = 0;
    NoteLastError(kErrorInjected);
    return false;
  }
  long RegCreateKeyEx(Handle, const Text&, std::uint32_t, Handle&, bool& created) override {
    created = false;
    NoteLastError(kErrorInjected);
    return kErrorAccessDenied;
  }
  bool DeregisterEventSource(Handle source) override {
    inner().DeregisterEventSource(source);
    NoteLastError(kErrorInjected);
    return false;
  }
  bool DestroyProgressWindow(Handle window) override {
    inner().DestroyProgressWindow(window);
    NoteLastError(kErrorInjected);
    return false;
  }

  // The last error the most recent failure answered here left for the
  // calling thread, if one did; taken once.
  std::optional<std::uint32_t> TakeLastError() {
    Entered hold(lock_);
    auto noted = lastErrors_.find(ThisThread());
    if (noted == lastErrors_.end()) return std::nullopt;
    const std::uint32_t error = noted->second;
    lastErrors_.erase(noted);
    return error;
  }

 protected:
  void NoteLastError(std::uint32_t error) {
    Entered hold(lock_);
    lastErrors_[ThisThread()] = error;
  }

 private:
  CriticalSection lock_;
  std::map<const void*, std::uint32_t> lastErrors_;
};

// Every call calls.h writes by hand is written here by hand, not inherited.
#define SWEEP_CALL(room, name, result, parameters, arguments, failure, lastError)
#define SWEEP_CALL_BY_HAND(room, name, result, parameters, arguments)                   \
  static_assert(std::is_same_v<decltype(&FailureValues::name), result(FailureValues::*) parameters>, \
                #name " is written by hand in FailureValues");
#include "platform/calls.h"

class Faults : public ForwardingServices {
 public:
  // Failing calls answered by their failure values.
  explicit Faults(Services& beneath)
      : ForwardingServices(beneath), own_(std::make_unique<FailureValues>(beneath)), failure_(*own_) {}
  // Failing calls answered by failure, which outlives this object.
  Faults(Services& beneath, FailureValues& failure) : ForwardingServices(beneath), failure_(failure) {}

  // Counting every call but Version from 1.
  void FailNthCall(std::size_t n) { failNth_ = n; }
  void FailEveryCall(Call call) { failKinds_.insert(call); }
  // By the member's name, as in "CloseHandle".
  void FailEveryCall(const char* name) {
    for (int kind = 0; kind < kCallKinds; ++kind) {
      if (std::strcmp(CallName(static_cast<Call>(kind)), name) == 0) FailEveryCall(static_cast<Call>(kind));
    }
  }
  void ThrowOnNthCall(std::size_t n) { throwNth_ = n; }
  // Runs action once, just before the next call of that kind is counted:
  // another program changing the system at that moment.
  void BeforeNextCall(Call call, std::function<void()> action) {
    Entered hold(lock_);
    pending_.push_back({call, std::move(action)});
  }

  std::size_t calls() const { return log_.size(); }
  // The name of every call, in order.
  const std::vector<const char*>& log() const { return log_; }
  std::size_t failuresInjected() const { return failuresInjected_; }

#define SWEEP_CALL(room, name, result, parameters, arguments, failure, lastError) \
  result name parameters override {                                       \
    return Answer<Call::name, result>([&] { return failure_.name arguments; },    \
                              [&] { return inner().name arguments; });    \
  }
#include "platform/calls.h"

 private:
  // A failing call is answered by failure(), any other by pass(); right after
  // a failure answered with a failure value, GetLastError tells its error.
  template <Call kCall, typename Result, typename Fail, typename Pass>
  Result Answer(Fail failure, Pass pass) {
    const std::optional<std::uint32_t> noted = failure_.TakeLastError();
    if (Fails(kCall)) return failure();
    if constexpr (kCall == Call::GetLastError) {
      if (noted.has_value()) return *noted;
    }
    return pass();
  }

  // Counts and logs the call; true when it must fail.
  bool Fails(Call call) {
    RunPendingAction(call);
    Entered hold(lock_);
    log_.push_back(CallName(call));
    if (log_.size() == throwNth_) throw std::bad_alloc();
    const bool fail = log_.size() == failNth_ || failKinds_.count(call) != 0;
    if (fail) ++failuresInjected_;
    return fail;
  }

  // Outside the lock: the action may call through this layer.
  void RunPendingAction(Call call) {
    std::function<void()> action;
    {
      Entered hold(lock_);
      for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->first != call) continue;
        action = std::move(it->second);
        pending_.erase(it);
        break;
      }
    }
    if (action) action();
  }

  std::unique_ptr<FailureValues> own_;
  FailureValues& failure_;
  CriticalSection lock_;
  std::size_t failNth_ = 0;
  std::size_t throwNth_ = 0;
  std::set<Call> failKinds_;
  std::vector<const char*> log_;
  std::size_t failuresInjected_ = 0;
  std::vector<std::pair<Call, std::function<void()>>> pending_;
};

}  // namespace boundary

using boundary::FailureValues;
using boundary::Faults;

}  // namespace sweep_test
