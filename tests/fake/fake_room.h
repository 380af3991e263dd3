// What each room of the fake is made of: the shared parts it is bound to
// and the fake's lock it may give up for a while.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "fake/fake_handles.h"
#include "fake/fake_system.h"

namespace platform {

// A reference to what a room shares with the rest of the fake: copying or
// assigning the room's state leaves it bound to its own fake.
template <typename T>
class Bound {
 public:
  explicit Bound(T& to) : to_(&to) {}
  Bound(const Bound&) = delete;
  Bound& operator=(const Bound&) { return *this; }
  T* operator->() const { return to_; }
  T& operator*() const { return *to_; }

 private:
  T* to_;
};

// The base of each room of the fake: its calls are plain members, declared
// from the rows of calls.h that name the room (fake_room_calls.h) and
// answered under the fake's lock with their line already in the call log
// (the fake's members, made from the same rows, take the one and write the
// other). A room reaches the table of handles, the call log, the last error
// and the system it plays through it.
class FakeRoom {
 public:
  using Held = FakeHandles::Held;
  using Kind = FakeHandles::Kind;

  FakeRoom(FakeHandles& handles, FakeCallLog& calls, FakeSystem& system)
      : handles_(handles), calls_(calls), lastError_(calls.lastError_), system_(system) {}

 protected:
  Handle Obtain(Held held) { return handles_->Obtain(std::move(held)); }
  Held* Lookup(Handle handle, Kind kind) { return handles_->Lookup(handle, kind); }
  const Held* Find(Handle handle) const { return handles_->Find(handle); }
  bool GiveUp(Handle handle, Kind kind, const char* what, Held& released) {
    return handles_->GiveUp(handle, kind, what, released);
  }
  bool GiveUp(Handle handle, Kind kind, const char* what) { return handles_->GiveUp(handle, kind, what); }
  void HandleError(std::string error) { handles_->HandleError(std::move(error)); }
  const std::map<Handle, Held>& live() const { return handles_->live(); }
  // What the line of this call says after its name, where that is not the
  // first name it was given.
  void Detail(const std::string& detail) { calls_->Detail(detail); }

  // The fake's lock given up for as long as it lives, so that other
  // threads' calls go on (a thread waited for, a reader run).
  class Unlocked {
   public:
    explicit Unlocked(FakeRoom& room) : mutex_(room.calls_->lock_.mutex) { mutex_.unlock(); }
    ~Unlocked() { mutex_.lock(); }
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

   private:
    std::recursive_mutex& mutex_;
  };

  Bound<FakeHandles> handles_;
  Bound<FakeCallLog> calls_;
  Bound<std::uint32_t> lastError_;
  Bound<FakeSystem> system_;
};

}  // namespace platform
