#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/clock.h"
#include "platform/status.h"

namespace qorvane::device {

// Runs `entry` on a worker thread of its own and waits at most `wait` through `clock`.
// `entry` must own everything it touches (it may outlive the caller); the result is the
// entry's status when it ended in time, nullopt when the wait timed out or no thread could
// be started. Workers still running are counted in `live` until they end.
class WorkerPool {
 public:
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Waits for abandoned workers: they may still call into objects the owner outlives.
  ~WorkerPool();

  std::optional<HResult> run(Clock& clock, Clock::Duration wait, std::function<HResult()> entry);

  // Workers started and not yet ended (abandoned ones included).
  int live() const;
  // Blocks until every worker has ended.
  void wait_idle() const;

 private:
  struct Tracker {
    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    int live = 0;
  };
  std::shared_ptr<Tracker> tracker_ = std::make_shared<Tracker>();
};

}  // namespace qorvane::device
