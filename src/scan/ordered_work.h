// Work handed from one producer (the walk) to digest threads through a
// bounded queue, and the results given back to the producer in the order it
// queued the items, whatever the number of threads. The queue's size is
// fixed, so memory does not grow with the number of items: a full queue
// holds the producer, an empty one holds the threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/services.h"
#include "platform/sync.h"

namespace scan {

// One digest thread per processor the process may run on, one when the
// count is unknown. info is what GetSystemInfo gave (numberOfProcessors 0:
// unknown).
unsigned DigestThreadsFor(platform::Services& os, const platform::SystemInfo& info);

// The part that knows nothing of what the items are.
class OrderedQueue {
 public:
  // How often a waiting producer runs its idle step (a window's messages).
  static constexpr std::uint32_t kIdleIntervalMs = 50;

  // Cancel from the producer's thread (an idle step or a delivery may call
  // it): nothing more is worked or delivered; the threads let go of what
  // was queued and end, each after the item in hand.
  void Cancel();
  bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  // The threads that really started; 0: the producer does the work itself.
  unsigned threads() const { return static_cast<unsigned>(threads_.size()); }

 protected:
  OrderedQueue(platform::Services& os, std::size_t capacity, std::function<void()> idle);
  ~OrderedQueue();
  OrderedQueue(const OrderedQueue&) = delete;
  OrderedQueue& operator=(const OrderedQueue&) = delete;

  // Starts up to count threads, below normal priority.
  void StartThreads(unsigned count);
  // Ends the threads (once): each finishes its item in hand.
  void StopThreads();
  // Waits, delivering, for a free slot: its index, or false once cancelled.
  bool Reserve(std::size_t& slot);
  // The reserved slot holds its item: hand it out (or, without threads, work it here).
  void Publish(std::size_t slot);
  // Delivers every result that is ready, in order; with all, waits for every one.
  void DeliverReady(bool all);
  void RethrowFailure();

  // The slot's result from its item, on a thread or on the producer; stop
  // is asked during long work.
  virtual void Process(std::size_t slot, const std::function<bool()>& stop) = 0;
  virtual void Deliver(std::size_t slot) = 0;  // on the producer, in order
  virtual void Discard(std::size_t slot) = 0;  // on a thread, once cancelled: never worked

  const std::size_t capacity_;

 private:
  // A digest thread and the event that wakes it.
  struct Worker {
    OrderedQueue* queue = nullptr;
    platform::Event ready;  // an item waits for it, or stop
    bool woken = false;     // by WakeAnIdleThread, and not yet back
  };
  static void RunThread(void* worker);
  void WorkLoop(Worker& self);
  // With the lock held: wakes the thread that went idle last, if any.
  void WakeAnIdleThread();
  // With the lock held: wakes every thread, to see a stop.
  void WakeEveryThread();
  // With the lock held, once nothing more is queued: wakes a thread for
  // each item still unclaimed; true, with its slot, when one is left over
  // for the producer itself.
  bool ClaimForTheProducer(std::size_t& slot);
  // Works the slot on the producer's thread.
  void ProcessHere(std::size_t slot);
  // With the lock held: lets it go while waiting for wanted results in a
  // row from the oldest, or kIdleIntervalMs, whichever comes first, and
  // runs the idle step.
  void WaitForProgress(platform::Entered& hold, std::uint64_t wanted);
  // With the lock held: the results ready in a row from the oldest.
  std::uint64_t ReadyInARow() const;

  platform::Services& os_;
  std::function<void()> idle_;
  platform::CriticalSection lock_;
  platform::Event slotDone_;  // for the producer: a result is ready, or a thread ended
  std::vector<bool> done_;
  std::uint64_t head_ = 0;  // the next to deliver
  std::uint64_t next_ = 0;  // the next to hand out
  std::uint64_t tail_ = 0;  // the next to fill
  bool stopping_ = false;
  unsigned running_ = 0;
  std::vector<std::unique_ptr<Worker>> workers_;  // one per thread started
  std::vector<Worker*> idleWorkers_;  // waiting, none woken yet; the last to go idle last
  std::uint64_t waking_ = 0;          // threads woken that have not yet come back for work
  bool producerWaiting_ = false;  // the producer waits for slotDone_
  std::uint64_t wanted_ = 1;      // ... until this many results are ready in a row
  std::atomic<bool> cancelled_{false};
  std::exception_ptr failure_;  // what a thread's work threw
  std::vector<platform::Handle> threads_;
  // What long work asks: on a thread whether it was cancelled; on the
  // producer the idle step first, so that its window keeps answering.
  const std::function<bool()> threadStop_ = [this] { return Cancelled(); };
  const std::function<bool()> producerStop_ = [this] {
    if (idle_) idle_();
    return Cancelled();
  };
};

template <typename Item, typename Result>
class OrderedWork : public OrderedQueue {
 public:
  // May take what the item holds; stop is to be asked now and then during
  // long work (true: cancelled, give up).
  using Work = std::function<Result(Item&, const std::function<bool()>& stop)>;
  using Delivery = std::function<void(Item&, Result&)>;

  // threads: how many to start (0: none, the producer works each item as it
  // is pushed). idle runs on the producer's thread while it waits, and
  // while it works an item itself: without threads, and in Finish, when
  // every thread is busy and items are still waiting.
  OrderedWork(platform::Services& os, unsigned threads, std::size_t capacity, Work work,
              Delivery delivery, std::function<void()> idle = {})
      : OrderedQueue(os, capacity, std::move(idle)),
        work_(std::move(work)),
        delivery_(std::move(delivery)),
        slots_(capacity) {
    StartThreads(threads);
  }
  ~OrderedWork() {
    Cancel();
    StopThreads();
  }

  // Queues item; on the way, delivers what is ready. False once cancelled:
  // the item was not queued.
  bool Push(Item item) {
    std::size_t slot = 0;
    if (!Reserve(slot)) {
      RethrowFailure();
      return false;
    }
    slots_[slot].item = std::move(item);
    Publish(slot);
    DeliverReady(false);
    RethrowFailure();
    return true;
  }

  // Delivers every queued item's result (none more once cancelled) and ends
  // the threads. An exception a thread's work threw comes out here.
  void Finish() {
    DeliverReady(true);
    StopThreads();
    RethrowFailure();
  }

 private:
  struct Slot {
    Item item;
    Result result;
  };

  void Process(std::size_t slot, const std::function<bool()>& stop) override {
    slots_[slot].result = work_(slots_[slot].item, stop);
  }
  void Discard(std::size_t slot) override { slots_[slot] = Slot{}; }
  void Deliver(std::size_t slot) override {
    Slot taken = std::move(slots_[slot]);
    slots_[slot] = Slot{};
    delivery_(taken.item, taken.result);
  }

  Work work_;
  Delivery delivery_;
  std::vector<Slot> slots_;
};

}  // namespace scan
