/*
 * Holds a fake clock to two promises: its own time moves by at least the length asked for, and the
 * real time spent stays far below that, with the lengths asked for kept in lists the tests
 * compare.
 */
#include "sim/fake_clock.h"

#include <thread>

#include <gtest/gtest.h>

namespace qorvane::sim {
namespace {

using std::chrono::milliseconds;

TEST(FakeClock, SleepsAreRecordedAndAdvanceTimeWithoutWaiting) {
  FakeClock clock;
  const auto real_start = std::chrono::steady_clock::now();
  const auto start = clock.now();
  clock.sleep_for(milliseconds(500));
  clock.sleep_for(milliseconds(100));
  EXPECT_GE(clock.now() - start, milliseconds(600));
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, milliseconds(200));
  EXPECT_EQ(clock.sleeps(), (std::vector<Clock::Duration>{milliseconds(500), milliseconds(100)}));
}

TEST(FakeClock, TimedWaitEndsAsSoonAsReady) {
  FakeClock clock(0.0, 1.0);
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
  std::thread t([&] {
    std::lock_guard lock(m);
    ready = true;
    cv.notify_all();
  });
  // The thread may set ready before or after this lock is taken; the predicate, checked under m,
  // covers both orders.
  std::unique_lock lock(m);
  EXPECT_TRUE(clock.wait_for(lock, cv, milliseconds(10000), [&] { return ready; }));
  // Given up before the join: had the wait failed, t could still be blocked on m and the join
  // would never return.
  lock.unlock();
  t.join();
  // The list keeps the length asked for, not the time the wait took.
  EXPECT_EQ(clock.waits(), std::vector<Clock::Duration>{milliseconds(10000)});
}

TEST(FakeClock, TimedOutWaitIsShortenedButCountsInFull) {
  FakeClock clock(0.0, 0.01);
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock lock(m);
  const auto start = clock.now();
  const auto real_start = std::chrono::steady_clock::now();
  // The predicate stays false, so the wait has to run out: under 500 ms of real time, yet 1000 ms
  // on the fake clock.
  EXPECT_FALSE(clock.wait_for(lock, cv, milliseconds(1000), [] { return false; }));
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, milliseconds(500));
  EXPECT_GE(clock.now() - start, milliseconds(1000));
}

}  // namespace
}  // namespace qorvane::sim
