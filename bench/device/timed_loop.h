#pragma once

#include <chrono>

#include <benchmark/benchmark.h>

namespace qorvane::bench {

// Real time per iteration in microseconds, measured around the whole loop, so that figures
// of two benchmarks of one run can be set against each other.
template <typename Body>
double timed_loop(benchmark::State& state, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    body();
  }
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return state.iterations() > 0 ? spent.count() / static_cast<double>(state.iterations()) : 0.0;
}

}  // namespace qorvane::bench
