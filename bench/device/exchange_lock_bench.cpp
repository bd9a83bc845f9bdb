// What the per-box exchange lock costs an exchange, on an idle box, with the session's real
// locks (file locks in a private folder): a hold and its release alone, and a whole command
// on a simulated HID-only box with the lock and without it, side by side.
//
// BM_CommandWithLock reports `lock_us`, its time per command minus BM_CommandWithoutLock's,
// and `percent_of_transfer`, that cost against one USB transfer of 125 us (a full-speed
// frame), the figure a real exchange pays per transfer. Run them in this order.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/device/timed_loop.h"
#include "bridge/bridge_library.h"
#include "device/device_control.h"
#include "device/exchange_lock.h"
#include "platform/linux/file_lock_service.h"
#include "sim/boxes/boxes.h"
#include "sim/sim_platform.h"

namespace {

using namespace qorvane;

constexpr double kTransferUs = 125.0;
double without_lock_us = 0.0;

std::string private_folder() {
  const auto dir =
      std::filesystem::temp_directory_path() / ("qorvane_lock_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0700);
  return dir.string();
}

// A simulated HID-only box, with the device layer's locks taken from real file locks.
struct Bench {
  Bench() {
    auto kit = sim::make_box(6, 0x2E7A, 0x0C01);
    for (auto& d : kit.devices) {
      sim.bus().plug(d);
    }
    (void)device.open_hid_box({0x2E7A, 0x0C01});
  }
  ~Bench() {
    device.close();
    std::filesystem::remove_all(folder);
  }
  std::string folder = private_folder();
  sim::SimPlatform sim{system_clock()};
  linux_platform::FileLockService locks{system_clock(), folder};
  Platform platform = [this] {
    Platform p = sim.platform();
    return Platform{p.hid, p.usb, p.video, locks, p.state, p.notifier, p.clock};
  }();
  bridge::BridgeLibrary library{platform};
  device::DeviceControl device{platform, library};
};

void BM_HoldAndRelease(benchmark::State& state) {
  const std::string folder = private_folder();
  linux_platform::FileLockService locks(system_clock(), folder);
  device::ExchangeLock lock(locks, system_clock());
  lock.bind("2e7a:0c01 /dev/hidraw0");
  const double us = qorvane::bench::timed_loop(state, [&] {
    auto hold = lock.hold();
    benchmark::DoNotOptimize(hold.held());
  });
  state.counters["percent_of_transfer"] = 100.0 * us / kTransferUs;
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_HoldAndRelease)->UseRealTime();

void BM_CommandWithoutLock(benchmark::State& state) {
  Bench b;
  b.device.set_exchange_lock(false);
  without_lock_us = qorvane::bench::timed_loop(state, [&] {
    benchmark::DoNotOptimize(b.device.read_volume(device::AudioChannel::kHeadphone));
  });
}
BENCHMARK(BM_CommandWithoutLock)->UseRealTime();

void BM_CommandWithLock(benchmark::State& state) {
  Bench b;
  const double with_lock_us = qorvane::bench::timed_loop(state, [&] {
    benchmark::DoNotOptimize(b.device.read_volume(device::AudioChannel::kHeadphone));
  });
  state.counters["lock_us"] = with_lock_us - without_lock_us;
  state.counters["percent_of_transfer"] = 100.0 * (with_lock_us - without_lock_us) / kTransferUs;
}
BENCHMARK(BM_CommandWithLock)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
