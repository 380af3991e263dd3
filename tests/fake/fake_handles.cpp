#include "fake/fake_handles.h"

#include <algorithm>

namespace platform {

Handle FakeHandles::Obtain(Held held) {
  Handle handle = nextHandle_;
  nextHandle_ += 4;
  held.owner = std::this_thread::get_id();
  live_.emplace(handle, std::move(held));
  order_.push_back(handle);
  ++obtained_;
  return handle;
}

FakeHandles::Held* FakeHandles::Lookup(Handle handle, Kind kind) {
  auto it = live_.find(handle);
  return it == live_.end() || it->second.kind != kind ? nullptr : &it->second;
}

const FakeHandles::Held* FakeHandles::Find(Handle handle) const {
  auto it = live_.find(handle);
  return it == live_.end() ? nullptr : &it->second;
}

std::vector<std::string> FakeHandles::handleErrors() const {
  std::vector<std::string> errors = handleErrors_;
  for (const auto& pending : outOfOrder_) errors.push_back(pending.second);
  return errors;
}

bool FakeHandles::GiveUp(Handle handle, Kind kind, const char* what, Held& released) {
  if (Lookup(handle, kind) == nullptr) {
    handleErrors_.push_back(std::string(what) + " of a handle not held");
    return false;
  }
  // Each thread releases what it obtained in reverse order; threads
  // interleave. A handle another thread releases changed hands (a queued
  // item's open file) and has left its owner's order: so a release while
  // a later handle of the same owner is still held is out of order only
  // if that one is released by its owner, or never.
  const std::thread::id owner = live_.at(handle).owner;
  const bool byItsOwner = std::this_thread::get_id() == owner;
  for (auto later = order_.rbegin(); byItsOwner && *later != handle; ++later) {
    if (live_.at(*later).owner == owner) outOfOrder_.emplace(*later, std::string(what) + " out of reverse order");
  }
  const auto blamed = outOfOrder_.equal_range(handle);
  if (byItsOwner && !handlesMayBeQueued) {
    for (auto it = blamed.first; it != blamed.second; ++it) handleErrors_.push_back(it->second);
  }
  outOfOrder_.erase(blamed.first, blamed.second);
  order_.erase(std::find(order_.begin(), order_.end(), handle));
  auto held = live_.find(handle);
  released = std::move(held->second);
  live_.erase(held);
  return true;
}

}  // namespace platform
