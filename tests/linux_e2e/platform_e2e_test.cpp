// The device layer on LinuxPlatform, in this process, with boxes that come and go in a
// umockdev testbed. The probe's waits go through a fake clock.
#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "app/device_identities.h"
#include "app/probe_pass.h"
#include "app/settings_file.h"
#include "bridge/bridge_library.h"
#include "device/device_control.h"
#include "platform/linux/hid_report_descriptor.h"
#include "platform/linux/linux_platform.h"
#include "sim/boxes/hid_only_box.h"
#include "sim/bridge_chip/front_ends.h"
#include "sim/fake_clock.h"
#include "tests/linux/temp_dir.h"
#include "tests/linux_e2e/box_bed.h"

namespace qorvane::testing_e2e {
namespace {

namespace fs = std::filesystem;

// Events from the notifier's thread, waited for with a bound.
class EventLog {
 public:
  void add(const DeviceEvent& e) {
    std::lock_guard lock(mutex_);
    events_.push_back(e);
    cv_.notify_all();
  }
  // Whether an event of `kind` for the box arrived (waits up to ten seconds).
  bool wait_for(DeviceEventKind kind) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& e : events_) {
        if (e.kind == kind && e.vendor_id == kVendor && e.product_id == kProduct) {
          return true;
        }
      }
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<DeviceEvent> events_;
};

std::string private_dir(const testing_linux::TempDir& base, const char* name) {
  const std::string dir = base / name;
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::owner_all);
  return dir;
}

class DeviceLayerOnLinux : public ::testing::TestWithParam<BoxKind> {
 protected:
  DeviceLayerOnLinux() {
    std::ofstream(dirs_ / "setting.cfg") << "DevIDNum=1\nDevDrvID0=USB\\VID_2E7A&PID_0C01\n";
    app::Settings settings(dirs_ / "setting.cfg");
    EXPECT_TRUE(settings.read_settings_file());
    ids_.load_device_identities(settings);
  }
  ~DeviceLayerOnLinux() override { device_.close(); }

  bool probe() {
    device_.close();
    std::atomic<bool> present{false};
    return app::probe_configured_devices(device_, ids_, present).found();
  }

  testing_linux::TempDir dirs_;
  sim::FakeClock clock_;
  BoxBed bed_;
  linux_platform::LinuxPlatform linux_{clock_, private_dir(dirs_, "locks"),
                                       private_dir(dirs_, "state")};
  Platform platform_ = linux_.platform();
  bridge::BridgeLibrary library_{platform_};
  device::DeviceControl device_{platform_, library_};
  app::DeviceIdentityList ids_;
};

TEST_P(DeviceLayerOnLinux, PlugAndUnplugAreFollowedByTheProbePass) {
  EventLog log;
  auto subscription = platform_.notifier.subscribe([&](const DeviceEvent& e) { log.add(e); });
  EXPECT_FALSE(probe());

  bed_.plug(GetParam());
  bed_.announce("add");
  ASSERT_TRUE(log.wait_for(DeviceEventKind::kArrival));
  ASSERT_TRUE(probe());
  EXPECT_EQ(device::device_type_number(device_.device_type()), GetParam().type);
  const device::Answer<device::Step> volume = device_.read_volume(device::AudioChannel::kHeadphone);
  EXPECT_TRUE(volume.ok());
  EXPECT_EQ(volume.value, std::optional<std::uint8_t>(bed_.box().state().headphone_volume));

  bed_.announce("remove");
  bed_.unplug();
  ASSERT_TRUE(log.wait_for(DeviceEventKind::kRemoval));
  EXPECT_FALSE(probe());
}

TEST_P(DeviceLayerOnLinux, ABoxPulledMidSessionFailsEveryCommandCleanly) {
  bed_.plug(GetParam());
  ASSERT_TRUE(probe());
  ASSERT_TRUE(device_.write_volume(device::AudioChannel::kHeadphone, 3).ok());
  ASSERT_EQ(bed_.box().state().headphone_volume, 3);

  bed_.unplug();
  const Result<void> wrote = device_.write_volume(device::AudioChannel::kHeadphone, 7);
  const device::Answer<device::Step> read = device_.read_volume(device::AudioChannel::kHeadphone);
  // The audio unit's requests count as done once issued; every other transport reports the
  // failure, as the kernel gave it: the device is gone.
  if (GetParam().type != 1) {
    ASSERT_FALSE(wrote.ok());
    EXPECT_EQ(wrote.error().kind, ErrorKind::kNoDevice) << wrote.error().describe();
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.status.error().kind, ErrorKind::kNoDevice) << read.status.error().describe();
  }
  EXPECT_EQ(bed_.box().state().headphone_volume, 3);
  EXPECT_FALSE(probe());
}

std::string kind_name(const ::testing::TestParamInfo<BoxKind>& p) {
  static const char* const kHow[] = {"HidOnly", "HidOnlyWithoutIds", "HidBridge", "Uvc"};
  return kHow[static_cast<int>(p.param.transport)] + std::to_string(p.param.type);
}

INSTANTIATE_TEST_SUITE_P(E2e, DeviceLayerOnLinux,
                         ::testing::Values(BoxKind{6, Transport::kHidOnly},
                                           BoxKind{6, Transport::kHidOnlyWithoutIds},
                                           BoxKind{2, Transport::kHidBridge},
                                           BoxKind{0, Transport::kUvc},
                                           BoxKind{1, Transport::kUvc}),
                         kind_name);

// The descriptors the testbed serves must describe the boxes as the simulator declares them,
// or the end-to-end runs would test a different box.
void expect_same_values(const std::vector<HidItemCaps>& parsed,
                        const std::vector<HidItemCaps>& declared) {
  ASSERT_EQ(parsed.size(), declared.size());
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    EXPECT_EQ(parsed[i].report_id, declared[i].report_id) << i;
    EXPECT_EQ(parsed[i].report_count, declared[i].report_count) << i;
    EXPECT_EQ(parsed[i].bit_size, declared[i].bit_size) << i;
    EXPECT_EQ(parsed[i].usage_min, declared[i].usage_min) << i;
    EXPECT_EQ(parsed[i].usage_page, declared[i].usage_page) << i;
  }
}

// The HID-only box describes itself from the descriptor it serves, and that descriptor
// gives the reports a real box of its kind has: with ids, status 1, raw 2 and command 3 of
// their own lengths; without, the three fields in one report of each type, whose length is
// the sum of theirs (7 + 31 + 63 bytes, 102 with the id byte).
struct HidOnlyLayout {
  bool report_ids;
  std::vector<std::uint8_t> ids;       // of the status, raw and command capabilities
  std::vector<std::uint16_t> lengths;  // of their output (and input) reports
  std::uint16_t longest;
};

TEST(ServedDescriptors, GiveTheHidOnlyBoxTheReportsOfARealOne) {
  const HidOnlyLayout cases[] = {{true, {1, 2, 3}, {8, 32, 64}, 64},
                                 {false, {0, 0, 0}, {102, 102, 102}, 102}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report_ids ? "with ids" : "without ids");
    const auto parsed = parse_hid_report_descriptor(hid_only_report_descriptor(c.report_ids));
    ASSERT_TRUE(parsed);
    sim::HidOnlyBox box(sim::HidOnlyBoxOptions{.report_ids = c.report_ids});
    const auto iface = box.interface(kVendor, kProduct);
    EXPECT_EQ(iface.report_descriptor, hid_only_report_descriptor(c.report_ids));
    const HidDescription& declared = iface.description;
    expect_same_values(parsed->description.output_value_caps, declared.output_value_caps);
    expect_same_values(parsed->description.input_value_caps, declared.input_value_caps);
    EXPECT_EQ(declared.caps.output_report_byte_length, c.longest);
    EXPECT_EQ(declared.caps.input_report_byte_length, c.longest);
    ASSERT_EQ(declared.output_value_caps.size(), 3U);
    const std::uint16_t counts[] = {7, 31, 63};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(declared.output_value_caps[i].report_id, c.ids[i]) << i;
      EXPECT_EQ(declared.output_value_caps[i].report_count, counts[i]) << i;
      EXPECT_EQ(declared.input_value_caps[i].report_id, c.ids[i]) << i;
      EXPECT_EQ(parsed->report_length(HidReportType::kOutput, c.ids[i]), c.lengths[i]) << i;
      EXPECT_EQ(parsed->report_length(HidReportType::kInput, c.ids[i]), c.lengths[i]) << i;
    }
  }
}

TEST(ServedDescriptors, DescribeTheBridgeChipAsTheSimulatorDeclaresIt) {
  const auto bridge = parse_hid_report_descriptor(hid_bridge_report_descriptor());
  ASSERT_TRUE(bridge);
  const HidDescription chip = sim::bridge_chip::HidFrontEnd::description();
  expect_same_values(bridge->description.feature_value_caps, chip.feature_value_caps);
  EXPECT_EQ(bridge->description.caps.feature_report_byte_length,
            chip.caps.feature_report_byte_length);
  EXPECT_EQ(bridge->report_length(HidReportType::kFeature, 0x87), 5);
  EXPECT_EQ(bridge->report_length(HidReportType::kFeature, 0x93), 41);
}

// The served UVC node holds extension-unit transfers to sizes as uvcvideo does: a control's
// length is taken once, at its first query, and a GET_CUR or SET_CUR of any other size fails
// with ENOBUFS before it reaches the box, even when the box has since changed the length it
// reports (the Vireo's variable-length controls follow XU_DATA_LEN, selector 1).
TEST(ServedUvcNode, AControlKeepsTheLengthOfItsFirstQuery) {
  BoxBed bed;
  bed.plug({0, Transport::kUvc});
  const int fd = ::open(bed.devnode().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const auto query = [&](std::uint8_t selector, std::uint8_t request,
                         std::vector<std::uint8_t>& data) {
    uvc_xu_control_query q{};
    q.unit = 3;
    q.selector = selector;
    q.query = request;
    q.size = static_cast<std::uint16_t>(data.size());
    q.data = data.data();
    errno = 0;
    return ::ioctl(fd, UVCIOC_CTRL_QUERY, &q) < 0 ? errno : 0;
  };
  std::vector<std::uint8_t> len = {3};
  ASSERT_EQ(query(1, UVC_SET_CUR, len), 0);
  std::vector<std::uint8_t> address = {0x00, 0x00, 0x04};
  ASSERT_EQ(query(10, UVC_SET_CUR, address), 0) << "the first query fixes 3 bytes";
  std::vector<std::uint8_t> four(4, 0);
  EXPECT_EQ(query(10, UVC_GET_CUR, four), ENOBUFS);
  len = {4};
  ASSERT_EQ(query(1, UVC_SET_CUR, len), 0);
  std::vector<std::uint8_t> length(2, 0);
  ASSERT_EQ(query(10, UVC_GET_LEN, length), 0);
  EXPECT_EQ(length[0], 4) << "GET_LEN still asks the box";
  EXPECT_EQ(query(10, UVC_GET_CUR, four), ENOBUFS);
  std::vector<std::uint8_t> three(3, 0);
  EXPECT_NE(query(10, UVC_GET_CUR, three), ENOBUFS) << "3 bytes go to the box";
  std::vector<std::uint8_t> three_for_len(3, 0);
  EXPECT_EQ(query(10, UVC_GET_LEN, three_for_len), ENOBUFS);
  ::close(fd);
}

}  // namespace
}  // namespace qorvane::testing_e2e
