/*
 * Pins down who may hold a box's exchange lock, for how long, and what happens when it is taken,
 * using a simulated lock service and a clock that can shorten waits. A lock is bound to a text
 * naming the box and gives out holds, which end with their scope and must be asked whether they
 * were granted. Two ExchangeLock objects on one service act as two programs; two threads sharing
 * one object act as one.
 */
#include "device/exchange_lock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "sim/fake_clock.h"
#include "sim/sim_lock_service.h"

namespace qorvane::device {
namespace {

using std::chrono::milliseconds;

class ExchangeLockTest : public ::testing::Test {
 protected:
  // Waits shortened a thousandfold: a 3 s wait costs 3 ms.
  sim::FakeClock clock{0.0, 0.001};
  // Declared after clock because it is built from it; members are constructed in this order.
  sim::SimLockService locks{clock};
};

TEST_F(ExchangeLockTest, HoldsNestOnOneThreadAndTheBoxLockIsHeldUntilTheOutermostEnds) {
  ExchangeLock lock(locks, clock);
  lock.bind("2e7a:0c01 at 1-2");
  const std::string name = ExchangeLock::lock_name("2e7a:0c01 at 1-2");
  {
    auto outer = lock.hold();
    ASSERT_TRUE(outer.held());
    {
      auto inner = lock.hold();
      ASSERT_TRUE(inner.held());
      EXPECT_TRUE(locks.held(name));
    }
    EXPECT_TRUE(locks.held(name)) << "the inner hold ended, the outer goes on";
  }
  EXPECT_FALSE(locks.held(name));
}

TEST_F(ExchangeLockTest, ASecondProgramOnTheSameBoxWaitsAndGivesUpAsBusy) {
  ExchangeLock dialog(locks, clock);
  ExchangeLock script(locks, clock);  // another handle to the name: another owner
  dialog.bind("2e7a:0c01 at 1-2");
  script.bind("2e7a:0c01 at 1-2");
  auto held = dialog.hold();
  ASSERT_TRUE(held.held());
  clock.clear();
  auto refused = script.hold();
  ASSERT_FALSE(refused.held());
  EXPECT_EQ(refused.status().error().kind, ErrorKind::kBusy);
  EXPECT_NE(refused.status().error().context.find("2e7a:0c01 at 1-2"), std::string::npos);
}

TEST_F(ExchangeLockTest, TwoBoxesNeverWaitForEachOther) {
  ExchangeLock first(locks, clock);
  ExchangeLock second(locks, clock);
  first.bind("2e7a:0c01 at 1-2");
  second.bind("2e7a:0c01 at 1-3");
  auto a = first.hold();
  // Asked for while the first hold is still alive, so a shared name would have ended in a refusal.
  auto b = second.hold();
  EXPECT_TRUE(a.held());
  EXPECT_TRUE(b.held());
}

TEST_F(ExchangeLockTest, ThreadsOfOneProgramTakeTurns) {
  // Real waits here: a loaded machine may keep a thread off the processor for longer than
  // a shortened wait, and the turns must not fail for that.
  sim::FakeClock real_waits{0.0, 1.0};
  sim::SimLockService real_locks{real_waits};
  ExchangeLock lock(real_locks, real_waits);
  lock.bind("box");
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> failures{0};
  auto worker = [&] {
    for (int i = 0; i < 200; ++i) {
      auto hold = lock.hold();
      if (!hold.held()) {
        ++failures;
        continue;
      }
      // fetch_add returns the count before the increment, so anything but 0 means the other thread
      // was inside too.
      if (inside.fetch_add(1) != 0) {
        ++overlaps;
      }
      std::this_thread::yield();
      inside.fetch_sub(1);
    }
  };
  std::thread a(worker);
  std::thread b(worker);
  a.join();
  b.join();
  EXPECT_EQ(overlaps.load(), 0);
  // Without this check, holds that were never granted would also show no overlap.
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(ExchangeLockTest, ALockWhoseOwnerDiedIsTakenOver) {
  ExchangeLock lock(locks, clock);
  lock.bind("box");
  locks.abandon(ExchangeLock::lock_name("box"));
  auto hold = lock.hold();
  EXPECT_TRUE(hold.held());
}

}  // namespace
}  // namespace qorvane::device
