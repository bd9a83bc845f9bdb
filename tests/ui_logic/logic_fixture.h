#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "app/box_values_key.h"
#include "bridge/bridge_library.h"
#include "device/device_control.h"
#include "sim/boxes/boxes.h"
#include "sim/fake_clock.h"
#include "sim/sim_platform.h"
#include "tests/ui_logic/recording_view.h"
#include "ui/logic/dialog_ids.h"
#include "ui/logic/main_dialog_logic.h"

namespace qorvane::ui::testing {

inline constexpr std::uint16_t kVendor = 0x2E7A;
inline constexpr std::uint16_t kProduct = 0x0C01;

// The dialog's logic on simulated boxes, with the test thread as the user-interface thread.
// Sleeps cost nothing; timed waits last a fifth of their time, but at least 100 ms, so the
// poll thread cycles in about a quarter of a second and device transfers never time out.
class LogicTest : public ::testing::Test {
 protected:
  LogicTest() {
    clock.set_wait_floor(std::chrono::milliseconds(100));
    dir = std::filesystem::temp_directory_path() /
          ("qorvane_logic_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    settings_file("DevIDNum=1\nDevDrvID0=USB\\VID_2E7A&PID_0C01\nEnable_HDCP_KEY=0\n");
    sim.wire().set_capture(true);
  }
  ~LogicTest() override {
    logic.reset();
    std::filesystem::remove_all(dir);
  }

  void settings_file(const std::string& text) { std::ofstream(dir / "setting.cfg") << text; }

  sim::BoxKit plug(int type, sim::BoxOptions options = {}) {
    sim::BoxKit kit = sim::make_box(type, kVendor, kProduct, options);
    for (const auto& d : kit.devices) {
      ids.push_back(sim.bus().plug(d));
    }
    return kit;
  }
  // A HID-only box of the old command set, holding values of its own: headphone volume 20,
  // HDCP off.
  sim::BoxKit plug_old_hid_only_box() {
    sim::BoxOptions options;
    options.hid.answers_command_set = false;
    sim::BoxKit kit = plug(6, options);
    sim::BoxState s = kit.box->state();
    s.headphone_volume = 20;
    s.hdcp = 0;
    kit.box->set_state(s);
    return kit;
  }
  void unplug_all() {
    for (const auto id : ids) {
      sim.bus().unplug(id);
    }
    ids.clear();
  }

  // `probe_early`: as the Qt dialog starts, with the probe pass started before the controls
  // are made (here: before anything else).
  MainDialogLogic& start(PollThread::Spawn spawn = {}, bool probe_early = false) {
    logic = std::make_unique<MainDialogLogic>(platform, device, dir / "setting.cfg", view,
                                              std::move(spawn));
    if (probe_early) {
      logic->startProbe();
    }
    view.setEventHandler(logic.get());
    logic->initialize();
    return *logic;
  }

  // Runs the user-interface thread's posted work until `done` holds (at most 20 s).
  bool pump_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      view.pump();
      if (done()) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Lets the poll thread finish `n` more cycles.
  void cycles(int n) {
    const int target = logic->pollThread().cycles() + n;
    ASSERT_TRUE(pump_until([&] { return logic->pollThread().cycles() >= target; }));
  }

  std::optional<std::uint32_t> stored(const char* name) {
    if (logic) {
      logic->flushStoredValues();  // values are stored in the background
    }
    return sim.state().dword(boxKey(), name);
  }
  // The key the first plugged box's values are stored under.
  std::string boxKey() const {
    const auto boxes = device.list_boxes({kVendor, kProduct});
    return boxes.empty() ? std::string() : app::box_values_key(boxes.front());
  }

  sim::FakeClock clock{0.0, 0.2};
  sim::SimPlatform sim{clock};
  Platform platform = sim.platform();
  bridge::BridgeLibrary library{platform};
  device::DeviceControl device{platform, library};
  RecordingView view;
  std::filesystem::path dir;
  std::vector<sim::VirtualBus::DeviceId> ids;
  std::unique_ptr<MainDialogLogic> logic;
};

}  // namespace qorvane::ui::testing
