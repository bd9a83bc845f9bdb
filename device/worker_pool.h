#pragma once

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
// Workers are kept parked between calls, each asleep on a condition variable of its own, so a
// call costs a wake-up rather than a thread start. A worker runs one entry at a time: one
// whose caller gave up (abandoned) goes back to the pool only once its entry has returned,
// and a call that finds no parked worker starts a new thread, so a hanging entry never holds
// up later calls.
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

  void serve(Worker& worker);
  void join_retired();

  // Guards everything below and every worker's hand-off.
  mutable std::mutex mutex_;
  mutable std::condition_variable idle_;
  int busy_ = 0;
  std::vector<Worker*> parked_;
  std::vector<std::unique_ptr<Worker>> workers_;  // every thread not yet retired
  std::vector<std::unique_ptr<Worker>> retired_;  // ended or ending; joined on the next call
};

}  // namespace qorvane::device
