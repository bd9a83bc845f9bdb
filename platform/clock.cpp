/*
 * Implements Clock with the standard steady clock, thread sleep and condition variable wait, and
 * hands out one shared instance.
 */
#include "platform/clock.h"

#include <thread>

namespace qorvane {
namespace {

class SystemClock final : public Clock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(Duration d) override { std::this_thread::sleep_for(d); }
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration d,
                const std::function<bool()>& ready) override {
    // The predicate overload rechecks ready() after each wake-up and returns its value at the
    // time-out.
    return cv.wait_for(lock, d, ready);
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace qorvane
