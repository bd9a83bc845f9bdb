#include "device/worker_pool.h"

#include <system_error>
#include <thread>

namespace qorvane::device {

WorkerPool::~WorkerPool() { wait_idle(); }

int WorkerPool::live() const {
  std::lock_guard lock(tracker_->mutex);
  return tracker_->live;
}

void WorkerPool::wait_idle() const {
  std::unique_lock lock(tracker_->mutex);
  tracker_->idle.wait(lock, [&] { return tracker_->live == 0; });
}

std::optional<HResult> WorkerPool::run(Clock& clock, Clock::Duration wait,
                                       std::function<HResult()> entry) {
  // Shared by the caller and the worker; whichever lets go last frees it.
  struct Completion {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    HResult exit_code = kE_FAIL;
  };
  auto completion = std::make_shared<Completion>();
  auto tracker = tracker_;
  {
    std::lock_guard lock(tracker->mutex);
    ++tracker->live;
  }
  std::thread worker;
  try {
    worker = std::thread([completion, tracker, work = std::move(entry)] {
      const HResult result = work();
      {
        std::lock_guard lock(completion->mutex);
        completion->exit_code = result;
        completion->done = true;
      }
      completion->cv.notify_all();
      std::lock_guard lock(tracker->mutex);
      --tracker->live;
      tracker->idle.notify_all();
    });
  } catch (const std::system_error&) {
    std::lock_guard lock(tracker->mutex);
    --tracker->live;
    tracker->idle.notify_all();
    return std::nullopt;
  }

  std::unique_lock lock(completion->mutex);
  const bool ended = clock.wait_for(lock, completion->cv, wait, [&] { return completion->done; });
  if (!ended) {
    lock.unlock();
    worker.detach();  // it finishes on its own copies; its result is dropped
    return std::nullopt;
  }
  const HResult exit_code = completion->exit_code;
  lock.unlock();
  worker.join();
  return exit_code;
}

}  // namespace qorvane::device
