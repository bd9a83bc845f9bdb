// Every command on every device type: the types that support it change and read back the
// box's state; the others refuse it without sending anything.
#include <map>
#include <set>

#include "tests/device/device_fixture.h"

namespace qorvane::device {
namespace {

using testing::ByteView;
using testing::DeviceFixture;

const int kBoxTypes[] = {0, 1, 2, 3, 4, 5, 6};

enum class Kind { kVolume, kMute };

// The member pointer names the byte of the box's state that the command must change, so one loop
// can write, set and check six different settings.
struct AudioCase {
  const char* name;
  Kind kind;
  AudioChannel channel;
  std::uint8_t sim::BoxState::*field;
  std::uint8_t value;  // a value the box can take (volumes within every slider's range)
};

const AudioCase kAudioCases[] = {
    {"AuxVolume", Kind::kVolume, AudioChannel::kAux, &sim::BoxState::aux_volume, 4},
    {"HeadPhoneVolume", Kind::kVolume, AudioChannel::kHeadphone, &sim::BoxState::headphone_volume,
     21},
    {"MicVolume", Kind::kVolume, AudioChannel::kMicrophone, &sim::BoxState::mic_volume, 11},
    {"AuxMute", Kind::kMute, AudioChannel::kAux, &sim::BoxState::aux_mute, 1},
    {"HeadPhoneMute", Kind::kMute, AudioChannel::kHeadphone, &sim::BoxState::headphone_mute, 1},
    {"MicMute", Kind::kMute, AudioChannel::kMicrophone, &sim::BoxState::mic_mute, 1},
};

// Unlike the audio cases, which share one set of supporting types, each jack carries its own: type
// 3, for instance, answers for the fallback jack but refuses the other two.
struct JackCase {
  const char* name;
  Jack jack;
  std::uint8_t sim::BoxState::*field;
  std::set<int> types;
};

const JackCase kJackCases[] = {
    {"HeadSet", Jack::kHeadset, &sim::BoxState::headset, {0, 1, 5, 6}},
    {"Aux", Jack::kAux, &sim::BoxState::aux, {0, 5, 6}},
    {"AuxFallback", Jack::kAuxFallback, &sim::BoxState::aux_fallback, {0, 3, 4, 5, 6}},
};

// Type 4 is absent here, and types 1 and 3 from the set below, so these must get a refusal from
// the matching commands.
const std::set<int> kAudioTypes{0, 1, 2, 3, 5, 6};
const std::set<int> kHdcpTypes{0, 2, 4, 5, 6};

class DeviceCommandsTest : public DeviceFixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override { box = open(GetParam()); }
  // Changes one field straight on the box, bypassing the device layer. The whole state is read and
  // put back, so the other fields keep their values.
  void set(std::uint8_t sim::BoxState::*field, std::uint8_t value) {
    auto s = box->state();
    s.*field = value;
    box->set_state(s);
  }
  Result<void> write(const AudioCase& c, std::uint8_t value) {
    return c.kind == Kind::kVolume ? control.write_volume(c.channel, value)
                                   : control.write_mute(c.channel, value != 0);
  }
  // The two reads return different types, and both arms of a conditional must agree, so each is
  // converted to ByteView explicitly.
  ByteView read(const AudioCase& c) {
    return c.kind == Kind::kVolume ? ByteView(control.read_volume(c.channel))
                                   : ByteView(control.read_mute(c.channel));
  }
  std::shared_ptr<sim::SimBox> box;
};

TEST_P(DeviceCommandsTest, VolumeAndMuteWritesReachTheBoxAndReadBack) {
  const bool supported = kAudioTypes.count(GetParam()) != 0;
  for (const auto& c : kAudioCases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so that an empty wire below speaks for this case's write and read
    // alone.
    sim.wire().clear();
    const auto before = box->state();
    const Result<void> written = write(c, c.value);
    ASSERT_EQ(written.ok(), supported);
    if (!supported) {
      EXPECT_EQ(written.error().kind, ErrorKind::kNotSupported);
      EXPECT_EQ(box->state(), before);
      EXPECT_TRUE(wire().empty());
      const ByteView answer = read(c);
      EXPECT_FALSE(answer.ok());
      EXPECT_EQ(answer.status.error().kind, ErrorKind::kNotSupported);
      EXPECT_FALSE(answer.value.has_value());
      EXPECT_TRUE(wire().empty());
      continue;
    }
    EXPECT_EQ(box->state().*c.field, c.value);

    // Back to 0 on the box itself, then read it through the command.
    set(c.field, 0);
    // The box now differs from what was last written, so a layer that answered from its own memory
    // would be caught: for HeadPhoneVolume 21 was written, yet the read must give 0, and 21 again
    // once the box is set back.
    ByteView answer = read(c);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value, std::optional<std::uint8_t>(0));
    set(c.field, c.value);
    answer = read(c);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value, std::optional<std::uint8_t>(c.value));
  }
}

TEST_P(DeviceCommandsTest, JackStatesFollowTheBox) {
  for (const auto& c : kJackCases) {
    SCOPED_TRACE(c.name);
    const bool supported = c.types.count(GetParam()) != 0;
    for (const std::uint8_t plugged : {std::uint8_t{0}, std::uint8_t{1}}) {
      set(c.field, plugged);
      // Cleared after the box has been set, so only the read's own traffic is counted.
      sim.wire().clear();
      const ByteView answer = control.read_jack(c.jack);
      ASSERT_EQ(answer.ok(), supported);
      if (supported) {
        EXPECT_EQ(answer.value, std::optional<std::uint8_t>(plugged));
      } else {
        EXPECT_EQ(answer.status.error().kind, ErrorKind::kNotSupported);
        EXPECT_FALSE(answer.value.has_value());
      }
      // Checks both directions: a supported read must really go to the box, and a refused one must
      // send nothing.
      EXPECT_EQ(wire().empty(), !supported);
    }
  }
}

TEST_P(DeviceCommandsTest, HdcpSwitchReachesTheBoxAndReadsBack) {
  const bool supported = kHdcpTypes.count(GetParam()) != 0;
  // Off, on, off passes through both changes, so the writes must alter the box whatever state it
  // starts in.
  for (const bool wanted : {false, true, false}) {
    sim.wire().clear();
    const auto before = box->state();
    const Result<void> written = control.write_hdcp(wanted);
    ASSERT_EQ(written.ok(), supported);
    // Read before the checks, so that the empty wire expected of a refusing type covers the write
    // and the read together.
    const ByteView read = control.read_hdcp();
    ASSERT_EQ(read.ok(), supported);
    if (supported) {
      EXPECT_EQ(box->state().hdcp, wanted ? 1 : 0);
      EXPECT_EQ(read.value, std::optional<std::uint8_t>(wanted ? 1 : 0));
    } else {
      EXPECT_EQ(written.error().kind, ErrorKind::kNotSupported);
      EXPECT_EQ(read.status.error().kind, ErrorKind::kNotSupported);
      EXPECT_EQ(box->state(), before);
      EXPECT_FALSE(read.value.has_value());
      EXPECT_TRUE(wire().empty());
    }
  }
}

TEST_P(DeviceCommandsTest, ModelCodeNamesTheHardware) {
  // Revision 1, 2 and 3 boxes for types 0, 4 and 5.
  const std::map<int, int> expected{{0, 1}, {1, 5}, {2, 7}, {3, 8}, {4, 2}, {5, 3}, {6, 6}};
  const Result<ModelCode> model = control.model_code();
  ASSERT_TRUE(model.ok());
  // at() throws for a type without an entry, so a type added to kBoxTypes alone fails here instead
  // of being compared with a default 0.
  EXPECT_EQ(model->value, expected.at(GetParam()));
}

TEST_P(DeviceCommandsTest, SaveAndCommandSetCheckBelongToTheHidOnlyBox) {
  const bool hid = GetParam() == 6;
  const Result<void> saved = control.save_settings();
  EXPECT_EQ(saved.ok(), hid);
  if (!hid) {
    EXPECT_EQ(saved.error().kind, ErrorKind::kNotSupported);
  }
  const Result<CommandSet> set = control.command_set();
  EXPECT_EQ(set.ok(), hid);
  if (hid) {
    EXPECT_EQ(*set, CommandSet::kAnswersReads);
  } else {
    EXPECT_EQ(set.error().kind, ErrorKind::kNotSupported);
  }
  if (!hid) {
    EXPECT_TRUE(wire().empty());
  }
}

// A box pulled out while the layer has it open: every command that reaches for it says
// the device is gone, not merely that it failed.
TEST_P(DeviceCommandsTest, AnUnplugDuringUseReachesTheCallerAsNoDevice) {
  // A box may consist of several devices; ids holds those that plug() added, and all must go for
  // the box to be gone.
  for (const auto id : ids) {
    sim.bus().unplug(id);
  }
  // Both commands run on each type, but only a supported one is judged: type 3 on the volume, type
  // 4 on HDCP, types 0, 2, 5 and 6 on both.
  const Result<void> written = control.write_volume(AudioChannel::kHeadphone, 3);
  const ByteView hdcp = control.read_hdcp();
  // The audio unit's requests (type 1) count as done once issued.
  if (kAudioTypes.count(GetParam()) != 0 && GetParam() != 1) {
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().kind, ErrorKind::kNoDevice) << written.error().describe();
  }
  if (kHdcpTypes.count(GetParam()) != 0) {
    ASSERT_FALSE(hdcp.ok());
    EXPECT_EQ(hdcp.status.error().kind, ErrorKind::kNoDevice) << hdcp.status.error().describe();
  }
}

INSTANTIATE_TEST_SUITE_P(DeviceTypes, DeviceCommandsTest, ::testing::ValuesIn(kBoxTypes),
                         [](const auto& p) { return "Type" + std::to_string(p.param); });

}  // namespace
}  // namespace qorvane::device
