// The library's own cost per device transfer (request building, lock, routing, transport)
// over a simulated chip that answers at once, and the transfers each public operation makes.
// Real high-speed USB control transfers cost at least 125 us each; the figure to compare is
// the per-transfer time, which includes the chip model's own small cost.
#include <atomic>
#include <memory>

#include <benchmark/benchmark.h>

#include "bridge/bridge_library.h"
#include "sim/bridge_chip/simulated_bridge.h"
#include "sim/sim_platform.h"

namespace {

using namespace qorvane;
using namespace qorvane::bridge;

// Shared by the direct HID and video paths. Relaxed order is enough because the number guards no
// other data.
std::atomic<std::uint64_t> g_transfers{0};

// Zero-latency HID and video services: straight to the chip's front ends, counting transfers.
Result<void> answer(bool taken) {
  // The chip's front end reports only taken or not taken, so every refusal becomes the same error
  // kind.
  if (!taken) {
    return make_error(ErrorKind::kDeviceRefused);
  }
  return ok();
}

// Passes feature reports straight to the chip's front end, which it shares with the rig. A report
// is counted before the chip sees it, so refused ones count too. Output and input reports are
// refused without reaching the chip and are not counted.
class DirectHid final : public HidDevice {
 public:
  explicit DirectHid(std::shared_ptr<sim::bridge_chip::HidFrontEnd> fe) : fe_(std::move(fe)) {}
  const std::string& path() const override { return path_; }
  Result<HidAttributes> attributes() override { return HidAttributes{}; }
  Result<HidDescription> description() override {
    return sim::bridge_chip::HidFrontEnd::description();
  }
  Result<void> set_feature(std::span<const std::uint8_t> r) override {
    g_transfers.fetch_add(1, std::memory_order_relaxed);
    return answer(fe_->set_feature(r));
  }
  Result<void> get_feature(std::span<std::uint8_t> r) override {
    g_transfers.fetch_add(1, std::memory_order_relaxed);
    return answer(fe_->get_feature(r));
  }
  Result<void> set_output(std::span<const std::uint8_t>) override { return answer(false); }
  Result<void> get_input(std::span<std::uint8_t>) override { return answer(false); }

 private:
  std::shared_ptr<sim::bridge_chip::HidFrontEnd> fe_;
  std::string path_ = "direct:hid";
};

// Makes one counted call into the property model for each request. The model reports its length
// through n, which is returned only on kS_OK; any other status, even another success code, becomes
// an error.
class DirectControl final : public PropertyControl {
 public:
  explicit DirectControl(std::shared_ptr<sim::PropertyModel> m) : m_(std::move(m)) {}
  Result<std::uint32_t> property(const PropertyRequest& p, std::span<std::uint8_t> d) override {
    g_transfers.fetch_add(1, std::memory_order_relaxed);
    std::uint32_t n = 0;
    const HResult hr = m_->property(p, d, n);
    if (hr != kS_OK) {
      return error_from_status(hr);
    }
    return n;
  }

 private:
  std::shared_ptr<sim::PropertyModel> m_;
};

// Each control it hands out refers to the same chip filter, so state in the chip is shared between
// them. The node number is ignored when an instance is created.
class DirectFilter final : public CaptureFilter {
 public:
  explicit DirectFilter(std::shared_ptr<sim::bridge_chip::ChipFilter> f) : f_(std::move(f)) {}
  Result<std::vector<Guid>> topology_node_types() override { return f_->node_types(); }
  std::shared_ptr<PropertyControl> control() override {
    return std::make_shared<DirectControl>(f_);
  }
  Result<std::shared_ptr<PropertyControl>> create_node_instance(std::uint32_t) override {
    return control();
  }

 private:
  std::shared_ptr<sim::bridge_chip::ChipFilter> f_;
};

// One object plays both services. The rig fills in either hid or filter, and the one left null
// makes its service list nothing, so the library finds a single device.
class DirectServices final : public HidService, public VideoService {
 public:
  std::shared_ptr<sim::bridge_chip::HidFrontEnd> hid;
  std::shared_ptr<sim::bridge_chip::ChipFilter> filter;
  Result<std::vector<std::string>> enumerate() override {
    return hid ? std::vector<std::string>{"direct:hid"} : std::vector<std::string>{};
  }
  Result<std::unique_ptr<HidDevice>> open(const std::string&, HidAccess) override {
    return std::unique_ptr<HidDevice>(std::make_unique<DirectHid>(hid));
  }
  Result<std::vector<FilterEntry>> list_category(const Guid& category) override {
    std::vector<FilterEntry> entries;
    // Just the video input category has an entry; a search of any other category comes back empty.
    if (filter && category == video_category::kVideoInput) {
      entries.push_back(
          {"direct", "direct:video", UsbInterfaceId{0x2E7A, 0x0C01, 0, "1-1"}, "direct:video"});
    }
    return entries;
  }
  Result<std::shared_ptr<CaptureFilter>> bind(const Guid&, const FilterEntry&) override {
    return std::shared_ptr<CaptureFilter>(std::make_shared<DirectFilter>(filter));
  }
};

// Real time, but no sleeps: the 2595's reply waits are not the library's cost.
class NoSleepClock final : public Clock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  // Returning at once while now() still follows real time means that a loop with a deadline spins
  // instead of pausing, but does reach its deadline.
  void sleep_for(Duration /*d*/) override {}
  // Unlike sleep_for, this really waits, until ready() holds or the duration has passed.
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration d,
                const std::function<bool()>& ready) override {
    return cv.wait_for(lock, d, ready);
  }
};

// A simulated box with the library opened on it. Kind 2 is the HID bridge, 10 the kite, 11 the
// osprey, and any other number, such as the 1 used below, the vireo.
struct Rig {
  explicit Rig(int kind) {
    // The box has to be in place before the library is opened at the end, since opening looks for
    // it through these services.
    if (kind == 2) {
      hid_box = sim::bridge_chip::make_hid_bridge(0x15);
      services.hid = hid_box.front_end;
    } else {
      video_box = kind == 10   ? sim::bridge_chip::make_kite_bridge(0x15)
                  : kind == 11 ? sim::bridge_chip::make_osprey_bridge()
                               : sim::bridge_chip::make_vireo_bridge(0x15);
      services.filter = video_box.filter;
    }
    // The HID and video services are replaced by the direct ones and the rest come from the
    // simulated platform. The initialiser is positional, so the order must match Platform's
    // fields.
    const Platform p = sim.platform();
    lib = std::make_unique<BridgeLibrary>(
        Platform{services, p.usb, services, p.locks, p.state, p.notifier, p.clock});
    (void)lib->open(kind == 2 ? DeviceClass::kHid : DeviceClass::kVideo);
  }
  // The order of these members matters. The clock comes before the platform built on it, and the
  // library comes last so that it is destroyed first, while the services and chips it uses still
  // exist.
  NoSleepClock clock;
  sim::SimPlatform sim{clock};
  DirectServices services;
  sim::bridge_chip::HidBridge hid_box;
  sim::bridge_chip::VideoBridge video_box;
  std::unique_ptr<BridgeLibrary> lib;
};

// Times op on an opened rig and adds two counters. The benchmark library may call a benchmark
// several times with different iteration counts; each call builds a new rig outside the timed
// loop.
template <typename Op>
void run(benchmark::State& state, Rig& rig, Op&& op) {
  // Resetting here, after the rig was built, leaves out the transfers made while opening the
  // library.
  g_transfers = 0;
  for (auto _ : state) {
    // Keeps the compiler from discarding a call whose result is otherwise unused.
    benchmark::DoNotOptimize(op(*rig.lib));
  }
  const auto transfers = static_cast<double>(g_transfers.load());
  state.counters["transfers_per_op"] = transfers / static_cast<double>(state.iterations());
  // The rate flag divides the transfers by the elapsed time and the invert flag turns that into
  // seconds per transfer. For example, 2000 transfers in 1 ms are 2 million a second, shown as 0.5
  // us; over 1000 iterations, transfers_per_op would be 2.
  state.counters["time_per_transfer"] =
      benchmark::Counter(transfers, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Hid_RegRead(benchmark::State& s) {
  Rig rig(2);
  run(s, rig, [](BridgeLibrary& l) { return l.read_register(0x01A0, 2).ok(); });
}
void BM_Hid_RegWrite(benchmark::State& s) {
  Rig rig(2);
  run(s, rig, [](BridgeLibrary& l) {
    const std::uint32_t v = 0x3C;
    return l.write_register(0x05, 1, v).ok();
  });
}
void BM_Hid_I2cRead(benchmark::State& s) {
  Rig rig(2);
  // The spans only borrow these one-byte locals, which outlive the call.
  run(s, rig, [](BridgeLibrary& l) {
    const std::uint8_t sub = 0x11;
    std::uint8_t b = 0;
    return l.read_i2c(0x90, std::span<const std::uint8_t>(&sub, 1), std::span<std::uint8_t>(&b, 1))
        .ok();
  });
}
void BM_Hid_I2cWrite(benchmark::State& s) {
  Rig rig(2);
  run(s, rig, [](BridgeLibrary& l) {
    const std::uint8_t sub = 0x11;
    const std::uint8_t b = 1;
    return l
        .write_i2c(0x90, std::span<const std::uint8_t>(&sub, 1),
                   std::span<const std::uint8_t>(&b, 1))
        .ok();
  });
}
void BM_Vireo_RegRead(benchmark::State& s) {
  Rig rig(1);
  run(s, rig, [](BridgeLibrary& l) { return l.read_register(0x01A0, 2).ok(); });
}
void BM_Vireo_RegWrite(benchmark::State& s) {
  Rig rig(1);
  run(s, rig, [](BridgeLibrary& l) {
    const std::uint32_t v = 0x3C;
    return l.write_register(0x05, 1, v).ok();
  });
}
void BM_Vireo_I2cRead(benchmark::State& s) {
  Rig rig(1);
  run(s, rig, [](BridgeLibrary& l) {
    const std::uint8_t sub = 0x11;
    std::uint8_t b = 0;
    return l.read_i2c(0x90, std::span<const std::uint8_t>(&sub, 1), std::span<std::uint8_t>(&b, 1))
        .ok();
  });
}
// The two data bytes, 0xA0 and 0x01, are the low and high halves of the 0x01A0 that
// BM_Vireo_RegRead passes, here sent through the custom request path.
void BM_Vireo_CustomRead(benchmark::State& s) {
  Rig rig(1);
  run(s, rig, [](BridgeLibrary& l) {
    CustomRequest r;
    r.command = 0x0A;
    r.data[0] = 0xA0;
    r.data[1] = 0x01;
    return l.read_custom(0, r).ok();
  });
}
// Uses the same command number as the custom read; the method called sets the direction.
void BM_Vireo_CustomWrite(benchmark::State& s) {
  Rig rig(1);
  run(s, rig, [](BridgeLibrary& l) {
    CustomRequest r;
    r.command = 0x0A;
    r.data[0] = 0x0E;
    r.data[1] = 0x01;
    return l.write_custom(0, r).ok();
  });
}
// The rig's clock does not sleep, so pauses the library makes through sleep_for are absent from
// this time and a real box would take longer.
void BM_2595_RegRead(benchmark::State& s) {
  Rig rig(10);
  run(s, rig, [](BridgeLibrary& l) { return l.read_register(0x0020, 2).ok(); });
}
void BM_2595_CustomRead(benchmark::State& s) {
  Rig rig(10);
  run(s, rig, [](BridgeLibrary& l) {
    CustomRequest r;
    r.command = 0x0A;
    return l.read_custom(0, r).ok();
  });
}
void BM_2595_MemRead32(benchmark::State& s) {
  Rig rig(10);
  run(s, rig, [](BridgeLibrary& l) {
    CustomRequest r;
    r.command = 0xEE;
    r.data[2] = 32;
    return l.read_custom(0, r).ok();
  });
}
// Differs from the read above in direction and in data[2], 29 instead of 32, so their transfer
// counts are not for equal requests.
void BM_2595_MemWrite29(benchmark::State& s) {
  Rig rig(10);
  run(s, rig, [](BridgeLibrary& l) {
    CustomRequest r;
    r.command = 0xEE;
    r.data[2] = 29;
    return l.write_custom(0, r).ok();
  });
}
// Sends the same request as BM_Vireo_CustomRead, so the two results compare the library's paths
// for the two chips.
void BM_Osprey_CustomRead(benchmark::State& s) {
  Rig rig(11);
  run(s, rig, [](BridgeLibrary& l) {
    CustomRequest r;
    r.command = 0x0A;
    r.data[0] = 0xA0;
    r.data[1] = 0x01;
    return l.read_custom(0, r).ok();
  });
}

// The chip model alone, for comparison: one extended register read SET and GET.
void BM_ChipModelOnly_VireoTransfer(benchmark::State& s) {
  // No rig, library or direct wrapper is involved, so g_transfers does not move and the two
  // counters are not reported. One iteration is one call on the model.
  auto box = sim::bridge_chip::make_vireo_bridge(0x15);
  std::array<std::uint8_t, 32> b{};
  const Guid set = guid_literal("5A215226-3289-4156-894A-5C557CDF9664");
  std::uint32_t n = 0;
  for (auto _ : s) {
    // The model gets a writable view of the buffer, so the first byte is set again before each
    // call to keep the request the same.
    b[0] = 0xA0;
    benchmark::DoNotOptimize(box.filter->property({set, 26, 0x10000002, 2}, b, n));
  }
}

// A benchmark runs only if it is registered here, so a new function needs its own line.
BENCHMARK(BM_Hid_RegRead);
BENCHMARK(BM_Hid_RegWrite);
BENCHMARK(BM_Hid_I2cRead);
BENCHMARK(BM_Hid_I2cWrite);
BENCHMARK(BM_Vireo_RegRead);
BENCHMARK(BM_Vireo_RegWrite);
BENCHMARK(BM_Vireo_I2cRead);
BENCHMARK(BM_Vireo_CustomRead);
BENCHMARK(BM_Vireo_CustomWrite);
BENCHMARK(BM_2595_RegRead);
BENCHMARK(BM_2595_CustomRead);
BENCHMARK(BM_2595_MemRead32);
BENCHMARK(BM_2595_MemWrite29);
BENCHMARK(BM_Osprey_CustomRead);
BENCHMARK(BM_ChipModelOnly_VireoTransfer);

}  // namespace

// This stands outside the unnamed namespace because it defines main, which must be in the global
// namespace to be the program's entry point.
BENCHMARK_MAIN();
