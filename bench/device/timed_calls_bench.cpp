// What the worker thread per transfer costs: a timed register read against the library's
// direct entry, both on a simulated chip that answers at once. A USB transfer takes about
// 125 us; the thread should add well under 5 % of that (6 us).
#include <benchmark/benchmark.h>

#include "bridge/bridge_library.h"
#include "device/timed_calls.h"
#include "sim/boxes/boxes.h"
#include "sim/sim_platform.h"

namespace {

using namespace qorvane;

struct Bench {
  Bench() {
    for (auto& d : sim::make_box(0, 0x1B3F, 0x2E47).devices) {
      sim_platform.bus().plug(std::move(d));
    }
    calls.BridgeOpen();
  }
  sim::SimPlatform sim_platform{system_clock()};
  Platform platform = sim_platform.platform();
  bridge::BridgeLibrary library{platform};
  device::TimedCalls calls{library, system_clock()};
};

void BM_DirectRegRead(benchmark::State& state) {
  Bench b;
  std::uint32_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.library.brVidHidCls_RegRead(0x0000, 4, &value));
  }
}
BENCHMARK(BM_DirectRegRead)->UseRealTime();

void BM_TimedRegRead(benchmark::State& state) {
  Bench b;
  std::uint32_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.calls.TimedRegRead(0x0000, 4, value));
  }
}
BENCHMARK(BM_TimedRegRead)->UseRealTime();

// The thread alone: start, wait, join, with an entry that does nothing.
void BM_WorkerOnly(benchmark::State& state) {
  device::WorkerPool pool;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        pool.run(system_clock(), std::chrono::milliseconds(500), [] { return kS_OK; }));
  }
}
BENCHMARK(BM_WorkerOnly)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
