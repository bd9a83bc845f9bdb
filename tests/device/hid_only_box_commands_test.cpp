// The HID-only box (device type 6): discovery, the HDCP switch in both command sets, the
// save command and the command-set check, as report sequences.
#include "tests/device/device_fixture.h"

namespace qorvane::device {
namespace {

using std::chrono::milliseconds;
using testing::ByteView;
using testing::DeviceFixture;
using testing::kPid;
using testing::kVid;
using Bytes = std::vector<std::uint8_t>;

// The first bytes of each output report sent, in order.
std::vector<Bytes> output_heads(const std::vector<WireRecord>& records, std::size_t n) {
  // Keeps only output reports and cuts each to n bytes, or to its own length if that is shorter.
  // Tests can then compare the meaningful start of a report without spelling out the zero padding
  // behind it.
  std::vector<Bytes> heads;
  for (const auto& r : records) {
    if (r.op == "hid.set_output") {
      heads.emplace_back(r.data.begin(),
                         r.data.begin() + static_cast<std::ptrdiff_t>(std::min(n, r.data.size())));
    }
  }
  return heads;
}

// Counts attempts rather than successes: a report that an injected fault made fail is recorded
// too.
int count_op(const std::vector<WireRecord>& records, const std::string& op) {
  return static_cast<int>(
      std::count_if(records.begin(), records.end(), [&](const auto& r) { return r.op == op; }));
}

class HidOnlyBoxTest : public DeviceFixture {};

TEST_F(HidOnlyBoxTest, ProbeFindsTheBoxAfterTheBridgeAndVideoPathsFail) {
  plug(6);
  // The failed bridge probe must leave the device type at its earlier value, so that the HID probe
  // after it is what changes the type.
  EXPECT_FALSE(control.open_bridge_box({kVid, kPid}).ok());
  EXPECT_EQ(control.device_type(), DeviceType::kBridgeCustom);
  const Result<DeviceType> opened = control.open_hid_box({kVid, kPid});
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(*opened, DeviceType::kHidOnly);
  EXPECT_EQ(control.device_type(), DeviceType::kHidOnly);
  // The two pauses are the total over both open calls, so a probe that gains or loses a wait shows
  // up here.
  EXPECT_EQ(clock.sleeps(), (std::vector<Clock::Duration>{milliseconds(500), milliseconds(500)}));
}

TEST_F(HidOnlyBoxTest, InterfaceWithOnlyTwoOutputValueCapsIsNotAccepted) {
  auto kit = sim::make_box(6, kVid, kPid);
  auto& d = kit.devices.at(0).hid.at(0).description;
  // The list and the announced number shrink together. If only the list did, the record could not
  // be filled and the interface would be rejected for that reason instead of for having too few
  // capabilities.
  d.output_value_caps.resize(2);
  d.caps.number_output_value_caps = 2;
  sim.bus().plug(kit.devices.at(0));
  const Result<DeviceType> opened = control.open_hid_box({kVid, kPid});
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().kind, ErrorKind::kNotSupported);
  EXPECT_EQ(control.device_type(), DeviceType::kBridgeCustom);
}

TEST_F(HidOnlyBoxTest, CloseKeepsTheDeviceTypeButReleasesTheBox) {
  open(6);
  control.close();
  EXPECT_EQ(control.device_type(), DeviceType::kHidOnly);
  const ByteView headset = control.read_jack(Jack::kHeadset);
  ASSERT_FALSE(headset.ok());
  EXPECT_EQ(headset.status.error().kind, ErrorKind::kNoDevice);
  // A read after the close fails without sending anything, even though the device type is still
  // known.
  EXPECT_TRUE(wire().empty());
}

TEST_F(HidOnlyBoxTest, HdcpWriteWithTheCommandSetPreparesPausesAndSets) {
  auto box = open(6);
  ASSERT_TRUE(control.write_hdcp(false).ok());
  // Byte 4 counts the command bytes after it, here two. The first report sends 0x0F 0x01 to
  // prepare, and after the 100 ms pause the second sends 0x0E with the new value, 0 for off.
  EXPECT_EQ(output_heads(wire(), 7), (std::vector<Bytes>{{0, 0x06, 0x06, 0x1A, 0x02, 0x0F, 0x01},
                                                         {0, 0x06, 0x06, 0x1A, 0x02, 0x0E, 0x00}}));
  EXPECT_EQ(clock.sleeps(), std::vector<Clock::Duration>{milliseconds(100)});
  EXPECT_EQ(box->state().hdcp, 0);
}

TEST_F(HidOnlyBoxTest, HdcpWriteWithoutTheCommandSetSendsOneRawReport) {
  // The lambda is called on the spot, so open receives finished options rather than a function.
  auto box = open(6, [] {
    sim::BoxOptions o;
    o.hid.answers_command_set = false;
    return o;
  }());
  // The option above configures the simulated box; the control is told its command set here,
  // without running the check.
  control.use_command_set(CommandSet::kRawOnly);
  ASSERT_TRUE(control.write_hdcp(false).ok());
  const auto records = wire();
  ASSERT_EQ(records.size(), 1U);
  // Bytes 7 to 10 hold the 32-bit value 0xF9000000 with the low byte first; that low byte, 0,
  // switches HDCP off.
  EXPECT_EQ(output_heads(records, 11),
            (std::vector<Bytes>{{0, 0x0A, 0, 0, 0, 0xFF, 0x03, 0x00, 0, 0, 0xF9}}));
  EXPECT_EQ(box->state().hdcp, 0);
}

TEST_F(HidOnlyBoxTest, HdcpWriteFailsWhenEitherReportFailsButSendsBoth) {
  open(6);
  // The closing 0 and 1 let no matching report pass and then fail one, so the prepare report fails
  // and the set report still goes out. One failure is enough to fail the whole write.
  sim.bus().faults().add({"", "hid.set_output", std::nullopt, sim::FaultAction::kFail, 0, 1});
  EXPECT_FALSE(control.write_hdcp(true).ok());
  EXPECT_EQ(count_op(wire(), "hid.set_output"), 2);
}

// The zero left in the answer buffer is not an answer: the read tells no value.
TEST_F(HidOnlyBoxTest, HdcpReadWhoseAnswerFailsTellsNoValue) {
  auto box = open(6);
  // Lets one input report pass, the acknowledgement of the prepare command, and fails the next,
  // which carries the HDCP value.
  sim.bus().faults().add({"", "hid.get_input", std::nullopt, sim::FaultAction::kFail, 1, 1});
  const Result<bool> read = control.read_hdcp();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().kind, ErrorKind::kDeviceRefused) << read.error().describe();
  // The box still has HDCP on, so taking the leftover zero for an answer would have reported the
  // opposite of its state.
  EXPECT_EQ(box->state().hdcp, 1);
  EXPECT_EQ(output_heads(wire(), 7), (std::vector<Bytes>{{0, 0x06, 0x06, 0x1A, 0x02, 0x0F, 0x01},
                                                         {0, 0x06, 0x07, 0x1A, 0x01, 0x0E, 0x01}}));
}

TEST_F(HidOnlyBoxTest, SaveSendsTheSaveCommand) {
  auto box = open(6);
  ASSERT_TRUE(control.save_settings().ok());
  EXPECT_EQ(output_heads(wire(), 7), (std::vector<Bytes>{{0, 0x06, 0x06, 0x1A, 0x02, 0xBC, 0x01}}));
  // The save counter belongs to the HID-only box, so the general box pointer has to be cast first.
  EXPECT_EQ(std::dynamic_pointer_cast<sim::HidOnlyBox>(box)->saves(), 1);
}

TEST_F(HidOnlyBoxTest, CommandSetCheckStopsAtTheFirstAnswer) {
  open(6);
  // A failed check falls back to kRawOnly, which differs from the expected value, so an error
  // cannot pass unnoticed.
  EXPECT_EQ(control.command_set().value_or(CommandSet::kRawOnly), CommandSet::kAnswersReads);
  EXPECT_EQ(output_heads(wire(), 7), (std::vector<Bytes>{{0, 0x06, 0x07, 0x1A, 0x01, 0xA0, 0x01}}));
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(HidOnlyBoxTest, CommandSetCheckFailsOnOlderFirmwareAfterAllThreeReads) {
  open(6, [] {
    sim::BoxOptions o;
    o.hid.answers_command_set = false;
    return o;
  }());
  const Result<CommandSet> set = control.command_set();
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(*set, CommandSet::kRawOnly);
  // Six bytes reach as far as the command byte, which is where the three reads differ: 0xA0, 0xA1
  // and 0xFD. The pauses lie between the reads, so three reads make two pauses and none follows
  // the last.
  EXPECT_EQ(output_heads(wire(), 6), (std::vector<Bytes>{{0, 0x06, 0x07, 0x1A, 0x01, 0xA0},
                                                         {0, 0x06, 0x07, 0x1A, 0x01, 0xA1},
                                                         {0, 0x06, 0x07, 0x1A, 0x01, 0xFD}}));
  EXPECT_EQ(clock.sleeps(), (std::vector<Clock::Duration>{milliseconds(100), milliseconds(100)}));
}

// With report ids byte 0 of every answer is the id, so the check cannot pass.
TEST_F(HidOnlyBoxTest, CommandSetCheckNeedsAnAnswerWithZeroInByteZero) {
  open(6, [] {
    sim::BoxOptions o;
    o.hid.report_ids = true;
    return o;
  }());
  const Result<CommandSet> set = control.command_set();
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(*set, CommandSet::kRawOnly);
  // All three input reports are still fetched: each answer fails the test on byte 0, so the check
  // moves on to the next read.
  EXPECT_EQ(count_op(wire(), "hid.get_input"), 3);
}

// A box that answers none of the probes was not asked: that is not an old command set.
TEST_F(HidOnlyBoxTest, CommandSetCheckOfABoxThatIsGoneSaysSo) {
  open(6);
  // Unplugging comes after the open, so the control still holds a box when its probes fail.
  for (const auto id : ids) {
    sim.bus().unplug(id);
  }
  const Result<CommandSet> set = control.command_set();
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().kind, ErrorKind::kNoDevice) << set.error().describe();
}

TEST_F(HidOnlyBoxTest, VolumeReadIsRawAnswerByteOne) {
  auto box = open(6);
  auto s = box->state();
  // A value above 0x7F shows that the byte comes back whole, neither masked nor scaled.
  s.aux_volume = 0xC3;
  box->set_state(s);
  const ByteView read = control.read_volume(AudioChannel::kAux);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value, std::optional<std::uint8_t>(0xC3));
  EXPECT_EQ(output_heads(wire(), 7), (std::vector<Bytes>{{0, 0x06, 0x07, 0x1A, 0x01, 0x12, 0x01}}));
}

}  // namespace
}  // namespace qorvane::device
