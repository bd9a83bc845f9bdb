#include "device/worker_pool.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "sim/fake_clock.h"

namespace qorvane::device {
namespace {

using std::chrono::milliseconds;

TEST(WorkerPool, EntryThatEndsInTimeGivesItsStatusAfterOneWaitOfTheAskedLength) {
  sim::FakeClock clock(0.0, 1.0);
  WorkerPool pool;
  for (const HResult status : {kS_OK, kE_FAIL}) {
    const auto result = pool.run(clock, milliseconds(500), [status] { return status; });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, status);
  }
  EXPECT_EQ(clock.waits(), (std::vector<Clock::Duration>{milliseconds(500), milliseconds(500)}));
  EXPECT_EQ(pool.live(), 0);
}

// The caller gives up after its wait; the worker is left running on its own block and ends
// once its entry returns. The caller never waits for it.
TEST(WorkerPool, HangingEntryIsAbandonedAfterTheWaitAndEndsOnItsOwn) {
  sim::FakeClock clock(0.0, 0.02);  // a 1000 ms wait lasts 20 ms
  WorkerPool pool;
  std::promise<void> release;
  auto released = release.get_future().share();
  auto block = std::make_shared<int>(0);

  const auto start = std::chrono::steady_clock::now();
  const auto result = pool.run(clock, milliseconds(1000), [released, block] {
    released.wait();
    *block = 42;
    return kS_OK;
  });
  const auto spent = std::chrono::steady_clock::now() - start;

  EXPECT_FALSE(result.has_value());
  EXPECT_GE(spent, milliseconds(20));
  EXPECT_LT(spent, milliseconds(1000));
  EXPECT_EQ(clock.waits(), std::vector<Clock::Duration>{milliseconds(1000)});
  EXPECT_EQ(pool.live(), 1);

  release.set_value();
  pool.wait_idle();
  EXPECT_EQ(pool.live(), 0);
  EXPECT_EQ(*block, 42) << "the abandoned worker finished on its own block";
}

TEST(WorkerPool, DestructionWaitsForAbandonedWorkers) {
  sim::FakeClock clock(0.0, 0.0);
  std::promise<void> release;
  auto released = release.get_future().share();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread releaser;
  {
    WorkerPool pool;
    EXPECT_FALSE(pool.run(clock, milliseconds(500), [released, finished] {
      released.wait();
      finished->store(true);
      return kS_OK;
    }));
    releaser = std::thread([&release] {
      std::this_thread::sleep_for(milliseconds(20));
      release.set_value();
    });
  }
  EXPECT_TRUE(finished->load());
  releaser.join();
}

}  // namespace
}  // namespace qorvane::device
