// What running a transfer on a timed worker costs: a timed register read against the
// library's direct entry, both on a simulated chip that answers at once. A USB transfer
// takes about 125 us; the worker should add well under 5 % of that (6 us).
//
// BM_TimedRegRead reports `overhead_us`: its time per call minus BM_DirectRegRead's (the
// direct benchmark runs first and leaves its figure for it). BM_ThreadStartJoin is what a
// thread started per call would cost instead of the pool's hand-off.
#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/device/timed_loop.h"
#include "bridge/bridge_library.h"
#include "device/timed_calls.h"
#include "sim/boxes/boxes.h"
#include "sim/sim_platform.h"

namespace {

using namespace qorvane;

double direct_us = 0.0;  // BM_DirectRegRead's real time per call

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

void BM_TimedRegRead(benchmark::State& state) {
  Bench b;
  const double timed_us = qorvane::bench::timed_loop(
      state, [&] { benchmark::DoNotOptimize(b.calls.read_register(0x0000, 4)); });
  state.counters["overhead_us"] = timed_us - direct_us;
  state.counters["threads"] = b.calls.workers().threads();
}
BENCHMARK(BM_TimedRegRead)->UseRealTime();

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
