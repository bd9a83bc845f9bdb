// Every command on every device type: the types that support it change and read back the
// box's state; the others refuse it without sending anything.
#include <map>
#include <set>

#include "tests/device/device_fixture.h"

namespace qorvane::device {
namespace {

using testing::DeviceFixture;

const int kBoxTypes[] = {0, 1, 2, 3, 4, 5, 6};

using ValueOp = int (DeviceControl::*)(int, std::uint8_t*);
using JackOp = int (DeviceControl::*)(std::uint8_t*);

struct AudioCase {
  const char* name;
  ValueOp op;
  std::uint8_t sim::BoxState::*field;
  std::uint8_t value;  // a value the box can take (volumes within every slider's range)
};

const AudioCase kAudioCases[] = {
    {"AuxVolume", &DeviceControl::BRISK_Audio_Aux_Volume, &sim::BoxState::aux_volume, 4},
    {"HeadPhoneVolume", &DeviceControl::BRISK_Audio_HeadPhone_Volume,
     &sim::BoxState::headphone_volume, 21},
    {"MicVolume", &DeviceControl::BRISK_Audio_MIC_Volume, &sim::BoxState::mic_volume, 11},
    {"AuxMute", &DeviceControl::BRISK_Audio_Aux_Mute, &sim::BoxState::aux_mute, 1},
    {"HeadPhoneMute", &DeviceControl::BRISK_Audio_HeadPhone_Mute, &sim::BoxState::headphone_mute,
     1},
    {"MicMute", &DeviceControl::BRISK_Audio_MIC_Mute, &sim::BoxState::mic_mute, 1},
};

struct JackCase {
  const char* name;
  JackOp op;
  std::uint8_t sim::BoxState::*field;
  std::set<int> types;
};

const JackCase kJackCases[] = {
    {"HeadSet", &DeviceControl::BRISK_Audio_HeadSet_Status, &sim::BoxState::headset, {0, 1, 5, 6}},
    {"Aux", &DeviceControl::BRISK_Audio_Aux_Status, &sim::BoxState::aux, {0, 5, 6}},
    {"AuxFallback",
     &DeviceControl::BRISK_Audio_Aux_Fallback_Status,
     &sim::BoxState::aux_fallback,
     {0, 3, 4, 5, 6}},
};

const std::set<int> kAudioTypes{0, 1, 2, 3, 5, 6};
const std::set<int> kHdcpTypes{0, 2, 4, 5, 6};

class DeviceCommandsTest : public DeviceFixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override { box = open(GetParam()); }
  void set(std::uint8_t sim::BoxState::*field, std::uint8_t value) {
    auto s = box->state();
    s.*field = value;
    box->set_state(s);
  }
  std::shared_ptr<sim::SimBox> box;
};

TEST_P(DeviceCommandsTest, VolumeAndMuteWritesReachTheBoxAndReadBack) {
  const bool supported = kAudioTypes.count(GetParam()) != 0;
  for (const auto& c : kAudioCases) {
    SCOPED_TRACE(c.name);
    sim.wire().clear();
    const auto before = box->state();
    std::uint8_t value = c.value;
    ASSERT_EQ((control.*c.op)(0, &value), supported ? 1 : 0);
    if (!supported) {
      EXPECT_EQ(box->state(), before);
      EXPECT_TRUE(wire().empty());
      value = 0x77;
      EXPECT_EQ((control.*c.op)(1, &value), 0);
      EXPECT_EQ(value, 0x77);
      EXPECT_TRUE(wire().empty());
      continue;
    }
    EXPECT_EQ(box->state().*c.field, c.value);

    // Back to 0 on the box itself, then read it through the command.
    set(c.field, 0);
    value = 0x77;
    ASSERT_EQ((control.*c.op)(1, &value), 1);
    EXPECT_EQ(value, 0);
    set(c.field, c.value);
    ASSERT_EQ((control.*c.op)(1, &value), 1);
    EXPECT_EQ(value, c.value);
  }
}

TEST_P(DeviceCommandsTest, DirectionsOtherThanWriteAndReadDoNothing) {
  for (const auto& c : kAudioCases) {
    std::uint8_t value = 3;
    EXPECT_EQ((control.*c.op)(2, &value), 0) << c.name;
    EXPECT_EQ((control.*c.op)(-1, &value), 0) << c.name;
    EXPECT_EQ(value, 3);
  }
  std::uint8_t flag = 1;
  EXPECT_EQ(control.BRISK_HDCP_Mode(2, &flag), 0);
  EXPECT_TRUE(wire().empty());
}

TEST_P(DeviceCommandsTest, JackStatesFollowTheBox) {
  for (const auto& c : kJackCases) {
    SCOPED_TRACE(c.name);
    const bool supported = c.types.count(GetParam()) != 0;
    for (const std::uint8_t plugged : {std::uint8_t{0}, std::uint8_t{1}}) {
      set(c.field, plugged);
      sim.wire().clear();
      std::uint8_t value = 0x77;
      ASSERT_EQ((control.*c.op)(&value), supported ? 1 : 0);
      EXPECT_EQ(value, supported ? plugged : 0x77);
      EXPECT_EQ(wire().empty(), !supported);
    }
  }
}

TEST_P(DeviceCommandsTest, HdcpSwitchReachesTheBoxAndReadsBack) {
  const bool supported = kHdcpTypes.count(GetParam()) != 0;
  for (const std::uint8_t wanted : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{0}}) {
    sim.wire().clear();
    const auto before = box->state();
    std::uint8_t flag = wanted;
    ASSERT_EQ(control.BRISK_HDCP_Mode(0, &flag), supported ? 1 : 0);
    std::uint8_t read = 0x77;
    ASSERT_EQ(control.BRISK_HDCP_Mode(1, &read), supported ? 1 : 0);
    if (supported) {
      EXPECT_EQ(box->state().hdcp, wanted);
      EXPECT_EQ(read, wanted);
    } else {
      EXPECT_EQ(box->state(), before);
      EXPECT_EQ(read, 0x77);
      EXPECT_TRUE(wire().empty());
    }
  }
}

TEST_P(DeviceCommandsTest, ModelCodeNamesTheHardware) {
  // Revision 1, 2 and 3 boxes for types 0, 4 and 5.
  const std::map<int, int> expected{{0, 1}, {1, 5}, {2, 7}, {3, 8}, {4, 2}, {5, 3}, {6, 6}};
  EXPECT_EQ(control.BRISK_Device_Get_Model(), expected.at(GetParam()));
}

TEST_P(DeviceCommandsTest, SaveAndCommandSetCheckBelongToTheHidOnlyBox) {
  const bool hid = GetParam() == 6;
  EXPECT_EQ(control.BRISK_Save_Settings(), hid ? 1 : 0);
  EXPECT_EQ(control.BRISK_Hid_Command_Check(), hid);
  if (!hid) {
    EXPECT_TRUE(wire().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(DeviceTypes, DeviceCommandsTest, ::testing::ValuesIn(kBoxTypes),
                         [](const auto& p) { return "Type" + std::to_string(p.param); });

}  // namespace
}  // namespace qorvane::device
