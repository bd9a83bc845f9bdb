#include "device/worker_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim/fake_clock.h"

namespace qorvane::device {
namespace {

using std::chrono::milliseconds;

Result<void> done() { return ok(); }
Result<void> refused() { return make_error(ErrorKind::kDeviceRefused); }

// "done", the error kind's name, or "no result" when the wait ended first.
std::string outcome(const std::optional<Result<void>>& result) {
  if (!result) {
    return "no result";
  }
  return result->ok() ? "done" : std::string(error_kind_name(result->error().kind));
}

TEST(WorkerPool, EntryThatEndsInTimeGivesItsStatusAfterOneWaitOfTheAskedLength) {
  sim::FakeClock clock(0.0, 1.0);
  WorkerPool pool;
  for (const bool succeed : {true, false}) {
    const auto result =
        pool.run(clock, milliseconds(500), [succeed] { return succeed ? done() : refused(); });
    EXPECT_EQ(outcome(result), succeed ? "done" : "device-refused");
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
    return done();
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
      return done();
    }));
    releaser = std::thread([&release] {
      std::this_thread::sleep_for(milliseconds(20));
      release.set_value();
    });
  }
  EXPECT_TRUE(finished->load());
  releaser.join();
}

// A gate entries wait at until the test opens it, so that a worker can be held inside its
// entry for as long as a case needs.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The thread an entry ran on, and its status.
WorkerPool::Entry note_thread(std::thread::id& where) {
  return [&where] {
    where = std::this_thread::get_id();
    return done();
  };
}

TEST(WorkerPool, WorkerThatEndedInTimeIsParkedAndTakesTheNextCallWithoutItsCaptures) {
  sim::FakeClock clock(0.0, 1.0);
  WorkerPool pool;
  std::vector<std::thread::id> where(3);
  auto captured = std::make_shared<int>(0);
  for (auto& id : where) {
    const auto result = pool.run(clock, milliseconds(500), [&id, captured] {
      id = std::this_thread::get_id();
      return done();
    });
    ASSERT_EQ(outcome(result), "done");
    EXPECT_EQ(captured.use_count(), 1) << "a parked worker keeps nothing of its last entry";
  }
  EXPECT_EQ(where[1], where[0]);
  EXPECT_EQ(where[2], where[0]);
  EXPECT_NE(where[0], std::this_thread::get_id());
  EXPECT_EQ(pool.threads(), 1);
  EXPECT_EQ(pool.live(), 0);
}

// A worker abandoned inside its entry takes no other entry until that one returns: the next
// call gets a new thread and ends in time although the first entry still hangs. Once it has
// returned, the worker is parked again and later calls need no third thread; the late
// result (a refusal) is dropped, never handed to a later caller.
TEST(WorkerPool, AbandonedWorkerIsNotReusedUntilItsEntryEnds) {
  sim::FakeClock clock(0.0, 0.0);  // waits do not last: the hanging call is abandoned at once
  WorkerPool pool;
  Gate gate;
  std::thread::id hung;
  EXPECT_FALSE(pool.run(clock, milliseconds(500), [&gate, &hung] {
    hung = std::this_thread::get_id();
    gate.wait();
    return refused();
  }));
  EXPECT_EQ(pool.live(), 1);

  clock.set_scales(0.0, 1.0);
  std::thread::id second;
  EXPECT_EQ(outcome(pool.run(clock, milliseconds(1000), note_thread(second))), "done");
  EXPECT_EQ(pool.threads(), 2);
  EXPECT_EQ(pool.live(), 1) << "the first entry is still running";

  gate.open();
  pool.wait_idle();
  EXPECT_NE(second, hung);
  std::set<std::thread::id> later;
  for (int i = 0; i < 4; ++i) {
    std::thread::id id;
    EXPECT_EQ(outcome(pool.run(clock, milliseconds(1000), note_thread(id))), "done");
    later.insert(id);
  }
  EXPECT_EQ(pool.threads(), 2);
  EXPECT_EQ(later.count(hung) + later.count(second), later.size());
  EXPECT_EQ(later.count(hung), 1U) << "the worker that hung takes calls again";
}

// Callers at the same time each get a worker of their own: the entries meet at a barrier
// that only opens when all of them run at once.
TEST(WorkerPool, CallersAtTheSameTimeGetAWorkerEach) {
  constexpr int kCallers = 3;
  sim::FakeClock clock(0.0, 1.0);
  WorkerPool pool;
  std::mutex mutex;
  std::condition_variable cv;
  int arrived = 0;
  std::set<std::thread::id> where;
  auto entry = [&]() -> Result<void> {
    std::unique_lock lock(mutex);
    where.insert(std::this_thread::get_id());
    ++arrived;
    cv.notify_all();
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return arrived == kCallers; })
               ? done()
               : refused();
  };
  std::vector<std::optional<Result<void>>> results(kCallers);
  std::vector<std::thread> callers;
  for (auto& result : results) {
    callers.emplace_back([&] { result = pool.run(clock, milliseconds(10000), entry); });
  }
  for (auto& caller : callers) {
    caller.join();
  }
  for (const auto& result : results) {
    EXPECT_EQ(outcome(result), "done");
  }
  EXPECT_EQ(where.size(), static_cast<std::size_t>(kCallers));
  EXPECT_EQ(pool.threads(), kCallers);
  EXPECT_EQ(pool.live(), 0);
}

// Abandoned workers whose entries end are parked up to kMaxParked; the others end their
// threads, which a later call joins.
TEST(WorkerPool, AbandonedWorkersBeyondTheParkedLimitEndTheirThreads) {
  constexpr int kHung = static_cast<int>(WorkerPool::kMaxParked) + 2;
  sim::FakeClock clock(0.0, 0.0);
  WorkerPool pool;
  Gate gate;
  for (int i = 0; i < kHung; ++i) {
    EXPECT_FALSE(pool.run(clock, milliseconds(500), [&gate] {
      gate.wait();
      return done();
    }));
  }
  EXPECT_EQ(pool.threads(), kHung);
  EXPECT_EQ(pool.live(), kHung);

  gate.open();
  pool.wait_idle();
  EXPECT_EQ(pool.threads(), static_cast<int>(WorkerPool::kMaxParked));
  clock.set_scales(0.0, 1.0);
  EXPECT_EQ(outcome(pool.run(clock, milliseconds(500), [] { return refused(); })),
            "device-refused");
  EXPECT_EQ(pool.threads(), static_cast<int>(WorkerPool::kMaxParked));
}

TEST(WorkerPool, DestructionEndsParkedWorkersAndWaitsForAHungOne) {
  sim::FakeClock clock(0.0, 0.0);
  Gate gate;
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread opener;
  {
    WorkerPool pool;
    EXPECT_FALSE(pool.run(clock, milliseconds(500), [&gate, finished] {
      gate.wait();
      finished->store(true);
      return done();
    }));
    clock.set_scales(0.0, 1.0);
    ASSERT_EQ(outcome(pool.run(clock, milliseconds(500), [] { return done(); })), "done");
    EXPECT_EQ(pool.threads(), 2) << "one parked, one inside the hanging entry";
    opener = std::thread([&gate] {
      std::this_thread::sleep_for(milliseconds(20));
      gate.open();
    });
  }
  EXPECT_TRUE(finished->load());
  opener.join();
}

// Callers that give up at the moment their entries end: whichever side decides, every entry
// runs exactly once, a result is only ever the entry's own, and every worker comes back.
TEST(WorkerPool, EntriesEndingAsTheirCallersGiveUpRunOnceAndFreeTheirWorkers) {
  constexpr int kCallers = 2;
  constexpr int kCalls = 300;
  sim::FakeClock clock(0.0, 0.0);
  WorkerPool pool;
  std::atomic<int> ran{0};
  std::atomic<int> in_time{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int i = 0; i < kCalls; ++i) {
        const auto spin = std::chrono::microseconds((i * 7 + c * 13) % 40);
        const auto result = pool.run(clock, milliseconds(0), [&ran, spin] {
          const auto end = std::chrono::steady_clock::now() + spin;
          while (std::chrono::steady_clock::now() < end) {
          }
          ran.fetch_add(1);
          return refused();
        });
        if (result) {
          EXPECT_EQ(outcome(result), "device-refused");
          in_time.fetch_add(1);
        }
      }
    });
  }
  for (auto& caller : callers) {
    caller.join();
  }
  pool.wait_idle();
  EXPECT_EQ(ran.load(), kCallers * kCalls);
  EXPECT_GT(in_time.load(), 0);
  EXPECT_EQ(pool.live(), 0);
  EXPECT_LE(pool.threads(), static_cast<int>(WorkerPool::kMaxParked) + kCallers);
}

}  // namespace
}  // namespace qorvane::device
