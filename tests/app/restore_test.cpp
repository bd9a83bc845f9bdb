#include "app/restore.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "app/probe_pass.h"
#include "app/settings_file.h"
#include "bridge/bridge_library.h"
#include "sim/boxes/boxes.h"
#include "sim/fake_clock.h"
#include "sim/sim_platform.h"

namespace qorvane::app {
namespace {

using device::AudioChannel;

constexpr std::uint16_t kVid = 0x2E7A;
constexpr std::uint16_t kPid = 0x0C01;

// The audio and HDCP settings a box holds.
struct Held {
  int hdcp, headphone, mic, aux, headphone_mute, mic_mute, aux_mute;
  bool operator==(const Held&) const = default;
};
Held held(const sim::BoxState& s) {
  return {s.hdcp,           s.headphone_volume, s.mic_volume, s.aux_volume,
          s.headphone_mute, s.mic_mute,         s.aux_mute};
}
void PrintTo(const Held& h, std::ostream* os) {
  *os << "hdcp " << h.hdcp << " volumes " << h.headphone << "/" << h.mic << "/" << h.aux
      << " mutes " << h.headphone_mute << "/" << h.mic_mute << "/" << h.aux_mute;
}

// A box of one device type on a platform of its own, opened, so a table can cover the types.
struct FreshBox {
  FreshBox(sim::FakeClock& clock, int type, const DeviceIdentityList& identities,
           const std::function<void(sim::BoxState&)>& edit)
      : sim(clock) {
    auto kit = sim::make_box(type, kVid, kPid);
    for (auto& d : kit.devices) {
      sim.bus().plug(std::move(d));
    }
    box = kit.box;
    sim::BoxState s = box->state();
    edit(s);
    box->set_state(s);
    std::atomic<bool> present{false};
    found = probe_configured_devices(device, identities, present).found();
  }
  ~FreshBox() { device.close(); }

  sim::SimPlatform sim;
  Platform platform = sim.platform();
  bridge::BridgeLibrary library{platform};
  device::DeviceControl device{platform, library};
  std::shared_ptr<sim::SimBox> box;
  bool found = false;
};

// The test's box, opened as the programs open it, with the user's stored values in memory
// under the key "box".
class Restore : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto file =
        std::filesystem::temp_directory_path() /
        ("qorvane_restore_" +
         std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".cfg");
    std::ofstream(file) << "DevIDNum=1\nDevDrvID0=USB\\VID_2E7A&PID_0C01\n";
    Settings settings(file);
    ASSERT_TRUE(settings.read_settings_file().ok());
    std::filesystem::remove(file);
    identities.load_device_identities(settings);
  }
  // Plugs a box of `type` holding `h` and opens it.
  std::shared_ptr<sim::SimBox> plug(int type, const Held& h) {
    box_ = std::make_unique<FreshBox>(clock, type, identities, [&](sim::BoxState& s) {
      s.hdcp = static_cast<std::uint8_t>(h.hdcp);
      s.headphone_volume = static_cast<std::uint8_t>(h.headphone);
      s.mic_volume = static_cast<std::uint8_t>(h.mic);
      s.aux_volume = static_cast<std::uint8_t>(h.aux);
      s.headphone_mute = static_cast<std::uint8_t>(h.headphone_mute);
      s.mic_mute = static_cast<std::uint8_t>(h.mic_mute);
      s.aux_mute = static_cast<std::uint8_t>(h.aux_mute);
    });
    EXPECT_TRUE(box_->found);
    return box_->box;
  }
  void store(const char* name, std::uint32_t value) {
    ASSERT_TRUE((*memory.create("box"))->write_value(name, value));
  }
  RestoredState restore() {
    PersistedState state(memory);
    EXPECT_TRUE(state.open_box_key("box"));
    return restore_and_apply_state(box_->device, state, mutes);
  }

  sim::FakeClock clock{0.0, 1.0};
  DeviceIdentityList identities;
  std::unique_ptr<FreshBox> box_;
  sim::MemoryStateStore memory;
  MuteStates mutes;
};

constexpr Held kOdd{0, 3, 4, 5, 1, 0, 1};  // no starting value, no "all muted"

// With nothing stored, a restore changes nothing on any box (the HID-only box of the newer
// command set included) and shows what the box holds where its type can tell.
TEST_F(Restore, WithNothingStoredNothingIsWrittenToAnyType) {
  for (const int type : {0, 1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE("device type " + std::to_string(type));
    FreshBox fresh(clock, type, identities, [](sim::BoxState& s) {
      s.hdcp = 0;
      s.headphone_volume = 3;
      s.mic_volume = 4;
      s.aux_volume = 5;
      s.headphone_mute = 1;
      s.aux_mute = 1;
    });
    ASSERT_TRUE(fresh.found);
    device::DeviceControl& dev = fresh.device;
    const auto& kit = fresh;
    PersistedState state(memory);
    ASSERT_TRUE(state.open_box_key("empty"));
    MuteStates shown;
    const RestoredState r = restore_and_apply_state(dev, state, shown);
    EXPECT_EQ(held(kit.box->state()), kOdd);
    EXPECT_FALSE(r.hdcp.sent);
    const device::DeviceCapabilities caps = device::capabilities_of(dev.device_type());
    for (const AudioChannel c : device::kAudioChannels) {
      EXPECT_FALSE(r.volume(c).sent);
      EXPECT_FALSE(r.mute(c).sent);
      EXPECT_EQ(r.mute(c).box.has_value(), caps.channel(c).mute);
    }
    if (caps.channel(AudioChannel::kHeadphone).mute) {
      EXPECT_EQ(r.mute(AudioChannel::kHeadphone).box, true);
      EXPECT_EQ(r.mute(AudioChannel::kMicrophone).box, false);
      EXPECT_TRUE(shown[AudioChannel::kAux].load());
    }
    if (caps.hdcp_read) {
      EXPECT_EQ(r.hdcp.box, false);
    } else {
      EXPECT_EQ(r.hdcp.box, std::nullopt);
    }
    EXPECT_FALSE(r.tally.first_failure()) << r.tally.error().describe();
  }
}

// A stored choice goes to the box; what was not chosen is left as the box holds it.
TEST_F(Restore, OnlyTheStoredValuesAreWritten) {
  auto box = plug(0, kOdd);
  store("MIC", 0x107);  // the low byte counts
  store("HeadPhonemute", 0);
  store("AUX", 0xFFFFFFFFU);  // no stored value
  const RestoredState r = restore();
  Held expected = kOdd;
  expected.mic = 7;
  expected.headphone_mute = 0;
  EXPECT_EQ(held(box->state()), expected);
  EXPECT_TRUE(r.volume(AudioChannel::kMicrophone).sent);
  EXPECT_TRUE(r.mute(AudioChannel::kHeadphone).sent);
  EXPECT_FALSE(r.volume(AudioChannel::kAux).sent);
  EXPECT_EQ(r.volume(AudioChannel::kAux).box, 5);
  EXPECT_EQ(r.shown_volume(AudioChannel::kMicrophone), 7);
  EXPECT_FALSE(mutes[AudioChannel::kHeadphone].load());
  EXPECT_TRUE(mutes[AudioChannel::kAux].load());  // read from the box
}

// A stored HDCP choice is written only where the box holds the other state; the HID-only box
// keeps its own settings.
TEST_F(Restore, AStoredHdcpChoiceIsWrittenOnlyWhenTheBoxDiffers) {
  struct Case {
    int type;
    int box_hdcp;
    bool sent;
    int after;
  };
  for (const Case c : {Case{0, 1, true, 0}, Case{0, 0, false, 0}, Case{2, 1, true, 0},
                       Case{4, 1, true, 0}, Case{5, 0, false, 0}, Case{6, 1, false, 1}}) {
    SCOPED_TRACE("type " + std::to_string(c.type) + ", box " + std::to_string(c.box_hdcp));
    FreshBox fresh(clock, c.type, identities,
                   [&](sim::BoxState& s) { s.hdcp = static_cast<std::uint8_t>(c.box_hdcp); });
    ASSERT_TRUE(fresh.found);
    device::DeviceControl& dev = fresh.device;
    const auto& kit = fresh;
    sim::MemoryStateStore values;
    ASSERT_TRUE((*values.create("box"))->write_value("HDCP", 0));
    PersistedState state(values);
    ASSERT_TRUE(state.open_box_key("box"));
    MuteStates shown;
    const RestoredState r = restore_and_apply_state(dev, state, shown);
    EXPECT_EQ(r.hdcp.sent, c.sent);
    EXPECT_EQ(kit.box->state().hdcp, c.after);
    EXPECT_EQ(r.hdcp.box, c.after != 0);
  }
}

// A box that answers a volume outside its channel's range tells nothing: the control shows
// the starting step, and nothing is written.
TEST_F(Restore, AVolumeReadOutsideTheRangeIsUnknown) {
  Held h = kOdd;
  h.aux = 255;
  auto box = plug(0, h);
  const RestoredState r = restore();
  EXPECT_EQ(r.volume(AudioChannel::kAux).box, std::nullopt);
  EXPECT_EQ(r.shown_volume(AudioChannel::kAux), r.starting_volumes[2]);
  EXPECT_EQ(box->state().aux_volume, 255);
}

}  // namespace
}  // namespace qorvane::app
