#include "device/exchange_lock.h"

#include <algorithm>

namespace qorvane::device {

ExchangeLock::ExchangeLock(LockService& locks, Clock& clock) : locks_(locks), clock_(clock) {}

std::string ExchangeLock::lock_name(const std::string& box_key) {
  // Windows object names may not hold a backslash (device paths do) and are bounded.
  constexpr std::size_t kMaxKey = 200;
  std::string key = box_key.substr(0, kMaxKey);
  std::replace(key.begin(), key.end(), '\\', '#');
  return "Qorvane box " + key;
}

void ExchangeLock::set_enabled(bool enabled) { enabled_.store(enabled); }

void ExchangeLock::bind(const std::string& box_key) {
  std::unique_lock lock(mutex_);
  free_.wait(lock, [this] { return depth_ == 0; });
  if (box_key == key_) {
    return;
  }
  key_ = box_key;
  named_.reset();
  if (!key_.empty()) {
    named_ = locks_.create_thread_bound(lock_name(key_)).lock;
  }
}

ExchangeLock::Hold ExchangeLock::hold() {
  if (!enabled_.load(std::memory_order_relaxed)) {
    return Hold(nullptr, ok());
  }
  Result<void> status = acquire();
  const bool held = status.ok();
  return Hold(held ? this : nullptr, std::move(status));
}

Result<void> ExchangeLock::acquire() {
  const auto me = std::this_thread::get_id();
  const auto start = clock_.now();
  std::unique_lock lock(mutex_);
  if (depth_ > 0 && owner_ == me) {
    ++depth_;
    return ok();
  }
  const auto free = [this] { return depth_ == 0; };
  if (!free() && !clock_.wait_for(lock, free_, kWait, free)) {
    return make_error(ErrorKind::kBusy, "another exchange with the box did not end in time");
  }
  owner_ = me;
  depth_ = 1;
  if (named_) {
    // The time at the gate counts against the wait; the named lock gets what is left.
    const auto spent = std::chrono::duration_cast<Clock::Duration>(clock_.now() - start);
    const auto remaining = std::max(Clock::Duration{0}, kWait - spent);
    // Another thread of this process cannot change the binding or take the gate meanwhile.
    NamedLock& named = *named_;
    lock.unlock();
    const LockWait waited = named.wait(remaining);
    lock.lock();
    if (!lock_acquired(waited)) {
      depth_ = 0;
      owner_ = {};
      lock.unlock();
      free_.notify_all();
      if (waited == LockWait::kTimedOut) {
        return make_error(ErrorKind::kBusy, "another program kept the box (" + key_ +
                                                ") longer than " + std::to_string(kWait.count()) +
                                                " ms");
      }
      return make_error(ErrorKind::kFailed, "the box's exchange lock could not be taken");
    }
  }
  return ok();
}

void ExchangeLock::release() {
  {
    std::lock_guard lock(mutex_);
    if (--depth_ > 0) {
      return;
    }
    owner_ = {};
    if (named_) {
      named_->release();
    }
  }
  free_.notify_all();
}

ExchangeLock::Hold::Hold(Hold&& other) noexcept
    : lock_(std::exchange(other.lock_, nullptr)), status_(std::move(other.status_)) {}

ExchangeLock::Hold::~Hold() {
  if (lock_ != nullptr) {
    lock_->release();
  }
}

}  // namespace qorvane::device
