#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/clock.h"
#include "platform/named_lock.h"

namespace qorvane::bridge {

// The library lock of one opening: the named lock that excludes other processes, behind an
// in-process gate that excludes the other threads of this process whatever the named-lock
// backend does with one handle shared by threads. Both waits share one time limit.
//
// An opening's lock outlives the opening while a transfer still holds it; close revokes it,
// so a transfer that obtains it afterwards sends nothing.
class LibraryLock {
 public:
  explicit LibraryLock(std::unique_ptr<NamedLock> lock) : lock_(std::move(lock)) {}

  // True when both the gate and the named lock were obtained within `timeout`.
  bool acquire(Clock& clock, Clock::Duration timeout);
  void release();

  void revoke() { revoked_.store(true, std::memory_order_release); }
  bool revoked() const { return revoked_.load(std::memory_order_acquire); }

 private:
  std::unique_ptr<NamedLock> lock_;
  std::mutex gate_mutex_;
  std::condition_variable gate_cv_;
  bool gate_busy_ = false;
  std::atomic<bool> revoked_{false};
};

// Holds a LibraryLock for one scope.
class LockHold {
 public:
  LockHold(LibraryLock& lock, Clock& clock, Clock::Duration timeout)
      : lock_(lock), held_(lock.acquire(clock, timeout)) {}
  ~LockHold() {
    if (held_) {
      lock_.release();
    }
  }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

  bool held() const { return held_; }

 private:
  LibraryLock& lock_;
  bool held_;
};

}  // namespace qorvane::bridge
