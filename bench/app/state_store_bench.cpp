// What a click costs the user-interface thread for keeping its value, on the user's real
// state files (a folder under /tmp, or BENCH_STATE_DIR to put it on another disk), against
// one frame (16.7 ms): the click's repaint comes after it.
//
// BM_ClickStoreDurable: the value stored durably before the handler returns (the temporary
// written, fsynced, renamed, the folder fsynced) - what every click paid before.
// BM_ClickStoreSoon: the value handed to the background store (the handler's share); the
// write itself finishes between clicks, outside the timing, as it does between a person's
// clicks. BM_StoreUnchanged: a value stored again as it is (no write at all).
// Each reports `frames`: its time per click over 16.7 ms (goal: well under 1).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "app/persisted_state.h"
#include "platform/linux/file_state_store.h"

namespace {

using namespace qorvane;
constexpr double kFrameMs = 1000.0 / 60.0;

std::string bench_dir() {
  const char* base = std::getenv("BENCH_STATE_DIR");
  return std::string(base != nullptr ? base : "/tmp") + "/qorvane-state-bench-" +
         std::to_string(::getpid());
}

struct Store {
  Store() { (void)state.open_box_key("2e7a-0c01-serial-BENCH"); }
  ~Store() {
    state.close_state_key();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir = bench_dir();
  linux_platform::FileStateStore files{dir};
  app::PersistedState state{files};
};

template <typename Click>
void clicks(benchmark::State& state, Click click) {
  double total_ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    click();
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    state.SetIterationTime(spent.count() / 1000.0);
    total_ms += spent.count();
  }
  state.counters["frames"] = total_ms / static_cast<double>(state.iterations()) / kFrameMs;
}

void BM_ClickStoreDurable(benchmark::State& state) {
  Store s;
  std::uint32_t value = 0;
  clicks(state, [&] { (void)s.state.store(app::value_name::kHdcp, value ^= 1U); });
}
BENCHMARK(BM_ClickStoreDurable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_ClickStoreSoon(benchmark::State& state) {
  Store s;
  std::uint32_t value = 0;
  double total_ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    s.state.store_soon(app::value_name::kHdcp, value ^= 1U);
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    state.SetIterationTime(spent.count() / 1000.0);
    total_ms += spent.count();
    s.state.flush();  // between clicks
  }
  state.counters["frames"] = total_ms / static_cast<double>(state.iterations()) / kFrameMs;
}
BENCHMARK(BM_ClickStoreSoon)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_StoreUnchanged(benchmark::State& state) {
  Store s;
  (void)s.state.store(app::value_name::kHdcp, 1);
  clicks(state, [&] { (void)s.state.store(app::value_name::kHdcp, 1); });
}
BENCHMARK(BM_StoreUnchanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
