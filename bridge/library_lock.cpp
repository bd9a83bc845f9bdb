#include "bridge/library_lock.h"

#include <algorithm>

namespace qorvane::bridge {

bool LibraryLock::acquire(Clock& clock, Clock::Duration timeout) {
  const auto start = clock.now();
  {
    std::unique_lock gate(gate_mutex_);
    if (gate_busy_) {
      const auto free = [this] { return !gate_busy_; };
      if (timeout.count() <= 0 || !clock.wait_for(gate, gate_cv_, timeout, free)) {
        return false;
      }
    }
    gate_busy_ = true;
  }
  // The time spent at the gate (in whole milliseconds) counts against the limit; the named
  // lock gets what is left.
  const auto spent = std::chrono::duration_cast<Clock::Duration>(clock.now() - start);
  const auto remaining = std::max(Clock::Duration{0}, timeout - spent);
  if (!lock_acquired(lock_->wait(remaining))) {
    {
      std::lock_guard gate(gate_mutex_);
      gate_busy_ = false;
    }
    gate_cv_.notify_one();
    return false;
  }
  return true;
}

void LibraryLock::release() {
  lock_->release();
  {
    std::lock_guard gate(gate_mutex_);
    gate_busy_ = false;
  }
  gate_cv_.notify_one();
}

}  // namespace qorvane::bridge
