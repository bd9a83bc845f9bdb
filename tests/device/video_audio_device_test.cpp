// The video-class audio box (device type 1): finding it among the capture devices, and its
// extension-unit requests.
#include "device/video_audio_device.h"

#include "sim/boxes/audio_unit_box.h"
#include "tests/device/device_fixture.h"

namespace qorvane::device {
namespace {

// The kind of a failed result; none for a success.
std::optional<ErrorKind> kind_of(const Result<void>& result) {
  if (result.ok()) {
    return std::nullopt;
  }
  return result.error().kind;
}

using testing::DeviceFixture;
using testing::kPid;
using testing::kVid;
using Bytes = std::vector<std::uint8_t>;

class VideoAudioDeviceTest : public DeviceFixture {
 protected:
  // An audio box whose capture function is changed by `edit` before plugging.
  std::shared_ptr<sim::SimBox> plug_audio_box(
      const std::function<void(sim::VirtualVideoFunction&)>& edit = {}, std::uint16_t vid = kVid,
      std::uint16_t pid = kPid) {
    auto kit = sim::make_box(1, vid, pid);
    if (edit) {
      edit(kit.devices.at(0).video.at(0));
    }
    sim.bus().plug(kit.devices.at(0));
    return kit.box;
  }

  VideoAudioDevice video{platform, library};
};

TEST_F(VideoAudioDeviceTest, FormatsIdentitiesAsFourLowerCaseHexDigits) {
  EXPECT_EQ(format_id_hex4(0x5125), "5125");
  EXPECT_EQ(format_id_hex4(0xEB1A), "eb1a");
  EXPECT_EQ(format_id_hex4(0x0ABC), "0abc");
  EXPECT_EQ(format_id_hex4(0x0000), "0000");
}

TEST_F(VideoAudioDeviceTest, FindsTheBoxByTheIdentityInItsLowerCasePath) {
  plug_audio_box([](auto& fn) {
    fn.device_path = "\\\\?\\usb#vid_eb1a&pid_5125&mi_00#6&1a2b#{65e8773d}\\global";
  });
  EXPECT_TRUE(video.find(0xEB1A, 0x5125).ok());
  EXPECT_EQ(video.recorded(), 1U);
  EXPECT_EQ(kind_of(video.find(0xEB1A, 0x5126)), ErrorKind::kNoDevice);
}

TEST_F(VideoAudioDeviceTest, PassesOverUpperCasePathsPathlessEntriesAndOtherUnits) {
  plug_audio_box([](auto& fn) {
    fn.device_path = "\\\\?\\usb#VID_1B3F&PID_2E47&mi_00#6&1a2b#{65e8773d}\\global";
  });
  plug_audio_box([](auto& fn) { fn.device_path = ""; });
  plug_audio_box([](auto& fn) { fn.node_types = {kNodeTypeDevSpecific}; });  // no audio unit
  EXPECT_EQ(kind_of(video.find(kVid, kPid)), ErrorKind::kNoDevice);
  EXPECT_FALSE(video.has_current_filter());
  Bytes state(6);
  EXPECT_EQ(kind_of(video.get_control(22, state)), ErrorKind::kNotSupported);
}

TEST_F(VideoAudioDeviceTest, TheMatchListedLastBecomesTheCurrentFilter) {
  plug_audio_box();
  auto second = plug_audio_box();
  ASSERT_TRUE(video.find(kVid, kPid).ok());
  EXPECT_EQ(video.recorded(), 2U);
  sim.wire().set_capture(true);
  ASSERT_TRUE(video.set_control(21, Bytes{1, 13}).ok());
  ASSERT_TRUE(video.set_control(23, Bytes{1}).ok());
  EXPECT_EQ(second->state().headphone_volume, 13);
}

TEST_F(VideoAudioDeviceTest, OnlyTheFirstExtensionUnitNodeIsTried) {
  plug_audio_box();
  ASSERT_TRUE(video.find(kVid, kPid).ok());
  // The found box's filter cannot instantiate its first extension-unit node any more.
  plug_audio_box([](auto& fn) {
    fn.node_types = {kNodeTypeDevSpecific, kNodeTypeDevSpecific};
    fn.broken_nodes = {0};
  });
  ASSERT_TRUE(video.find(kVid, kPid).ok());
  Bytes state(6);
  EXPECT_EQ(kind_of(video.get_control(22, state)), ErrorKind::kNotSupported);
}

TEST_F(VideoAudioDeviceTest, RequestsTheDriverRejectsStillCountAsIssued) {
  plug_audio_box();
  ASSERT_TRUE(video.find(kVid, kPid).ok());
  sim.wire().set_capture(true);
  EXPECT_TRUE(video.set_control(99, Bytes{1}).ok());
  const auto records = wire();
  ASSERT_EQ(records.size(), 1U);
  EXPECT_FALSE(records[0].ok);
}

TEST_F(VideoAudioDeviceTest, ReleaseForgetsTheFilterAndUninitialisesComOnce) {
  plug_audio_box();
  ASSERT_TRUE(video.find(kVid, kPid).ok());
  const int before = sim.com().uninitialized.load();
  video.release();
  EXPECT_EQ(sim.com().uninitialized.load(), before + 1);
  EXPECT_EQ(video.recorded(), 0U);
  EXPECT_EQ(kind_of(video.set_control(21, Bytes{1, 2})), ErrorKind::kNotSupported);
}

// The audio commands of device type 1 as extension-unit requests.
class AudioUnitCommandsTest : public DeviceFixture {};

TEST_F(AudioUnitCommandsTest, VolumeWriteStagesTheControlThenApplies) {
  auto box = open(1);
  ASSERT_TRUE(control.write_volume(AudioChannel::kMicrophone, 12).ok());
  const auto records = wire();
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0].op, "xu.set");
  EXPECT_EQ(records[0].sel, 21U);
  EXPECT_EQ(records[0].data, (Bytes{2, 12}));
  EXPECT_EQ(records[0].set, kAudioUnitSet);
  EXPECT_EQ(records[0].node, sim::AudioUnitBox::kUnitNode);
  EXPECT_EQ(records[1].sel, 23U);
  EXPECT_EQ(records[1].data, (Bytes{1}));
  EXPECT_EQ(box->state().mic_volume, 12);
}

TEST_F(AudioUnitCommandsTest, MuteReadTakesItsByteOfTheSixStateBytes) {
  auto box = open(1);
  auto s = box->state();
  s.aux_volume = 3;
  s.headphone_volume = 9;
  s.mic_volume = 6;
  s.aux_mute = 0;
  s.headphone_mute = 2;
  s.mic_mute = 0;
  box->set_state(s);
  const ByteAnswer mute = control.read_mute(AudioChannel::kHeadphone);
  ASSERT_TRUE(mute.ok());
  EXPECT_EQ(mute.value, std::optional<std::uint8_t>(1));
  const auto records = wire();
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].op, "xu.get");
  EXPECT_EQ(records[0].sel, 22U);
  EXPECT_EQ(records[0].data, (Bytes{3, 9, 6, 0, 2, 0}));
}

TEST_F(AudioUnitCommandsTest, HeadsetStateOutsideZeroOrOneLeavesTheValue) {
  auto box = open(1);
  auto s = box->state();
  s.headset = 5;
  box->set_state(s);
  const ByteAnswer headset = control.read_jack(Jack::kHeadset);
  EXPECT_TRUE(headset.ok());
  EXPECT_FALSE(headset.value.has_value()) << "the caller keeps what it knew";
}

TEST_F(AudioUnitCommandsTest, CloseReleasesTheFilter) {
  open(1);
  const int before = sim.com().uninitialized.load();
  control.close();
  EXPECT_EQ(sim.com().uninitialized.load(), before + 1);
  EXPECT_FALSE(control.write_volume(AudioChannel::kMicrophone, 1).ok());
  EXPECT_EQ(control.device_type(), DeviceType::kVideoAudio);
}

}  // namespace
}  // namespace qorvane::device
