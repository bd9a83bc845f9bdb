#include "device/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace qorvane::device {
namespace {

// How long a side polls before it blocks on its condition variable: a caller for its
// entry's end, a worker for its next entry. A hand-off caught while polling costs a
// cache-line transfer instead of a futex wake-up and two context switches, but only when the
// other side is running on another core at that moment. So a caller polls only when it
// handed its entry to a worker that was still awake (polling itself), never after waking a
// sleeping one, and each side's limit adapts: it doubles (up to kPollMaxUs) while polls
// succeed and halves while they fail, down to no polling at all, from where one hand-off in
// kProbeEvery polls for kPollMinUs to find out whether polling pays again. On a machine with
// no free core the polls fail (the other side waits for a core), so both sides soon block at
// once and a call costs the futex round trip alone. Polling never yields the core: a task
// that yields waits behind the others on a busy machine, while one that blocks is woken
// promptly.
constexpr int kPollMinUs = 4;
constexpr int kPollMaxUs = 20;
constexpr unsigned kProbeEvery = 32;
// Once both limits are zero, a caller always finds its worker asleep and never polls, and a
// worker's short probe cannot outlast the caller's own wake-up: polling would never resume,
// even on a machine that has become idle. So one hand-off to a sleeping worker in
// kWakeProbeEvery is a joint probe: both sides poll for kWakeProbeUs, long enough to cover
// waking a thread on an idle core. If the caller catches the result, its next call finds
// the worker still polling, and both limits grow again from there.
constexpr int kWakeProbeUs = 60;
constexpr unsigned kWakeProbeEvery = 256;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Polls `ready` until it holds or `limit_us` has passed.
template <typename Ready>
bool poll_for(int limit_us, Ready ready) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(limit_us);
  bool ok = false;
  for (;;) {
    for (int i = 0; i < 16 && !ok; ++i) {
      ok = ready();
      cpu_relax();
    }
    if (ok || std::chrono::steady_clock::now() >= end) {
      break;
    }
  }
  return ok || ready();
}

// Polls `ready` until it holds or the current limit has passed, then adapts the limit. With
// the limit at zero it does not poll, except on every kProbeEvery-th call.
template <typename Ready>
bool poll(WorkerPool::PollLimit& limit_us, Ready ready) {
  int limit = limit_us.limit.load(std::memory_order_relaxed);
  if (limit == 0) {
    if (limit_us.skipped.fetch_add(1, std::memory_order_relaxed) % kProbeEvery != 0) {
      return ready();
    }
    limit = kPollMinUs;
  }
  const bool ok = poll_for(limit, ready);
  limit_us.limit.store(ok ? std::min(limit * 2, kPollMaxUs) : (limit > kPollMinUs ? limit / 2 : 0),
                       std::memory_order_relaxed);
  return ok;
}

// The joint probe's side: a success sets polling going again; a failure changes nothing.
template <typename Ready>
bool probe(WorkerPool::PollLimit& limit_us, Ready ready) {
  const bool ok = poll_for(kWakeProbeUs, ready);
  if (ok && limit_us.limit.load(std::memory_order_relaxed) == 0) {
    limit_us.limit.store(kPollMinUs, std::memory_order_relaxed);
  }
  return ok;
}

// Locks `lock`'s mutex, trying a few times before blocking: right after a poll saw the
// other side's flag, that side still holds the mutex for a few instructions, and blocking on
// it would cost the futex round trip the poll saved.
void lock_soon(std::unique_lock<std::mutex>& lock) {
  for (int i = 0; i < 64; ++i) {
    if (lock.try_lock()) {
      return;
    }
    cpu_relax();
  }
  lock.lock();
}

}  // namespace

// One thread and its hand-off. The caller that took the worker from the pool owns it until
// the entry ended in time (it then parks it again) or until it gave up waiting (the worker
// then parks itself once the entry returns). `done` and `abandoned` change under `mutex`,
// which decides exactly one of the two.
struct WorkerPool::Worker {
  std::mutex mutex;
  std::condition_variable wake;      // the worker waits here for an entry or the stop
  std::condition_variable finished;  // the caller waits here for `done`
  Entry entry;
  // Written under `mutex`; read without it while polling.
  std::atomic<bool> has_entry{false};
  std::atomic<bool> done{false};
  // The entry is a joint probe (see kWakeProbeEvery). Written under `mutex`.
  bool probe = false;
  // Whether the thread is running (an entry, or polling for one) rather than blocked on
  // `wake`. Written under `mutex`.
  bool awake = true;
  bool abandoned = false;
  bool stop = false;
  Result<void> result;
  std::thread thread;
};

WorkerPool::WorkerPool() = default;

WorkerPool::~WorkerPool() {
  wait_idle();
  std::vector<std::unique_ptr<Worker>> workers;
  {
    std::lock_guard lock(mutex_);
    workers = std::move(workers_);
    parked_.clear();
  }
  for (auto& worker : workers) {
    {
      std::lock_guard lock(worker->mutex);
      worker->stop = true;
    }
    worker->wake.notify_one();
  }
  for (auto& worker : workers) {
    worker->thread.join();
  }
  join_retired();
}

int WorkerPool::live() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

void WorkerPool::wait_idle() const {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return busy_ == 0; });
}

int WorkerPool::threads() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(workers_.size());
}

std::optional<Result<void>> WorkerPool::run(Clock& clock, Clock::Duration wait, Entry entry) {
  bool awake = false;
  bool joint_probe = false;
  Worker* worker = acquire(entry, awake, joint_probe);
  if (worker == nullptr) {
    return std::nullopt;
  }
  const auto done = [worker] { return worker->done.load(std::memory_order_acquire); };
  if (awake) {
    poll(caller_poll_, done);
  } else if (joint_probe) {
    probe(caller_poll_, done);
  }
  std::unique_lock lock(worker->mutex, std::defer_lock);
  lock_soon(lock);
  const bool ended =
      clock.wait_for(lock, worker->finished, wait, [worker] { return worker->done.load(); });
  if (!ended) {
    worker->abandoned = true;  // it parks itself once the entry returns; its result is dropped
    return std::nullopt;
  }
  Result<void> result = std::move(worker->result);
  lock.unlock();
  release(*worker);
  return result;
}

// Takes a parked worker, or starts a new one when none is parked, and hands it `entry`.
// `awake` says whether the worker was running when it got the entry (it then starts on it
// without being woken); `joint_probe` whether the hand-off is a joint probe.
WorkerPool::Worker* WorkerPool::acquire(Entry& entry, bool& awake, bool& joint_probe) {
  if (has_retired_.load(std::memory_order_relaxed)) {
    join_retired();
  }
  Worker* worker = nullptr;
  {
    std::lock_guard lock(mutex_);
    ++busy_;
    if (!parked_.empty()) {
      worker = parked_.back();
      parked_.pop_back();
    }
  }
  if (worker != nullptr) {
    {
      std::lock_guard lock(worker->mutex);
      worker->entry = std::move(entry);
      worker->has_entry = true;
      worker->done = false;
      awake = worker->awake;
      joint_probe = !awake && wake_probe_due();
      worker->probe = joint_probe;
    }
    if (!awake) {
      worker->wake.notify_one();
    }
    return worker;
  }

  auto fresh = std::make_unique<Worker>();
  fresh->entry = std::move(entry);
  fresh->has_entry = true;
  joint_probe = wake_probe_due();
  fresh->probe = joint_probe;
  worker = fresh.get();
  std::lock_guard lock(mutex_);
  try {
    // Started under the pool's lock so that the thread is listed before it can touch it.
    worker->thread = std::thread([this, worker] { serve(*worker); });
  } catch (const std::system_error&) {
    --busy_;
    idle_.notify_all();
    return nullptr;
  }
  workers_.push_back(std::move(fresh));
  return worker;
}

// The caller saw the entry end in time: the worker goes back to the pool.
void WorkerPool::release(Worker& worker) {
  std::lock_guard lock(mutex_);
  parked_.push_back(&worker);
  if (--busy_ == 0) {
    idle_.notify_all();
  }
}

void WorkerPool::serve(Worker& worker) {
  std::unique_lock lock(worker.mutex);
  for (;;) {
    if (!worker.has_entry && !worker.stop) {
      worker.awake = false;
      worker.wake.wait(lock, [&] { return worker.has_entry || worker.stop; });
      worker.awake = true;
    }
    if (!worker.has_entry) {
      return;
    }
    Entry entry = std::move(worker.entry);
    worker.entry = nullptr;
    worker.has_entry = false;
    const bool joint_probe = std::exchange(worker.probe, false);
    lock.unlock();

    Result<void> result = entry();
    entry = nullptr;  // the entry's captures go before anyone learns it ended

    lock.lock();
    worker.result = std::move(result);
    worker.done = true;
    if (worker.abandoned) {
      worker.abandoned = false;
      lock.unlock();
      if (!park_abandoned(worker)) {
        return;  // retired: nothing of the worker or the pool may be touched any more
      }
      lock.lock();
    } else {
      lock.unlock();
      worker.finished.notify_one();
      const auto next = [&] { return worker.has_entry.load(std::memory_order_acquire); };
      if (joint_probe) {
        probe(worker_poll_, next);
      } else {
        poll(worker_poll_, next);
      }
      lock_soon(lock);
    }
  }
}

// An abandoned worker whose entry has now returned: parked again, or retired when enough
// are parked already (a later call or the destructor joins it).
bool WorkerPool::park_abandoned(Worker& worker) {
  std::lock_guard lock(mutex_);
  bool keep = parked_.size() < kMaxParked;
  if (keep) {
    parked_.push_back(&worker);
  } else {
    const auto it = std::find_if(workers_.begin(), workers_.end(),
                                 [&](const auto& w) { return w.get() == &worker; });
    retired_.push_back(std::move(*it));
    workers_.erase(it);
    has_retired_.store(true, std::memory_order_relaxed);
  }
  if (--busy_ == 0) {
    idle_.notify_all();
  }
  return keep;
}

bool WorkerPool::wake_probe_due() {
  return wake_probes_.fetch_add(1, std::memory_order_relaxed) % kWakeProbeEvery ==
         kWakeProbeEvery - 1;
}

void WorkerPool::join_retired() {
  std::vector<std::unique_ptr<Worker>> retired;
  {
    std::lock_guard lock(mutex_);
    retired.swap(retired_);
    has_retired_.store(false, std::memory_order_relaxed);
  }
  for (auto& worker : retired) {
    worker->thread.join();
  }
}

}  // namespace qorvane::device
