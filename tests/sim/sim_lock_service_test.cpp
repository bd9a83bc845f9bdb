/*
 * Checks the simulated named lock: handles made from one service under one name compete for a
 * single lock, and each handle owns it for itself, whatever thread uses it. The first test runs on
 * a fake clock so that a timeout costs little real time; the others use the system clock.
 */
#include "sim/sim_lock_service.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "sim/fake_clock.h"

namespace qorvane::sim {
namespace {

using std::chrono::milliseconds;
constexpr const char* kName = "Bridge VideoClass HidClass Library";

TEST(SimLockService, HandlesOfOneNameExcludeEachOtherEvenOnOneThread) {
  FakeClock clock(0.0, 0.01);
  SimLockService locks(clock);
  auto a = locks.create(kName);
  auto b = locks.create(kName);
  EXPECT_FALSE(a.already_existed);
  EXPECT_TRUE(b.already_existed);
  EXPECT_EQ(a.lock->wait(milliseconds(100)), LockWait::kAcquired);
  // A lock owned by the thread would let this second wait in; here b is a stranger to a's handle
  // and times out.
  EXPECT_EQ(b.lock->wait(milliseconds(1000)), LockWait::kTimedOut);
  EXPECT_EQ(clock.waits().back(), milliseconds(1000));
  a.lock->release();
  EXPECT_EQ(b.lock->wait(milliseconds(0)), LockWait::kAcquired);
  EXPECT_TRUE(locks.held(kName));
  b.lock.reset();  // a handle that goes away gives the lock up
  EXPECT_FALSE(locks.held(kName));
}

TEST(SimLockService, WaiterGetsTheLockWhenTheHolderReleasesIt) {
  SimLockService locks(system_clock());
  auto holder = locks.create(kName).lock;
  ASSERT_EQ(holder->wait(milliseconds(0)), LockWait::kAcquired);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    auto mine = locks.create(kName).lock;
    got = mine->wait(milliseconds(5000)) == LockWait::kAcquired;
    mine->release();
  });
  // Gives the waiter time to reach its wait. If it is slower than that the next check still holds,
  // since the lock is not yet released.
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_FALSE(got.load());
  holder->release();
  waiter.join();
  EXPECT_TRUE(got.load());
}

TEST(SimLockService, AbandonedLockIsReportedOnceToTheNextOwner) {
  SimLockService locks(system_clock());
  auto l = locks.create("Qorvane").lock;
  locks.abandon("Qorvane");
  // An abandoned lock is nevertheless acquired, so the caller owns it and must release it; the
  // next wait then reports a plain acquisition.
  EXPECT_EQ(l->wait(milliseconds(0)), LockWait::kAbandoned);
  EXPECT_TRUE(lock_acquired(LockWait::kAbandoned));
  l->release();
  EXPECT_EQ(l->wait(milliseconds(0)), LockWait::kAcquired);
}

TEST(SimLockService, ManyThreadsNeverHoldTheLockTogether) {
  SimLockService locks(system_clock());
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      auto lock = locks.create(kName).lock;
      for (int i = 0; i < 200; ++i) {
        // A round that timed out does not own the lock, so it must neither count itself inside nor
        // release.
        if (lock->wait(milliseconds(1000)) != LockWait::kAcquired) {
          continue;
        }
        // The count includes this thread, so 2 or more means another one is between its wait and
        // its release.
        if (++inside != 1) {
          ++overlaps;
        }
        --inside;
        lock->release();
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
}  // namespace qorvane::sim
