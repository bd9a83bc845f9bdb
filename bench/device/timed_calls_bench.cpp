// What running a transfer on a timed worker costs: a timed register read against the
// library's direct entry, both on a simulated chip that answers at once. A USB transfer
// takes about 125 us.
//
// BM_TimedRegRead reports `overhead_us`: its time per call minus BM_DirectRegRead's (the
// direct benchmark runs first and leaves its figure for it), and `over_futex_us`: that
// overhead less the futex round trip (a condition-variable hand-off to another thread and
// back, BM_FutexRoundTrip), which is what the pool's hand-off is; goal: at most a few us,
// and the overhead far below a transfer. The *_Busy benchmarks run the same with every core
// kept busy by spinning threads of the same priority (no core free); goal the same.
// BM_ThreadStartJoin is what a thread started per call would cost instead of the pool's
// hand-off.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/device/timed_loop.h"
#include "bridge/bridge_library.h"
#include "device/timed_calls.h"
#include "sim/boxes/boxes.h"
#include "sim/sim_platform.h"

namespace {

using namespace qorvane;

double direct_us = 0.0;       // BM_DirectRegRead's real time per call
double futex_us = 0.0;        // BM_FutexRoundTrip's
double busy_direct_us = 0.0;  // the same two with no core free
double busy_futex_us = 0.0;

// Keeps every core busy with spinning threads while it exists.
class BusyCores {
 public:
  BusyCores() {
    const unsigned n = std::max(1U, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
          benchmark::ClobberMemory();
        }
      });
    }
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;
  ~BusyCores() {
    stop_ = true;
    for (auto& t : threads_) {
      t.join();
    }
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// A hand-off to a thread that blocks between calls, and back: the futex round trip.
class PingPong {
 public:
  PingPong()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          for (;;) {
            cv_.wait(lock, [this] { return request_ || stop_; });
            if (stop_) {
              return;
            }
            request_ = false;
            answered_ = true;
            cv_.notify_all();
          }
        }) {}
  PingPong(const PingPong&) = delete;
  PingPong& operator=(const PingPong&) = delete;
  ~PingPong() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void call() {
    std::unique_lock lock(mutex_);
    request_ = true;
    answered_ = false;
    cv_.notify_all();
    cv_.wait(lock, [this] { return answered_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool request_ = false;
  bool answered_ = false;
  bool stop_ = false;
  std::thread thread_;
};

struct Bench {
  Bench() {
    for (auto& d : sim::make_box(0, 0x1B3F, 0x2E47).devices) {
      sim_platform.bus().plug(std::move(d));
    }
    (void)calls.open_library();
  }
  sim::SimPlatform sim_platform{system_clock()};
  Platform platform = sim_platform.platform();
  bridge::BridgeLibrary library{platform};
  device::TimedCalls calls{library, system_clock()};
};

void BM_DirectRegRead(benchmark::State& state) {
  Bench b;
  direct_us = qorvane::bench::timed_loop(
      state, [&] { benchmark::DoNotOptimize(b.library.read_register(0x0000, 4).ok()); });
}
BENCHMARK(BM_DirectRegRead)->UseRealTime();

void BM_FutexRoundTrip(benchmark::State& state) {
  PingPong pong;
  futex_us = qorvane::bench::timed_loop(state, [&] { pong.call(); });
}
BENCHMARK(BM_FutexRoundTrip)->UseRealTime();

void BM_TimedRegRead(benchmark::State& state) {
  Bench b;
  const double timed_us = qorvane::bench::timed_loop(
      state, [&] { benchmark::DoNotOptimize(b.calls.read_register(0x0000, 4)); });
  state.counters["overhead_us"] = timed_us - direct_us;
  state.counters["futex_us"] = futex_us;
  state.counters["over_futex_us"] = timed_us - direct_us - futex_us;
  state.counters["threads"] = b.calls.workers().threads();
}
BENCHMARK(BM_TimedRegRead)->UseRealTime();

void BM_FutexRoundTrip_Busy(benchmark::State& state) {
  PingPong pong;
  const BusyCores busy;
  busy_futex_us = qorvane::bench::timed_loop(state, [&] { pong.call(); });
}
BENCHMARK(BM_FutexRoundTrip_Busy)->UseRealTime()->MinTime(1.0);

void BM_DirectRegRead_Busy(benchmark::State& state) {
  Bench b;
  const BusyCores busy;
  busy_direct_us = qorvane::bench::timed_loop(
      state, [&] { benchmark::DoNotOptimize(b.library.read_register(0x0000, 4).ok()); });
}
BENCHMARK(BM_DirectRegRead_Busy)->UseRealTime()->MinTime(1.0);

void BM_TimedRegRead_Busy(benchmark::State& state) {
  Bench b;
  const BusyCores busy;
  const double timed_us = qorvane::bench::timed_loop(
      state, [&] { benchmark::DoNotOptimize(b.calls.read_register(0x0000, 4)); });
  state.counters["overhead_us"] = timed_us - busy_direct_us;
  state.counters["futex_us"] = busy_futex_us;
  state.counters["over_futex_us"] = timed_us - busy_direct_us - busy_futex_us;
}
BENCHMARK(BM_TimedRegRead_Busy)->UseRealTime()->MinTime(1.0);

// The pool's hand-off alone, with an entry that does nothing.
void BM_WorkerOnly(benchmark::State& state) {
  device::WorkerPool pool;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        pool.run(system_clock(), std::chrono::milliseconds(500), [] { return qorvane::ok(); }));
  }
}
BENCHMARK(BM_WorkerOnly)->UseRealTime();

// A thread started and joined per call, for comparison with the hand-off.
void BM_ThreadStartJoin(benchmark::State& state) {
  for (auto _ : state) {
    std::thread t([] { benchmark::ClobberMemory(); });
    t.join();
  }
}
BENCHMARK(BM_ThreadStartJoin)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
