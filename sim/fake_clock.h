#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace qorvane::sim {

// A clock for tests. It records every sleep and timed wait the code asks for, and makes
// the real time spent a fraction of the asked time (`sleep_scale`, `wait_scale`). now()
// runs ahead of real time by what the shortened sleeps and waits saved, so elapsed times
// measured through the clock look like the product's.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(double sleep_scale = 0.0, double wait_scale = 1.0);

  TimePoint now() override;
  void sleep_for(Duration d) override;
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration d,
                const std::function<bool()>& ready) override;

  std::vector<Duration> sleeps() const;
  // The thread that asked for each of sleeps().
  std::vector<std::thread::id> sleepers() const;
  std::vector<Duration> waits() const;
  void clear();
  void set_scales(double sleep_scale, double wait_scale);
  // From now on the time moves only by the sleeps and waits asked for, never by itself, so
  // a test can tell exactly how long a wait measured from a moment was.
  void freeze();
  // A timed wait lasts at least this long in real time (unless it ends early), so that work
  // on other threads that the wait is for is not cut short by the scaling.
  void set_wait_floor(Duration floor) { wait_floor_ = floor; }

 private:
  void add_skew(Duration asked, std::chrono::steady_clock::duration spent);

  mutable std::mutex mutex_;
  std::vector<Duration> sleeps_;
  std::vector<std::thread::id> sleepers_;
  std::vector<Duration> waits_;
  std::atomic<double> sleep_scale_;
  std::atomic<double> wait_scale_;
  std::atomic<Duration> wait_floor_{Duration(0)};
  std::chrono::steady_clock::duration skew_{};
  std::optional<std::chrono::steady_clock::time_point> frozen_at_;
};

}  // namespace qorvane::sim
