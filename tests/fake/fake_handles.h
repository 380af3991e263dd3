// The fake's one table of handles, shared by all its parts: what each handle
// is (its kind and what it reaches), which thread obtained it, and an audit
// of their release: never twice, never one not held, each thread in reverse
// order of obtaining.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "call_names.h"
#include "platform/services.h"

namespace platform {

class FakeThread;  // fake_services.cpp: a real thread

class FakeRoom;

// What the fake's parts share besides the handles: the lock every call holds,
// the log of the calls that reached them and the last error a failed one left.
class FakeCallLog {
 public:
  // One line per call that reached the fake, "Name detail" (a call the
  // fault layer failed does not, unless it is a release).
  std::vector<std::string> log;

 protected:
  friend class FakeRoom;
  std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock<std::recursive_mutex>(lock_.mutex); }
  // A line for the call, its detail what the call was given by name (its
  // first Text or WideText argument), until the call's room says more.
  void Record(Call call, const std::string& detail) {
    current_ = call;
    log.push_back(Line(call, detail));
  }
  // What the line of the call being answered says after its name.
  void Detail(const std::string& detail) { log.back() = Line(current_, detail); }
  std::uint32_t lastError_ = 0;  // what a failed call left, for the calls that report it

 private:
  static std::string Line(Call call, const std::string& detail) {
    return std::string(CallName(call)) + (detail.empty() ? "" : " " + detail);
  }
  // A lock that a copy or an assignment of the fake does not take along.
  struct FakeLock {
    std::recursive_mutex mutex;
    FakeLock() = default;
    FakeLock(const FakeLock&) {}
    FakeLock& operator=(const FakeLock&) { return *this; }
  };
  FakeLock lock_;
  Call current_ = Call{};
};

// The detail of a call's line: its first argument that names something.
inline std::string NamedDetail() { return {}; }
template <typename... Rest>
std::string NamedDetail(const Text& first, const Rest&...) {
  return first;
}
template <typename... Rest>
std::string NamedDetail(const WideText& first, const Rest&...) {
  std::string printable;
  for (char16_t c : first) printable += c < 0x80 ? static_cast<char>(c) : '?';
  return printable;
}
template <typename First, typename... Rest>
std::string NamedDetail(const First&, const Rest&... rest) {
  return NamedDetail(rest...);
}

class FakeHandles {
 public:
  enum class Kind { File, Mapping, View, Process, Snapshot, Key, Find, Thread, Window, EventSource, ProcessThread };
  struct Held {
    Kind kind;
    Text file;                             // Key: its name; File: a folder's key; EventSource: its source
    std::uint32_t fileId = 0;              // File, Mapping, View: the file itself
    std::uint32_t volumeSerial = 0;        // File: the volume it is on
    std::size_t position = 0;              // File: where ReadFile goes on, or the next write goes
    Text name;                             // File: the name (key) it was opened by
    std::uint32_t processId = 0;           // Process, ProcessThread: its process
    std::uint32_t threadId = 0;            // ProcessThread: another process's thread
    std::uint32_t access = 0;              // Process, Key; File: what it was opened with
    std::uint32_t share = 0x7;             // File: the sharing it was opened with
    std::shared_ptr<std::string> bytes;    // Mapping, View: the mapped contents
    std::vector<ProcessRecord> records;    // Snapshot
    std::vector<ThreadRecord> threadRecords;  // Snapshot of threads
    bool writable = false;                 // File: opened for appending
    std::size_t next = 0;                  // Snapshot, Find, File: a folder's next entry
    std::vector<FindData> entries;         // Find; File: a folder's, once read
    std::shared_ptr<FakeThread> thread;    // Thread
    std::thread::id owner;                 // the thread that obtained it
    // Opening entries through their folder's handle:
    std::vector<FolderEntry> namedEntries;  // File: a folder's, once read by ReadFolderEntries
    // File: a reparse point that is no link opened as itself (a deduplicated
    // file without its filter): ReadFile gives none of its data.
    bool reparseStub = false;
  };

  // A handle obtained in one scope may be queued and released later, after
  // handles obtained before it (an executable the walk opened, digested at
  // the end of the scan by the walk's own thread): such a release is not
  // an order error. Off: each thread releases in reverse order.
  bool handlesMayBeQueued = false;

  // Handles, views and keys still held.
  std::size_t liveHandles() const { return live_.size(); }
  // Releases of something not held, released twice, or not the most recent
  // one still held, and the misuses the parts report.
  std::vector<std::string> handleErrors() const;
  std::size_t handlesObtained() const { return obtained_; }

 protected:
  friend class FakeRoom;
  Handle Obtain(Held held);
  // nullptr when the handle is not held or of another kind.
  Held* Lookup(Handle handle, Kind kind);
  const Held* Find(Handle handle) const;
  // Gives the handle up; false (and an error) when it was not held as kind.
  // released receives what it was.
  bool GiveUp(Handle handle, Kind kind, const char* what, Held& released);
  bool GiveUp(Handle handle, Kind kind, const char* what) {
    Held released;
    return GiveUp(handle, kind, what, released);
  }
  void HandleError(std::string error) { handleErrors_.push_back(std::move(error)); }
  const std::map<Handle, Held>& live() const { return live_; }

 private:
  std::map<Handle, Held> live_;
  std::vector<Handle> order_;  // handles in the order obtained, still held (per thread)
  std::vector<std::string> handleErrors_;
  // Releases out of order if the later handle still held (the key) is
  // released by its owner, or never.
  std::multimap<Handle, std::string> outOfOrder_;
  std::size_t obtained_ = 0;
  Handle nextHandle_ = 0x100;
};

}  // namespace platform
