// The video-class audio box (device type 1): finding it among the capture devices, and its
// extension-unit requests.
#include "device/video_audio_device.h"

#include <algorithm>
#include <thread>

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

using std::chrono::milliseconds;
using testing::ByteView;
using testing::DeviceFixture;
using testing::kPid;
using testing::kVid;
using Bytes = std::vector<std::uint8_t>;

// The audio box with two extension-unit nodes: the first is some other unit, the second the
// audio unit, which answers only on its own node.
void other_unit_first(sim::VirtualVideoFunction& fn) {
  fn.node_types = {kNodeTypeDevSpecific, kNodeTypeDevSpecific};
}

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

  WorkerPool workers;
  VideoAudioDevice video{platform, library, workers};
};

TEST_F(VideoAudioDeviceTest, FormatsIdentitiesAsFourLowerCaseHexDigits) {
  EXPECT_EQ(format_id_hex4(0x5125), "5125");
  EXPECT_EQ(format_id_hex4(0xEB1A), "eb1a");
  EXPECT_EQ(format_id_hex4(0x0ABC), "0abc");
  EXPECT_EQ(format_id_hex4(0x0000), "0000");
}

// The identity comes from the listing, never from the path's text: a path spelled in upper
// case (or none at all) does not hide the box, and another device whose path happens to hold
// the box's digits is not taken for it.
TEST_F(VideoAudioDeviceTest, FindsTheBoxByTheUsbIdentityOfItsEntry) {
  plug_audio_box(
      [](auto& fn) {
        fn.device_path = "\\\\?\\usb#vid_1b3f&pid_2e47&mi_00#eb1a&5125#{65e8773d}\\global";
      },
      0x1B3F, 0x2E47);
  plug_audio_box([](auto& fn) { fn.on_usb = false; }, 0xEB1A, 0x5125);
  EXPECT_EQ(kind_of(video.find(0xEB1A, 0x5125)), ErrorKind::kNoDevice);
  EXPECT_FALSE(video.has_current_filter());

  plug_audio_box(
      [](auto& fn) {
        fn.device_path = "\\\\?\\USB#VID_EB1A&PID_5125&MI_00#6&1a2b#{65e8773d}\\global";
      },
      0xEB1A, 0x5125);
  ASSERT_TRUE(video.find(0xEB1A, 0x5125).ok());
  EXPECT_EQ(video.recorded(), 1U);
  EXPECT_EQ(video.device_path(), "\\\\?\\USB#VID_EB1A&PID_5125&MI_00#6&1a2b#{65e8773d}\\global");
  EXPECT_EQ(video.device_place().node, "sim:video#vid_eb1a&pid_5125&mi_00#port3");
  EXPECT_EQ(video.device_place().bus, "port3");

  plug_audio_box([](auto& fn) { fn.device_path = ""; }, 0xEB1A, 0x5125);
  ASSERT_TRUE(video.find(0xEB1A, 0x5125).ok());
  EXPECT_EQ(video.recorded(), 2U) << "an entry without a path is found too";
  EXPECT_EQ(kind_of(video.find(0xEB1A, 0x5126)), ErrorKind::kNoDevice);
}

TEST_F(VideoAudioDeviceTest, PassesOverBoxesWithoutTheAudioUnit) {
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

// The driver's refusal comes back with its status; a refused get leaves the buffer alone.
TEST_F(VideoAudioDeviceTest, ARequestTheDriverRefusesFailsWithTheDriversStatus) {
  plug_audio_box();
  ASSERT_TRUE(video.find(kVid, kPid).ok());
  sim.wire().set_capture(true);
  const Result<void> set = video.set_control(99, Bytes{1});
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().kind, ErrorKind::kNotSupported);
  EXPECT_EQ(set.error().os_code, static_cast<std::uint32_t>(kE_NOTFOUND));
  Bytes buffer{0xAA};
  EXPECT_EQ(kind_of(video.get_control(98, buffer)), ErrorKind::kNotSupported);
  EXPECT_EQ(buffer, Bytes{0xAA});
  const auto records = wire();
  ASSERT_EQ(records.size(), 2U);
  EXPECT_FALSE(records[0].ok);
  EXPECT_FALSE(records[1].ok);
}

// The unit is found on the second node, but requests go to the first extension-unit node,
// whose refusal is the answer.
TEST_F(VideoAudioDeviceTest, AFirstExtensionUnitThatIsNotTheAudioUnitFailsEveryRequest) {
  plug_audio_box(other_unit_first);
  ASSERT_TRUE(video.find(kVid, kPid).ok());
  sim.wire().set_capture(true);
  Bytes state(audio_unit::kStateLength, 0xAA);
  const Result<void> got = video.get_control(audio_unit::kSelectorState, state);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().os_code, static_cast<std::uint32_t>(kE_NOTFOUND));
  EXPECT_EQ(state, Bytes(audio_unit::kStateLength, 0xAA));
  EXPECT_EQ(kind_of(video.set_control(audio_unit::kSelectorControl, Bytes{1, 5})),
            ErrorKind::kNotSupported);
  const auto records = wire();
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0].node, 0U);
  EXPECT_EQ(records[1].node, 0U);
}

TEST_F(VideoAudioDeviceTest, ReleaseForgetsTheFilter) {
  plug_audio_box();
  ASSERT_TRUE(video.find(kVid, kPid).ok());
  video.release();
  sim.wire().clear();
  EXPECT_EQ(video.recorded(), 0U);
  EXPECT_EQ(kind_of(video.set_control(21, Bytes{1, 2})), ErrorKind::kNotSupported);
  EXPECT_TRUE(wire().empty()) << "nothing reaches the released box";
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
  const ByteView mute = control.read_mute(AudioChannel::kHeadphone);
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
  const ByteView headset = control.read_jack(Jack::kHeadset);
  EXPECT_TRUE(headset.ok());
  EXPECT_FALSE(headset.value.has_value()) << "the caller keeps what it knew";
}

TEST_F(AudioUnitCommandsTest, CloseReleasesTheFilter) {
  open(1);
  control.close();
  sim.wire().clear();
  EXPECT_FALSE(control.write_volume(AudioChannel::kMicrophone, 1).ok());
  EXPECT_TRUE(wire().empty()) << "nothing reaches the released box";
  EXPECT_EQ(control.device_type(), DeviceType::kVideoAudio);
}
// A write whose control the box took but whose apply it refused did not happen.
TEST_F(AudioUnitCommandsTest, AWriteWhoseApplyIsRefusedFails) {
  auto box = open(1);
  const sim::BoxState before = box->state();
  sim.bus().faults().add({"", "xu.set", audio_unit::kSelectorApply, sim::FaultAction::kFail});
  EXPECT_EQ(kind_of(control.write_volume(AudioChannel::kHeadphone, 5)), ErrorKind::kDeviceRefused);
  const auto records = wire();
  ASSERT_EQ(records.size(), 2U);
  EXPECT_TRUE(records[0].ok);
  EXPECT_EQ(records[1].sel, audio_unit::kSelectorApply);
  EXPECT_FALSE(records[1].ok);
  EXPECT_EQ(box->state(), before);
}

// A box that does not answer, in each way it can fail to: every read is unknown and every
// write fails, with the transfer's own error; a control the box did not take is not applied.
struct Unanswered {
  const char* name;
  sim::FaultAction action;
  ErrorKind kind;
};

// Sleeps last a twentieth and waits a fiftieth of their length, so a request's 1000 ms wait
// lasts 20 ms and a 4 s hang 200 ms: the hanging request always outlasts its wait.
class UnansweredAudioUnitTest : public DeviceFixture,
                                public ::testing::WithParamInterface<Unanswered> {
 protected:
  UnansweredAudioUnitTest() : DeviceFixture(0.05, 0.02) {}
};

TEST_P(UnansweredAudioUnitTest, ReadsAreUnknownAndWritesFail) {
  auto box = open(1);
  const sim::BoxState before = box->state();
  sim.bus().faults().add({"", "", std::nullopt, GetParam().action, 0, -1, milliseconds(4000)});
  for (const AudioChannel channel :
       {AudioChannel::kHeadphone, AudioChannel::kMicrophone, AudioChannel::kAux}) {
    for (const ByteView& answer : std::initializer_list<ByteView>{control.read_volume(channel),
                                                                  control.read_mute(channel)}) {
      EXPECT_FALSE(answer.value.has_value());
      EXPECT_EQ(kind_of(answer.status), GetParam().kind);
    }
  }
  const ByteView headset = control.read_jack(Jack::kHeadset);
  EXPECT_FALSE(headset.value.has_value());
  EXPECT_EQ(kind_of(headset.status), GetParam().kind);
  EXPECT_EQ(kind_of(control.write_volume(AudioChannel::kHeadphone, 5)), GetParam().kind);
  EXPECT_EQ(kind_of(control.write_mute(AudioChannel::kMicrophone, true)), GetParam().kind);
  if (GetParam().action == sim::FaultAction::kHang) {
    const auto waits = clock.waits();
    EXPECT_EQ(std::count(waits.begin(), waits.end(), VideoAudioDevice::kRequestWait), 9)
        << "each of the nine requests waited its 1000 ms";
  }

  while (control.abandoned_workers() != 0) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_EQ(box->state(), before);
  for (const auto& r : wire()) {
    EXPECT_NE(r.sel, audio_unit::kSelectorApply) << "nothing applied";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnansweredAudioUnitTest,
    ::testing::Values(Unanswered{"Fail", sim::FaultAction::kFail, ErrorKind::kDeviceRefused},
                      Unanswered{"Hang", sim::FaultAction::kHang, ErrorKind::kTimedOut},
                      Unanswered{"Unplug", sim::FaultAction::kVanish, ErrorKind::kNoDevice}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The same on a box whose first extension-unit node is another unit.
TEST_F(AudioUnitCommandsTest, OnABoxWhoseFirstExtensionUnitIsAnotherReadsAreUnknown) {
  auto kit = sim::make_box(1, kVid, kPid);
  other_unit_first(kit.devices.at(0).video.at(0));
  sim.bus().plug(kit.devices.at(0));
  ASSERT_EQ(probe(), 1);
  ASSERT_EQ(control.device_type(), DeviceType::kVideoAudio);
  const sim::BoxState before = kit.box->state();
  const ByteView volume = control.read_volume(AudioChannel::kHeadphone);
  EXPECT_FALSE(volume.value.has_value());
  ASSERT_FALSE(volume.ok());
  EXPECT_EQ(volume.status.error().os_code, static_cast<std::uint32_t>(kE_NOTFOUND));
  EXPECT_FALSE(ByteView(control.read_mute(AudioChannel::kAux)).value.has_value());
  EXPECT_FALSE(control.write_volume(AudioChannel::kHeadphone, 5).ok());
  EXPECT_EQ(kit.box->state(), before);
}

}  // namespace
}  // namespace qorvane::device
