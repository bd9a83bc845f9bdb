#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/error.h"

namespace qorvane::device {

// Runs `entry` on a worker thread of its own and waits at most `wait` through `clock`.
// `entry` must own everything it touches (it may outlive the caller); the result is the
// entry's result when it ended in time, nullopt when the wait timed out or no thread could
// be started.
//
// Workers are kept parked between calls, so a call costs a hand-off rather than a thread
// start. A worker runs one entry at a time: one whose caller gave up (abandoned) goes back
// to the pool only once its entry has returned, and a call that finds no parked worker
// starts a new thread, so a hanging entry never holds up later calls. Where another core is
// free, both sides poll for up to a few microseconds before they block (the caller for the
// entry's end, the worker for its next entry), which catches an entry that ends at once
// without a sleep and wake-up; where none is, polling fails and stops, and an occasional
// probe finds out when it pays again (worker_pool.cpp).
class WorkerPool {
 public:
  // Parked workers kept once their abandoned entries end; those beyond it end their thread.
  static constexpr std::size_t kMaxParked = 4;

  WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Waits for abandoned workers (they may still call into objects the owner outlives), then
  // ends the parked ones.
  ~WorkerPool();

  using Entry = std::function<Result<void>()>;
  std::optional<Result<void>> run(Clock& clock, Clock::Duration wait, Entry entry);

  // Workers inside an entry (abandoned ones included); parked workers are not counted.
  int live() const;
  // Blocks until no worker is inside an entry.
  void wait_idle() const;
  // Worker threads the pool keeps, parked or inside an entry (not the retired ones).
  int threads() const;

 private:
  struct Worker;

  Worker* acquire(Entry& entry, bool& awake, bool& joint_probe);
  bool wake_probe_due();
  void release(Worker& worker);
  void serve(Worker& worker);
  bool park_abandoned(Worker& worker);
  void join_retired();

  mutable std::mutex mutex_;
  mutable std::condition_variable idle_;
  int busy_ = 0;
  std::vector<Worker*> parked_;
  std::vector<std::unique_ptr<Worker>> workers_;  // every thread not yet retired
  std::vector<std::unique_ptr<Worker>> retired_;  // ended or ending; joined on the next call
  std::atomic<bool> has_retired_{false};

 public:
  // A side's current polling limit in microseconds, 0 for none (see worker_pool.cpp).
  struct PollLimit {
    std::atomic<int> limit{20};
    std::atomic<unsigned> skipped{0};  // hand-offs without polling, for the occasional probe
  };

 private:
  PollLimit caller_poll_;
  PollLimit worker_poll_;
  std::atomic<unsigned> wake_probes_{0};  // hand-offs to a sleeping worker, for joint probes
};

}  // namespace qorvane::device
