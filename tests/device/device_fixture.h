#pragma once

#include <gtest/gtest.h>

#include "bridge/bridge_library.h"
#include "device/device_control.h"
#include "sim/boxes/boxes.h"
#include "sim/fake_clock.h"
#include "sim/sim_platform.h"

namespace qorvane::device::testing {

// Any read's answer as the byte it stands for (on/off as 1/0, a jack plugged as 1, empty as 0),
// so that one table of cases can check volumes, mutes, jacks and HDCP alike.
struct ByteView {
  std::optional<std::uint8_t> value;
  Result<void> status;

  ByteView(const Result<bool>& read)  // NOLINT: implicit, as the reads are mixed in tables
      : status(read ? qorvane::ok() : Result<void>(read.error())) {
    if (read) {
      value = *read ? 1 : 0;
    }
  }
  ByteView(const Answer<Step>& read)  // NOLINT: implicit
      : value(read.value), status(read.status) {}
  ByteView(const Answer<JackState>& read)  // NOLINT: implicit
      : status(read.status) {
    if (read.value) {
      value = plugged(*read.value) ? 1 : 0;
    }
  }
  bool ok() const { return status.ok(); }
  std::uint8_t value_or(std::uint8_t otherwise) const { return value.value_or(otherwise); }
};

inline constexpr std::uint16_t kVid = 0x1B3F;
inline constexpr std::uint16_t kPid = 0x2E47;

// One simulated platform with the real bridge library and the device layer on top. Sleeps
// are recorded and skipped; timed waits last a fiftieth of their length, so a worker that
// hangs is abandoned quickly.
class DeviceFixture : public ::testing::Test {
 protected:
  explicit DeviceFixture(double sleep_scale = 0.0, double wait_scale = 1.0)
      : clock(sleep_scale, wait_scale) {}

  // Plugs a box of `type` and runs the probe pass for its identity.
  std::shared_ptr<sim::SimBox> plug(int type, const sim::BoxOptions& options = {}) {
    auto kit = sim::make_box(type, kVid, kPid, options);
    for (auto& d : kit.devices) {
      ids.push_back(sim.bus().plug(std::move(d)));
    }
    return kit.box;
  }

  // The dialog's probe pass for one identity.
  int probe() {
    const UsbId id{kVid, kPid};
    return control.open_bridge_box(id).ok() || control.open_hid_box(id).ok() ? 1 : 0;
  }

  std::shared_ptr<sim::SimBox> open(int type, const sim::BoxOptions& options = {}) {
    auto box = plug(type, options);
    EXPECT_EQ(probe(), 1);
    EXPECT_EQ(device_type_number(control.device_type()), type);
    clock.clear();
    sim.wire().set_capture(true);
    sim.wire().clear();
    return box;
  }

  std::vector<WireRecord> wire() { return sim.wire().records(); }

  ~DeviceFixture() override { control.close(); }

  sim::FakeClock clock;
  sim::SimPlatform sim{clock};
  Platform platform = sim.platform();
  bridge::BridgeLibrary library{platform};
  DeviceControl control{platform, library};
  std::vector<sim::VirtualBus::DeviceId> ids;
};

}  // namespace qorvane::device::testing
