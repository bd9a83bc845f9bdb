#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace qorvane {

// Sleeping, timed waits and the time of day as the core sees them. The product uses the
// system clock; tests inject one that records every requested duration and shortens the
// real waits, so the product's waits can be proved without the suite waiting for them.
class Clock {
 public:
  using Duration = std::chrono::milliseconds;
  using TimePoint = std::chrono::steady_clock::time_point;

  Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;
  virtual ~Clock() = default;

  virtual TimePoint now() = 0;
  virtual void sleep_for(Duration d) = 0;
  // Waits on `cv` (with `lock` held on entry and exit) until `ready()` holds or `d` has
  // passed; returns ready(). A spurious wake-up never ends the wait early.
  virtual bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration d,
                        const std::function<bool()>& ready) = 0;
};

// The real clock: steady time, real sleeps and waits.
Clock& system_clock();

}  // namespace qorvane
