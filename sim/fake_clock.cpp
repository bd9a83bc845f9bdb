/*
 * Shortens the sleeps and timed waits of the code under test and makes up the lost time in skew_,
 * which now() adds to the steady clock. Each request is recorded before it blocks, so another
 * thread can see it while it is still running. mutex_ guards the records, skew_ and frozen_at_,
 * and is not held while a thread sleeps or waits; the scales and the floor are atomics read
 * outside it.
 */
#include "sim/fake_clock.h"

#include <algorithm>
#include <thread>

namespace qorvane::sim {
namespace {

std::chrono::steady_clock::duration scaled(Clock::Duration d, double scale) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double, std::milli>(static_cast<double>(d.count()) * scale));
}

}  // namespace

FakeClock::FakeClock(double sleep_scale, double wait_scale)
    : sleep_scale_(sleep_scale), wait_scale_(wait_scale) {}

Clock::TimePoint FakeClock::now() {
  std::lock_guard lock(mutex_);
  return frozen_at_.value_or(std::chrono::steady_clock::now()) + skew_;
}

void FakeClock::freeze() {
  std::lock_guard lock(mutex_);
  frozen_at_ = std::chrono::steady_clock::now();
}

// The caller holds mutex_. With 500 ms asked and 50 ms spent, skew_ grows by 450 ms; a negative
// gap is dropped, so a late wake-up does not turn the clock back.
void FakeClock::add_skew(Duration asked, std::chrono::steady_clock::duration spent) {
  if (frozen_at_) {
    spent = {};  // the frozen time passes only by what was asked for
  }
  const auto gap = std::chrono::duration_cast<std::chrono::steady_clock::duration>(asked) - spent;
  if (gap.count() > 0) {
    skew_ += gap;
  }
}

void FakeClock::sleep_for(Duration d) {
  const auto real = scaled(d, sleep_scale_.load());
  {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(d);
    sleepers_.push_back(std::this_thread::get_id());
  }
  if (real.count() > 0) {
    std::this_thread::sleep_for(real);
  } else {
    std::this_thread::yield();
  }
  std::lock_guard lock(mutex_);
  add_skew(d, real);
}

bool FakeClock::wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         Duration d, const std::function<bool()>& ready) {
  {
    std::lock_guard guard(mutex_);
    waits_.push_back(d);
  }
  // The floor is capped at d, so it never stretches a wait past what was asked: 20 ms with a floor
  // of 50 ms gives at least 20 ms, not 50.
  const auto real = std::max(scaled(d, wait_scale_.load()),
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::min(d, wait_floor_.load())));
  const auto start = std::chrono::steady_clock::now();
  const bool done = cv.wait_for(lock, real, ready);
  // A wait that ends because ready() holds adds no skew.
  if (!done) {
    std::lock_guard guard(mutex_);
    add_skew(d, std::chrono::steady_clock::now() - start);
  }
  return done;
}

std::vector<Clock::Duration> FakeClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

std::vector<std::thread::id> FakeClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_;
}

std::vector<Clock::Duration> FakeClock::waits() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

void FakeClock::clear() {
  std::lock_guard lock(mutex_);
  sleeps_.clear();
  sleepers_.clear();
  waits_.clear();
}

void FakeClock::set_scales(double sleep_scale, double wait_scale) {
  sleep_scale_.store(sleep_scale);
  wait_scale_.store(wait_scale);
}

}  // namespace qorvane::sim
