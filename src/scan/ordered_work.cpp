#include "scan/ordered_work.h"

#include <algorithm>

namespace scan {

namespace {

// Under Wine every event set and every wait is a round trip to the
// wineserver, as dear as opening a file: a producer held by a full queue
// wakes once this part of it is free, not for each result.
// And threads are added only as work piles up: under Wine each digest
// thread more slows the walk's own calls, measurably so on a system disk
// where executables come one at a time, while a tree of large executables
// soon has every thread busy. An idle thread is woken when none is awake,
// or when this many items wait unclaimed; the one that went idle last first.
constexpr std::uint64_t kWaitingToWake = 4;
constexpr std::uint64_t kFullQueueShare = 4;

}  // namespace

unsigned DigestThreadsFor(platform::Services& os, const platform::SystemInfo& info) {
  if (info.numberOfProcessors == 0) return 1;
  unsigned threads = info.numberOfProcessors;
  // A process held to some of the processors gets no more threads than those.
  std::uint32_t mask = 0;
  if (os.GetProcessAffinityMask(mask) && mask != 0) {
    unsigned allowed = 0;
    for (; mask != 0; mask &= mask - 1) ++allowed;
    if (allowed < threads) threads = allowed;
  }
  return threads;
}

OrderedQueue::OrderedQueue(platform::Services& os, std::size_t capacity,
                           std::function<void()> idle)
    : capacity_(capacity == 0 ? 1 : capacity), os_(os), idle_(std::move(idle)), done_(capacity_) {}

OrderedQueue::~OrderedQueue() = default;

void OrderedQueue::StartThreads(unsigned count) {
  if (!slotDone_.valid()) return;  // the producer does it all
  for (unsigned i = 0; i < count; ++i) {
    auto worker = std::make_unique<Worker>();
    worker->queue = this;
    if (!worker->ready.valid()) break;  // go on with those that started
    platform::Entered hold(lock_);  // a thread that starts at once finds running_ counted
    platform::Handle thread = os_.CreateThread(&OrderedQueue::RunThread, worker.get());
    if (thread == platform::kNoHandle) break;
    workers_.push_back(std::move(worker));
    ++running_;
    threads_.push_back(thread);
    // The person at the machine keeps a responsive desktop.
    os_.SetThreadPriority(thread, platform::kThreadPriorityBelowNormal);
  }
}

void OrderedQueue::RunThread(void* worker) {
  Worker* self = static_cast<Worker*>(worker);
  self->queue->WorkLoop(*self);
}

void OrderedQueue::WorkLoop(Worker& self) {
  platform::Entered hold(lock_);
  while (!((cancelled_ || stopping_) && next_ == tail_)) {
    if (next_ == tail_) {
      // Whoever wakes this thread takes it off idleWorkers_.
      idleWorkers_.push_back(&self);
      hold.Leave();
      self.ready.Wait(platform::kInfinite);
      hold.Enter();
      if (self.woken) {
        self.woken = false;
        --waking_;
      }
      continue;
    }
    const std::size_t slot = next_++ % capacity_;
    if (cancelled_) {
      // What was queued is let go on a thread, as what was worked is.
      hold.Leave();
      Discard(slot);
      hold.Enter();
      continue;
    }
    if (tail_ - next_ >= kWaitingToWake) WakeAnIdleThread();  // still piling up: one more
    hold.Leave();
    std::exception_ptr failed;
    try {
      Process(slot, threadStop_);
    } catch (...) {
      failed = std::current_exception();
    }
    hold.Enter();
    done_[slot] = true;
    if (failed && !failure_) failure_ = failed;
    if (failed) cancelled_ = true;
    if (producerWaiting_ && ReadyInARow() >= wanted_) slotDone_.Set();
  }
  // The producer sees this one end. Set while the lock is held, so that
  // nothing of this queue is touched once the producer can see running_
  // reach 0.
  slotDone_.Set();
  --running_;
}

void OrderedQueue::WakeAnIdleThread() {
  if (idleWorkers_.empty()) return;
  Worker* worker = idleWorkers_.back();
  idleWorkers_.pop_back();
  worker->woken = true;
  ++waking_;
  worker->ready.Set();
}

bool OrderedQueue::ClaimForTheProducer(std::size_t& slot) {
  while (tail_ - next_ > waking_ && !idleWorkers_.empty()) WakeAnIdleThread();
  if (tail_ - next_ <= waking_) return false;
  // Every thread is busy: rather than wait, the producer works one too. At
  // the end of a scan of a few large files that is one more file in hand.
  slot = next_++ % capacity_;
  return true;
}

void OrderedQueue::ProcessHere(std::size_t slot) {
  Process(slot, producerStop_);
  // Cancelled while it was worked: never delivered, so let go at once of
  // what the item holds (a folder's handle), not when the queue ends.
  if (Cancelled()) Discard(slot);
  platform::Entered hold(lock_);
  done_[slot] = true;
}

void OrderedQueue::WakeEveryThread() {
  idleWorkers_.clear();
  for (const auto& worker : workers_) worker->ready.Set();
}

std::uint64_t OrderedQueue::ReadyInARow() const {
  std::uint64_t ready = 0;
  while (head_ + ready != tail_ && done_[(head_ + ready) % capacity_]) ++ready;
  return ready;
}

void OrderedQueue::Cancel() {
  platform::Entered hold(lock_);
  cancelled_ = true;
  WakeEveryThread();
}

void OrderedQueue::StopThreads() {
  {
    platform::Entered hold(lock_);
    stopping_ = true;
    WakeEveryThread();
    while (running_ != 0) {
      hold.Leave();
      slotDone_.Wait(kIdleIntervalMs);
      hold.Enter();
    }
  }
  // Each has left WorkLoop; waited for, it has also returned.
  while (!threads_.empty()) {
    os_.WaitForSingleObject(threads_.back(), platform::kInfinite);
    os_.CloseHandle(threads_.back());
    threads_.pop_back();
  }
}

void OrderedQueue::WaitForProgress(platform::Entered& hold, std::uint64_t wanted) {
  wanted_ = wanted;
  producerWaiting_ = true;
  hold.Leave();
  slotDone_.Wait(kIdleIntervalMs);
  if (idle_) idle_();
  hold.Enter();
  producerWaiting_ = false;
}

bool OrderedQueue::Reserve(std::size_t& slot) {
  for (;;) {
    DeliverReady(false);
    platform::Entered hold(lock_);
    if (cancelled_) return false;
    if (tail_ - head_ < capacity_) {
      slot = tail_ % capacity_;
      return true;
    }
    // Full, the oldest still being digested: on once a share is free.
    if (!done_[head_ % capacity_]) WaitForProgress(hold, std::max<std::uint64_t>(1, capacity_ / kFullQueueShare));
  }
}

void OrderedQueue::Publish(std::size_t slot) {
  {
    platform::Entered hold(lock_);
    done_[slot] = false;
    ++tail_;
    if (!threads_.empty()) {
      if (idleWorkers_.size() == running_ || tail_ - next_ >= kWaitingToWake) WakeAnIdleThread();
      return;
    }
    ++next_;
  }
  ProcessHere(slot);  // no threads: the producer's own work
}

void OrderedQueue::DeliverReady(bool all) {
  for (;;) {
    std::size_t slot = 0;
    {
      platform::Entered hold(lock_);
      if (cancelled_ || head_ == tail_) return;
      slot = head_ % capacity_;
      if (!done_[slot]) {
        if (!all) return;
        std::size_t claimed = 0;
        if (!ClaimForTheProducer(claimed)) {
          WaitForProgress(hold, 1);
          continue;
        }
        hold.Leave();
        ProcessHere(claimed);
        continue;
      }
    }
    Deliver(slot);  // outside the lock: it may take long, or cancel
    platform::Entered hold(lock_);
    ++head_;
  }
}

void OrderedQueue::RethrowFailure() {
  std::exception_ptr failure;
  {
    platform::Entered hold(lock_);
    failure = failure_;
  }
  if (!failure) return;
  StopThreads();
  std::rethrow_exception(failure);
}

}  // namespace scan
