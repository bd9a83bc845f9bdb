#include "app/box_selection.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/box_values_key.h"
#include "bridge/bridge_library.h"
#include "sim/boxes/boxes.h"
#include "sim/fake_clock.h"
#include "sim/sim_platform.h"

namespace qorvane::app {
namespace {

using Kind = BoxSelector::Kind;

TEST(BoxSelectorText, IsReadAsIndexIdentityOrPlace) {
  struct Case {
    const char* text;
    std::optional<Kind> kind;  // nullopt: cannot name a box
    std::size_t index;
    device::UsbId id;
  };
  const Case cases[] = {
      {"0", Kind::kIndex, 0, {}},
      {"12", Kind::kIndex, 12, {}},
      {"2e7a:0c01", Kind::kIdentity, 0, {0x2E7A, 0x0C01}},
      {"2E7A:C01", Kind::kIdentity, 0, {0x2E7A, 0x0C01}},
      {"1-4.2", Kind::kPlace, 0, {}},
      {"/dev/hidraw3", Kind::kPlace, 0, {}},
      {"Port_#0002.Hub_#0003", Kind::kPlace, 0, {}},
      {"sim:hid#vid_2e7a&pid_0c01&mi_00#1-1", Kind::kPlace, 0, {}},
      {"", std::nullopt, 0, {}},
      {"2e7a:0g01", std::nullopt, 0, {}},
      {"2e7a:", std::nullopt, 0, {}},
      {"1234567", std::nullopt, 0, {}},
      {"1-4 2", std::nullopt, 0, {}},
      {"/dev/video\n", std::nullopt, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto s = parse_box_selector(c.text);
    ASSERT_EQ(s.has_value(), c.kind.has_value());
    if (!s) {
      continue;
    }
    EXPECT_EQ(s->kind, *c.kind);
    EXPECT_EQ(s->index, c.index);
    EXPECT_EQ(s->id.vendor_id, c.id.vendor_id);
    EXPECT_EQ(s->id.product_id, c.id.product_id);
    if (s->kind == Kind::kPlace) {
      EXPECT_EQ(s->place, c.text);
    }
  }
  EXPECT_FALSE(parse_box_selector(std::string(257, 'a')));
}

TEST(BoxValuesKey, NamesABoxBySerialElseBusPositionElseIdentity) {
  struct Case {
    std::optional<std::string> serial;
    std::string bus;
    std::string key;
  };
  const Case cases[] = {
      {"A1B2C3", "1-4.2", "2e7a-0c01-serial-A1B2C3"},
      {"", "1-4.2", "2e7a-0c01-at-1-4_2"},
      {std::nullopt, "1-4.2", "2e7a-0c01-at-1-4_2"},
      {std::nullopt, "", "2e7a-0c01"},
      {"../x y\\z", "", "2e7a-0c01-serial-___x_y_z"},
      {std::string(100, 'S'), "", "2e7a-0c01-serial-" + std::string(64, 'S')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    UsbDeviceInfo box;
    box.vendor_id = 0x2E7A;
    box.product_id = 0x0C01;
    box.serial = c.serial;
    box.bus = c.bus;
    EXPECT_EQ(box_values_key(box), c.key);
  }
}

// Two boxes of one identity and one of another on a simulated bus, with the real library and
// device layer: each box is listed with its place and reached alone.
class SeveralBoxes : public ::testing::Test {
 protected:
  static constexpr std::uint16_t kVid = 0x2E7A;
  static constexpr std::uint16_t kPid = 0x0C01;
  static constexpr std::uint16_t kOtherVid = 0x1B80;
  static constexpr std::uint16_t kOtherPid = 0xE409;

  void SetUp() override {
    const auto file =
        std::filesystem::temp_directory_path() /
        ("qorvane_boxes_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".cfg");
    std::ofstream(file) << "DevIDNum=2\nDevDrvID0=USB\\VID_2E7A&PID_0C01\n"
                           "DevDrvID1=USB\\VID_1B80&PID_E409\n";
    Settings settings(file);
    ASSERT_TRUE(settings.read_settings_file().ok());
    std::filesystem::remove(file);
    identities.load_device_identities(settings);
    ASSERT_EQ(identities.size(), 2U);
  }

  std::shared_ptr<sim::SimBox> plug(int type, std::uint16_t vid, std::uint16_t pid,
                                    const std::string& port) {
    sim::BoxOptions options;
    options.port = port;
    auto kit = sim::make_box(type, vid, pid, options);
    for (auto& d : kit.devices) {
      sim.bus().plug(std::move(d));
    }
    return kit.box;
  }

  ~SeveralBoxes() override { control.close(); }

  sim::FakeClock clock{0.0, 1.0};
  sim::SimPlatform sim{clock};
  Platform platform = sim.platform();
  bridge::BridgeLibrary library{platform};
  device::DeviceControl control{platform, library};
  DeviceIdentityList identities;
};

TEST_F(SeveralBoxes, EachBoxOfAnIdentityOpensAloneAndTheDefaultStaysTheFirst) {
  struct Case {
    int type;
    bool hid_only;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{6, true}}) {
    SCOPED_TRACE(c.type);
    sim::SimPlatform fresh{clock};
    Platform p = fresh.platform();
    bridge::BridgeLibrary lib{p};
    device::DeviceControl dev{p, lib};
    std::vector<std::shared_ptr<sim::SimBox>> boxes;
    for (const char* port : {"1-2", "1-3"}) {
      sim::BoxOptions options;
      options.port = port;
      auto kit = sim::make_box(c.type, kVid, kPid, options);
      for (auto& d : kit.devices) {
        fresh.bus().plug(std::move(d));
      }
      boxes.push_back(kit.box);
    }
    const auto listed = dev.list_boxes({kVid, kPid});
    ASSERT_EQ(listed.size(), 2U);
    EXPECT_EQ(listed[0].bus, "1-2");
    EXPECT_EQ(listed[1].bus, "1-3");
    for (std::size_t i = 0; i < 2; ++i) {
      const auto opened =
          c.hid_only ? dev.open_hid_box_at(listed[i]) : dev.open_bridge_box_at(listed[i]);
      ASSERT_TRUE(opened.ok()) << i;
      EXPECT_EQ(device::device_type_number(*opened), c.type);
      ASSERT_TRUE(
          dev.write_volume(device::AudioChannel::kMicrophone, static_cast<std::uint8_t>(3 + i))
              .ok());
      dev.close();
    }
    EXPECT_EQ(boxes[0]->state().mic_volume, 3);
    EXPECT_EQ(boxes[1]->state().mic_volume, 4);
  }
}

TEST_F(SeveralBoxes, ListingSelectingAndOpeningFollowTheIdentityOrder) {
  auto other = plug(6, kOtherVid, kOtherPid, "2-1");
  auto first = plug(5, kVid, kPid, "1-4.2");
  auto second = plug(5, kVid, kPid, "3-3");
  const auto boxes = list_connected_boxes(control, identities);
  ASSERT_EQ(boxes.size(), 3U);
  EXPECT_EQ(boxes[0].usb.bus, "1-4.2");
  EXPECT_EQ(boxes[1].usb.bus, "3-3");
  EXPECT_EQ(boxes[2].usb.bus, "2-1");
  EXPECT_EQ(boxes[2].identity, 1U);
  EXPECT_EQ(boxes[1].index, 1U);

  const auto pick = [&](const char* text) { return find_box(boxes, *parse_box_selector(text)); };
  EXPECT_EQ(pick("1"), 1U);
  EXPECT_EQ(pick("3"), std::nullopt);
  EXPECT_EQ(pick("2e7a:0c01"), 0U);
  EXPECT_EQ(pick("1b80:e409"), 2U);
  EXPECT_EQ(pick("3-3"), 1U);
  EXPECT_EQ(pick(boxes[2].usb.nodes.at(0).c_str()), 2U);
  EXPECT_EQ(pick("1-4"), std::nullopt);  // a hub's position is not the box's
  EXPECT_EQ(pick("1-4.2.1"), std::nullopt);

  std::atomic<bool> present{false};
  const ProbeResult opened = open_connected_box(control, boxes[1], present);
  ASSERT_TRUE(opened.found());
  EXPECT_TRUE(present);
  EXPECT_EQ(box_of_open_device(control, boxes, opened), 1U);
  ASSERT_TRUE(control.write_hdcp(false).ok());
  EXPECT_EQ(second->state().hdcp, 0);
  EXPECT_EQ(first->state().hdcp, 1);
  control.close();

  // Without a selector a program's probe pass takes the first box, and it is found in the
  // listing. (A library that opened a box before keeps it on its slot, so this is a new
  // program's library, as every qorvane-cli run has.)
  bridge::BridgeLibrary new_library{platform};
  device::DeviceControl new_control{platform, new_library};
  const ProbeResult probe = probe_configured_devices(new_control, identities, present);
  EXPECT_EQ(box_of_open_device(new_control, boxes, probe), 0U);
  new_control.close();
}

}  // namespace
}  // namespace qorvane::app
