#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace qorvane::ui {

// Work handed to the UI thread: any thread queues, the UI thread runs the queue in order when
// its toolkit wakes it.
class PostedTasks {
 public:
  void push(std::function<void()> task) {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }

  // Runs the queued tasks, and those they queue, until none is left. UI thread only.
  void runAll() {
    for (;;) {
      std::function<void()> task;
      {
        const std::lock_guard lock(mutex_);
        if (tasks_.empty()) {
          return;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace qorvane::ui
