#include "device/worker_pool.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace qorvane::device {

// One thread and its hand-off, all under the pool's mutex. The caller that took the worker
// owns it until the entry ended in time (the caller parks it again) or until the caller gave
// up waiting (`abandoned`: the worker then parks or retires itself once the entry returns).
// Which of the two happens is decided under the mutex, so exactly one side does it.
struct WorkerPool::Worker {
  std::condition_variable wake;      // the worker waits here for an entry or the stop
  std::condition_variable finished;  // the caller waits here for the result
  Entry entry;
  std::optional<Result<void>> result;  // only ever the current caller's
  bool abandoned = false;
  bool stop = false;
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
    for (auto& worker : workers) {
      worker->stop = true;
      worker->wake.notify_one();
    }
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
  join_retired();
  std::unique_lock lock(mutex_);
  Worker* worker = nullptr;
  if (!parked_.empty()) {
    worker = parked_.back();
    parked_.pop_back();
    worker->entry = std::move(entry);
    worker->wake.notify_one();
  } else {
    auto fresh = std::make_unique<Worker>();
    fresh->entry = std::move(entry);
    worker = fresh.get();
    try {
      // The thread starts by taking the mutex, so it waits until this call waits.
      worker->thread = std::thread([this, worker] { serve(*worker); });
    } catch (const std::system_error&) {
      return std::nullopt;
    }
    workers_.push_back(std::move(fresh));
  }
  ++busy_;

  if (!clock.wait_for(lock, worker->finished, wait,
                      [worker] { return worker->result.has_value(); })) {
    worker->abandoned = true;
    return std::nullopt;
  }
  Result<void> result = std::move(*worker->result);
  worker->result.reset();
  parked_.push_back(worker);
  if (--busy_ == 0) {
    idle_.notify_all();
  }
  return result;
}

void WorkerPool::serve(Worker& worker) {
  std::unique_lock lock(mutex_);
  for (;;) {
    worker.wake.wait(lock, [&] { return worker.entry != nullptr || worker.stop; });
    if (worker.entry == nullptr) {
      return;  // stopped by the destructor
    }
    Entry entry = std::exchange(worker.entry, nullptr);
    lock.unlock();
    Result<void> result = entry();
    entry = nullptr;  // the entry's captures go before anyone learns it ended
    lock.lock();

    if (!worker.abandoned) {
      worker.result = std::move(result);
      // Woken with the mutex free, the caller need not wait for it at once.
      lock.unlock();
      worker.finished.notify_one();
      lock.lock();
      continue;
    }
    // Nobody waits for this result: it is dropped, and the worker is free again.
    worker.abandoned = false;
    if (--busy_ == 0) {
      idle_.notify_all();
    }
    if (parked_.size() < kMaxParked) {
      parked_.push_back(&worker);
      continue;
    }
    // Retired: a later call or the destructor joins the thread, which touches nothing more
    // than the mutex it releases on the way out.
    const auto it = std::find_if(workers_.begin(), workers_.end(),
                                 [&](const auto& w) { return w.get() == &worker; });
    retired_.push_back(std::move(*it));
    workers_.erase(it);
    return;
  }
}

void WorkerPool::join_retired() {
  std::vector<std::unique_ptr<Worker>> retired;
  {
    std::lock_guard lock(mutex_);
    retired.swap(retired_);
  }
  for (auto& worker : retired) {
    worker->thread.join();
  }
}

}  // namespace qorvane::device
