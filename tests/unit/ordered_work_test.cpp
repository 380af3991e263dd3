#include "scan/ordered_work.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "digest/file_views.h"
#include "handles_released.h"
#include "fake/fake_services.h"
#include "platform/scoped.h"

namespace {

using platform::Call;
using platform::FakeServices;
using std::chrono::seconds;
using test_support::ExpectAllReleased;
using Work = scan::OrderedWork<int, std::string>;

// Work whose time varies from item to item, so that with several threads
// later items often finish first.
std::string Uneven(int item, const std::function<bool()>&) {
  std::this_thread::sleep_for(std::chrono::microseconds((item * 7919) % 5 * 50));
  return "result " + std::to_string(item * item);
}

struct Delivered {
  std::vector<int> items;
  std::vector<std::string> results;
};

Delivered RunAll(FakeServices& os, unsigned threads, std::size_t capacity, int count) {
  Delivered delivered;
  Work work(os, threads, capacity, Uneven, [&](int& item, std::string& result) {
    delivered.items.push_back(item);
    delivered.results.push_back(result);
  });
  for (int i = 0; i < count; ++i) EXPECT_TRUE(work.Push(i));
  work.Finish();
  return delivered;
}

TEST(OrderedWork, ResultsComeInTheOrderQueuedWhateverTheThreads) {
  const int kCounts[] = {0, 1, 5, 300};
  const std::size_t kCapacities[] = {1, 2, 7, 64};
  for (int count : kCounts) {
    FakeServices single;
    const Delivered expected = RunAll(single, 0, 1, count);
    ASSERT_EQ(expected.items.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(expected.items[i], i);
    for (unsigned threads : {1u, 2u, 4u, 8u}) {
      for (std::size_t capacity : kCapacities) {
        SCOPED_TRACE(std::to_string(count) + " items, " + std::to_string(threads) + " threads, " +
                     std::to_string(capacity) + " slots");
        FakeServices os;
        const Delivered delivered = RunAll(os, threads, capacity, count);
        EXPECT_EQ(delivered.items, expected.items);
        EXPECT_EQ(delivered.results, expected.results);
        ExpectAllReleased(os);
      }
    }
  }
}

TEST(OrderedWork, ThreadsStartBelowNormalPriorityAndAreWaitedForAndClosed) {
  FakeServices os;
  RunAll(os, 3, 4, 10);
  std::vector<std::string> threadCalls;
  for (const std::string& line : os.log) {
    if (line.rfind("CreateThread", 0) == 0 || line.rfind("SetThreadPriority", 0) == 0 ||
        line.rfind("WaitForSingleObject", 0) == 0 || line.rfind("CloseHandle", 0) == 0) {
      threadCalls.push_back(line);
    }
  }
  const std::vector<std::string> expected = {
      "CreateThread", "SetThreadPriority -1", "CreateThread", "SetThreadPriority -1",
      "CreateThread", "SetThreadPriority -1",
      "WaitForSingleObject INFINITE", "CloseHandle", "WaitForSingleObject INFINITE", "CloseHandle",
      "WaitForSingleObject INFINITE", "CloseHandle",
  };
  EXPECT_EQ(threadCalls, expected);
  ExpectAllReleased(os);
}

// Threads that cannot be started or prioritised, or a wait that fails:
// the work is still done, and done once, by the threads there are or by the
// producer itself.
TEST(OrderedWork, FailingThreadCallsStillGiveEveryResult) {
  FakeServices counting;
  RunAll(counting, 3, 4, 0);
  const std::size_t calls = counting.callCount();
  FakeServices single;
  const Delivered expected = RunAll(single, 0, 1, 40);
  for (std::size_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " fails: " + counting.log[n - 1]);
    FakeServices os;
    os.FailNthCall(n);
    const Delivered delivered = RunAll(os, 3, 4, 40);
    EXPECT_EQ(delivered.results, expected.results);
    ExpectAllReleased(os);
  }
  for (Call call : {Call::CreateThread, Call::SetThreadPriority, Call::WaitForSingleObject}) {
    SCOPED_TRACE(std::string("every ") + platform::CallName(call) + " fails");
    FakeServices os;
    os.FailEveryCall(call);
    const Delivered delivered = RunAll(os, 3, 4, 40);
    EXPECT_EQ(delivered.results, expected.results);
    ExpectAllReleased(os);
  }
}

// A gate the work waits at until the test opens it.
struct Gate {
  std::atomic<bool> open{false};
  std::atomic<int> arrived{0};
  void Pass() {
    ++arrived;
    while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

void WaitUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 5000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(OrderedWork, FullQueueHoldsTheProducerUntilTheOldestIsDone) {
  FakeServices os;
  Gate gate;
  std::atomic<int> pushed{0};
  std::atomic<int> idleSteps{0};
  std::vector<int> delivered;
  {
    Work work(
        os, 1, 2,
        [&](const int& item, const std::function<bool()>&) {
          gate.Pass();
          return std::to_string(item);
        },
        [&](int& item, std::string&) { delivered.push_back(item); }, [&] { ++idleSteps; });
    std::thread producer([&] {
      for (int i = 0; i < 5; ++i) {
        work.Push(i);
        ++pushed;
      }
      work.Finish();
    });
    WaitUntil([&] { return gate.arrived > 0 && pushed >= 2; });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(pushed, 2) << "two slots: the third push waits for the first result";
    EXPECT_GT(idleSteps, 0) << "a waiting producer runs its idle step";
    gate.open = true;
    producer.join();
  }
  EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2, 3, 4}));
  ExpectAllReleased(os);
}

TEST(OrderedWork, EmptyQueueHoldsTheThreadsUntilWorkComes) {
  FakeServices os;
  std::atomic<int> worked{0};
  std::vector<int> delivered;
  Work work(
      os, 4, 8,
      [&](const int& item, const std::function<bool()>&) {
        ++worked;
        return std::to_string(item);
      },
      [&](int& item, std::string&) { delivered.push_back(item); });
  ASSERT_EQ(work.threads(), 4u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(worked, 0);
  // Items that come one by one, after the threads have gone back to waiting.
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(work.Push(i));
    WaitUntil([&] { return worked == i + 1; });
    EXPECT_EQ(worked, i + 1) << "a waiting thread takes the item";
  }
  work.Finish();
  EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// Work that stays in hand until this many items have been in hand at once;
// most is the most there ever were. The deadline only ends a run in which
// that never happens, which the test's own check then reports.
struct HeldTogether {
  explicit HeldTogether(int wanted) : wanted(wanted) {}
  std::string Hold(int item) {
    std::unique_lock<std::mutex> lock(mutex);
    if (++inHand > most) most = inHand;
    changed.notify_all();
    changed.wait_for(lock, seconds(5), [&] { return most >= wanted; });
    --inHand;
    return std::to_string(item);
  }
  // Until wanted were in hand at once (or the deadline).
  void WaitForAllInHand() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, seconds(5), [&] { return most >= wanted; });
  }
  const int wanted;
  std::mutex mutex;
  std::condition_variable changed;
  int inHand = 0;            // under mutex
  std::atomic<int> most{0};  // written under mutex, read by the test too
};

// The fake, telling when each thread it starts has begun: from then on the
// thread only goes to the queue, to find it empty and wait.
class ThreadsSeen : public FakeServices {
 public:
  platform::Handle CreateThread(platform::ThreadStart start, void* argument) override {
    starts_.push_back(Start{this, start, argument});
    return FakeServices::CreateThread(&Begin, &starts_.back());
  }
  void WaitForStarted(unsigned count) {
    std::unique_lock<std::mutex> lock(mutex_);
    begun_.wait_for(lock, seconds(5), [&] { return started_ >= count; });
  }

 private:
  struct Start {
    ThreadsSeen* fake;
    platform::ThreadStart start;
    void* argument;
  };
  static void Begin(void* argument) {
    const Start& start = *static_cast<Start*>(argument);
    {
      std::lock_guard<std::mutex> lock(start.fake->mutex_);
      ++start.fake->started_;
    }
    start.fake->begun_.notify_all();
    start.start(start.argument);
  }
  std::list<Start> starts_;  // where each stays put while its thread runs
  std::mutex mutex_;
  std::condition_variable begun_;
  unsigned started_ = 0;
};

// A thread is added as work piles up: long items queued faster than one
// thread takes them soon have every thread busy.
TEST(OrderedWork, WorkThatPilesUpHasEveryThreadBusy) {
  ThreadsSeen os;
  HeldTogether held(4);
  Work work(
      os, 4, 20, [&](const int& item, const std::function<bool()>&) { return held.Hold(item); },
      [](int&, std::string&) {});
  ASSERT_EQ(work.threads(), 4u);
  os.WaitForStarted(4);  // all four on their way to wait
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(work.Push(i));
  held.WaitForAllInHand();
  EXPECT_EQ(held.most, 4);
  work.Finish();
}

// Once nothing more comes, every item still waiting gets a thread, and the
// producer takes one itself when every thread is busy: five long items on
// four threads are all in hand at once.
TEST(OrderedWork, AtTheEndEveryThreadAndTheProducerTakeAnItem) {
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ThreadsSeen os;
    const int items = static_cast<int>(threads) + 1;
    HeldTogether held(items);
    Work work(
        os, threads, 20, [&](const int& item, const std::function<bool()>&) { return held.Hold(item); },
        [](int&, std::string&) {});
    ASSERT_EQ(work.threads(), threads);
    os.WaitForStarted(threads);  // all on their way to wait
    for (int i = 0; i < items; ++i) ASSERT_TRUE(work.Push(i));
    work.Finish();
    EXPECT_EQ(held.most, items);
  }
}

// Long work asks stop now and then: on the producer's thread that runs the
// idle step (a window's messages), on a digest thread never.
TEST(OrderedWork, StopRunsTheIdleStepOnTheProducerOnly) {
  for (unsigned threads : {0u, 3u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    FakeServices os;
    const std::thread::id producer = std::this_thread::get_id();
    std::atomic<int> idleElsewhere{0};
    std::atomic<int> idleOnProducer{0};
    std::atomic<int> askedOnProducer{0};
    Work work(
        os, threads, 8,
        [&](const int& item, const std::function<bool()>& stop) {
          for (int i = 0; i < 3; ++i) EXPECT_FALSE(stop());
          if (std::this_thread::get_id() == producer) askedOnProducer += 3;
          return std::to_string(item);
        },
        [](int&, std::string&) {},
        [&] { ++(std::this_thread::get_id() == producer ? idleOnProducer : idleElsewhere); });
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(work.Push(i));
    work.Finish();
    EXPECT_EQ(idleElsewhere, 0);
    EXPECT_GE(idleOnProducer, askedOnProducer);
    if (threads == 0) EXPECT_EQ(askedOnProducer, 120);
  }
}

// Work that holds the fake's handles: a file opened and digested through views.
std::string DigestOfFile(FakeServices& os, int item, const std::function<bool()>& stop) {
  const std::string path = "D:\\F" + std::to_string(item % 5) + ".EXE";
  platform::ScopedHandle file(os, os.OpenFileForReading(path));
  if (!file.valid()) return "unreadable";
  digest::Digest digest{};
  auto outcome = digest::DigestThroughViews(os, file.get(), 5000, digest::ViewLimitsFor(1, 512), digest, stop);
  return outcome == digest::ViewedDigest::Digested ? digest::DigestToText(digest) : "not digested";
}

// Cancelled at each delivery in turn and from the idle step: nothing after
// the cancel is delivered, Push refuses, and every handle is given back.
TEST(OrderedWork, CancelAtEveryPointReleasesEveryHandle) {
  const int kItems = 12;
  for (unsigned threads : {0u, 1u, 4u}) {
    for (int cancelAt = 0; cancelAt <= kItems; ++cancelAt) {
      for (bool fromIdle : {false, true}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, cancelled " +
                     (fromIdle ? "while waiting after " : "at delivery ") + std::to_string(cancelAt));
        FakeServices os;
        os.systemInfo.allocationGranularity = 1;
        for (int f = 0; f < 5; ++f) os.AddFile("D:\\F" + std::to_string(f) + ".EXE", std::string(5000, 'a' + f));
        std::vector<int> delivered;
        scan::OrderedQueue* queue = nullptr;
        bool cancelNow = false;
        Work work(
            os, threads, 3, [&](const int& item, const std::function<bool()>& stop) { return DigestOfFile(os, item, stop); },
            [&](int& item, std::string& result) {
              EXPECT_NE(result, "unreadable");
              delivered.push_back(item);
              if (!fromIdle && static_cast<int>(delivered.size()) == cancelAt) queue->Cancel();
              if (fromIdle && static_cast<int>(delivered.size()) == cancelAt) cancelNow = true;
            },
            [&] {
              if (cancelNow) queue->Cancel();
            });
        queue = &work;
        if (cancelAt == 0) work.Cancel();
        int accepted = 0;
        for (int i = 0; i < kItems; ++i) accepted += work.Push(i) ? 1 : 0;
        work.Finish();
        if (!fromIdle || cancelAt == 0) {
          EXPECT_EQ(static_cast<int>(delivered.size()), std::min(cancelAt, kItems));
        }
        for (std::size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i], static_cast<int>(i));
        EXPECT_LE(delivered.size(), static_cast<std::size_t>(accepted));
        const bool cancelledBefore = work.Cancelled();
        EXPECT_FALSE(work.Push(99) && cancelledBefore);
        ExpectAllReleased(os);
      }
    }
  }
}

// Cancelled while items wait in the queue: each thread finishes the one in
// hand, and what waited is let go without being worked, so no file is read
// for a scan that has ended.
TEST(OrderedWork, CancelWithItemsQueuedWorksNoneOfThem) {
  const int kItems = 16;
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    FakeServices os;
    Gate gate;
    std::atomic<int> worked{0};
    std::vector<int> delivered;
    {
      Work work(
          os, threads, kItems,
          [&](const int& item, const std::function<bool()>&) {
            ++worked;
            gate.Pass();
            return std::to_string(item);
          },
          [&](int& item, std::string&) { delivered.push_back(item); });
      ASSERT_EQ(work.threads(), threads);
      for (int i = 0; i < kItems; ++i) ASSERT_TRUE(work.Push(i));
      WaitUntil([&] { return gate.arrived == static_cast<int>(threads); });
      ASSERT_EQ(gate.arrived, static_cast<int>(threads)) << "every thread holds an item";
      work.Cancel();
      gate.open = true;
      work.Finish();
      EXPECT_EQ(worked, static_cast<int>(threads)) << "only the items in hand were worked";
    }
    EXPECT_TRUE(delivered.empty());
    ExpectAllReleased(os);
  }
}

TEST(OrderedWork, WhatTheWorkThrowsComesOutAtTheProducer) {
  for (unsigned threads : {0u, 2u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    FakeServices os;
    bool thrown = false;
    try {
      Work work(
          os, threads, 4,
          [](const int& item, const std::function<bool()>&) -> std::string {
            if (item == 3) throw std::runtime_error("out of memory");
            return std::to_string(item);
          },
          [](int&, std::string&) {});
      for (int i = 0; i < 20; ++i) work.Push(i);
      work.Finish();
    } catch (const std::runtime_error&) {
      thrown = true;
    }
    EXPECT_TRUE(thrown);
    ExpectAllReleased(os);
  }
}

TEST(DigestThreadsFor, OnePerProcessorTheProcessMayUseAtLeastOne) {
  const struct {
    std::uint32_t processors;
    std::uint32_t affinity;
    Call failing;
    unsigned threads;
  } kCases[] = {
      {1, 0xFFFFFFFF, Call::Sleep, 1},
      {4, 0xFFFFFFFF, Call::Sleep, 4},
      {16, 0xFFFF, Call::Sleep, 16},
      {16, 0x0F0, Call::Sleep, 4},  // held to four of them
      {4, 0x1, Call::Sleep, 1},
      {4, 0, Call::Sleep, 4},        // an empty mask says nothing
      {0, 0xFF, Call::Sleep, 1},
      {8, 0xFF, Call::GetSystemInfo, 1},
      {8, 0x3, Call::GetProcessAffinityMask, 8},  // unknown, as on 95/98/ME
  };
  for (const auto& c : kCases) {
    FakeServices os;
    os.systemInfo.numberOfProcessors = c.processors;
    os.processAffinityMask = c.affinity;
    if (c.failing != Call::Sleep) os.FailEveryCall(c.failing);
    platform::SystemInfo info;
    if (!os.GetSystemInfo(info)) info = platform::SystemInfo{};
    EXPECT_EQ(scan::DigestThreadsFor(os, info), c.threads)
        << c.processors << " processors, mask " << c.affinity << ", failing " << platform::CallName(c.failing);
  }
}

}  // namespace
