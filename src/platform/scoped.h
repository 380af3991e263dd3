// Holders that give back what a Services call handed out, when the operation
// that obtained it ends, on every path.
#pragma once

#include "platform/services.h"

namespace platform {

// A file, mapping, process or snapshot handle; failure values are not closed.
// It may change hands (a queued item's open file): whoever holds it last
// closes it.
class ScopedHandle {
 public:
  ScopedHandle() = default;
  ScopedHandle(Services& os, Handle handle) : os_(&os), handle_(handle) {}
  ~ScopedHandle() { Close(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ScopedHandle(ScopedHandle&& other) noexcept : os_(other.os_), handle_(other.handle_) {
    other.handle_ = kNoHandle;
  }
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) {
      Close();
      os_ = other.os_;
      handle_ = other.handle_;
      other.handle_ = kNoHandle;
    }
    return *this;
  }

  bool valid() const { return handle_ != kNoHandle && handle_ != kInvalidHandle; }
  Handle get() const { return handle_; }
  // Hands the handle over to whoever releases it next; this one holds none.
  Handle Release() {
    const Handle handle = handle_;
    handle_ = kNoHandle;
    return handle;
  }

 private:
  void Close() {
    if (valid()) os_->CloseHandle(handle_);
    handle_ = kNoHandle;
  }

  Services* os_ = nullptr;
  Handle handle_ = kNoHandle;
};

// What FindFirstFile handed out; its failure value is not closed.
class ScopedFind {
 public:
  ScopedFind(Services& os, Handle find) : os_(os), find_(find) {}
  ~ScopedFind() {
    if (valid()) os_.FindClose(find_);
  }
  ScopedFind(const ScopedFind&) = delete;
  ScopedFind& operator=(const ScopedFind&) = delete;

  bool valid() const { return find_ != kInvalidHandle; }
  Handle get() const { return find_; }

 private:
  Services& os_;
  Handle find_;
};

class ScopedView {
 public:
  ScopedView(Services& os, const unsigned char* view) : os_(os), view_(view) {}
  ~ScopedView() {
    if (view_ != nullptr) os_.UnmapView(view_);
  }
  ScopedView(const ScopedView&) = delete;
  ScopedView& operator=(const ScopedView&) = delete;

  bool valid() const { return view_ != nullptr; }
  const unsigned char* get() const { return view_; }

 private:
  Services& os_;
  const unsigned char* view_;
};

// A registry key, opened only when RegOpenKey succeeded.
class ScopedKey {
 public:
  explicit ScopedKey(Services& os) : os_(os) {}
  ~ScopedKey() {
    if (open_) os_.RegCloseKey(key_);
  }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;

  bool Open(RootKey root, const Text& subkey) {
    open_ = os_.RegOpenKey(root, subkey, key_) == kErrorSuccess;
    return open_;
  }
  // For a call that opens a key into out(): the key is this object's to
  // close when that call's result was ERROR_SUCCESS. Returns the result.
  Handle& out() { return key_; }
  long Took(long result) {
    open_ = result == kErrorSuccess;
    return result;
  }
  Handle get() const { return key_; }

 private:
  Services& os_;
  Handle key_ = kNoHandle;
  bool open_ = false;
};

// While it lives, the calling thread's paths are not redirected by WOW64:
// C:\Windows\System32 is the real one, SysWOW64 its own. Nothing happens
// outside WOW64.
class RedirectionOff {
 public:
  explicit RedirectionOff(Services& os) : os_(os), off_(os.DisableFileSystemRedirection(previous_)) {}
  ~RedirectionOff() {
    if (off_) os_.RevertFileSystemRedirection(previous_);
  }
  RedirectionOff(const RedirectionOff&) = delete;
  RedirectionOff& operator=(const RedirectionOff&) = delete;

 private:
  Services& os_;
  std::uintptr_t previous_ = 0;
  const bool off_;
};

}  // namespace platform
