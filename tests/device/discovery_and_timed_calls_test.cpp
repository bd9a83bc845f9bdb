// Discovery and classification of the bridge boxes, the timed worker calls against the
// real library on a simulated chip, the AC97 codec access, and the commands' worked byte
// sequences.
#include <algorithm>
#include <thread>

#include "device/ac97_codec.h"
#include "device/timed_calls.h"
#include "sim/boxes/bridge_box.h"
#include "tests/device/device_fixture.h"

namespace qorvane::device {
namespace {

using std::chrono::milliseconds;
using testing::ByteView;
using testing::DeviceFixture;
using testing::kPid;
using testing::kVid;
using Bytes = std::vector<std::uint8_t>;
using Write = sim::bridge_chip::BridgeChip::ControllerWrite;

// Works only for a box that really is a BridgeBox: for another kind the cast gives a null pointer,
// which is then dereferenced. The tests here pass types 0, 2, 4 and 5.
std::shared_ptr<sim::bridge_chip::BridgeChip> chip_of(const std::shared_ptr<sim::SimBox>& box) {
  return std::dynamic_pointer_cast<sim::BridgeBox>(box)->chip();
}

// Sleeps skipped; a 1000 ms wait lasts 20 ms and a hang of 4 s lasts 200 ms, so a hanging
// transfer always outlasts its caller's wait.
class HangingFixture : public DeviceFixture {
 protected:
  // A wait that times out lasts a fiftieth of its length, but at least 60 ms in real time,
  // so that a transfer that does go through is not cut short on a busy machine; a hang
  // (8 s, a twentieth of it in real time) outlasts every wait.
  HangingFixture() : DeviceFixture(0.05, 0.02) { clock.set_wait_floor(milliseconds(60)); }
  // The 8000 ms last 400 ms in real time, while a 1000 ms wait comes to 20 ms and is raised to the
  // 60 ms floor, so the caller gives up first. Call it after opening, or the hang may hit a
  // transfer of the opening itself.
  void hang_next(const std::string& op, int times = 1) {
    sim.bus().faults().add(
        {"", op, std::nullopt, sim::FaultAction::kHang, 0, times, milliseconds(8000)});
  }
  // An abandoned worker goes on in real time, hence a real sleep and not the fake clock. Tests
  // call this last, so that no worker is still in its transfer when the fixture's members are
  // destroyed.
  void wait_for_abandoned_workers() {
    while (control.abandoned_workers() != 0) {
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
};

// ---------------------------------------------------------------------------------------
// Classification

struct ClassCase {
  // The type of box that is built, as opposed to the type the layer must report; they differ for a
  // box 3 without its companion, which is classified as type 2.
  int box;
  bool companion;
  int expected;
};

class ClassificationTest : public DeviceFixture, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(ClassificationTest, ChipIdentifierCompanionAndRevisionDecideTheType) {
  sim::BoxOptions options;
  options.companion = GetParam().companion;
  plug(GetParam().box, options);
  const Result<DeviceType> opened = control.open_bridge_box({kVid, kPid});
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(device_type_number(*opened), GetParam().expected);
  EXPECT_EQ(device_type_number(control.device_type()), GetParam().expected);
  EXPECT_EQ(clock.sleeps().front(), milliseconds(500));
}

INSTANTIATE_TEST_SUITE_P(Boxes, ClassificationTest,
                         ::testing::Values(ClassCase{0, false, 0}, ClassCase{2, false, 2},
                                           ClassCase{3, true, 3}, ClassCase{3, false, 2},
                                           ClassCase{4, false, 4}, ClassCase{5, false, 5}));

// A probe waits until the box has been connected for 500 ms: the rest of that time after a
// recent plug, nothing for a box plugged long ago or for no box at all, and the whole time
// when its arrival time is unknown. The HID-only box's second probe (after the bridge probe
// found no bridge) waits no more.
struct SettleCase {
  int type;
  std::optional<int> plugged_ms_ago;  // unset: unknown; -1: no box
  std::vector<milliseconds> waits;
};

class SettleTest : public DeviceFixture, public ::testing::WithParamInterface<SettleCase> {};

TEST_P(SettleTest, WaitsOnlyUntilTheBoxHasBeenConnectedForHalfASecond) {
  const SettleCase& c = GetParam();
  // With running time, a plug 200 ms ago would be a little older by the time of the probe, and the
  // remaining wait no longer exactly 300 ms.
  clock.freeze();
  // An unset optional compares unequal to -1, so an unknown arrival time still plugs a box; only
  // -1 itself leaves the bus empty.
  if (c.plugged_ms_ago != -1) {
    auto kit = sim::make_box(c.type, kVid, kPid);
    for (auto& d : kit.devices) {
      if (c.plugged_ms_ago) {
        d.connected_at = clock.now() - milliseconds(*c.plugged_ms_ago);
      }
      ids.push_back(sim.bus().plug(std::move(d)));
    }
  }
  EXPECT_EQ(probe(), c.plugged_ms_ago == -1 ? 0 : 1);
  std::vector<milliseconds> settles;
  for (const auto d : clock.sleeps()) {
    if (d != milliseconds(100)) {  // the HID-only box's pauses between exchanges
      settles.push_back(d);
    }
  }
  EXPECT_EQ(settles, c.waits);
}

// The last case has two waits because without an arrival time neither probe can shorten its own:
// the bridge probe waits 500 ms and finds nothing, then the HID probe waits 500 ms again. Type 0
// is opened by the first probe, so its list has one.
INSTANTIATE_TEST_SUITE_P(
    Plugs, SettleTest,
    ::testing::Values(SettleCase{0, 0, {milliseconds(500)}},
                      SettleCase{0, 200, {milliseconds(300)}}, SettleCase{0, 800, {}},
                      SettleCase{0, std::nullopt, {milliseconds(500)}}, SettleCase{0, -1, {}},
                      SettleCase{6, 0, {milliseconds(500)}},
                      SettleCase{6, 200, {milliseconds(300)}}, SettleCase{6, 800, {}},
                      SettleCase{6, std::nullopt, {milliseconds(500), milliseconds(500)}}));

class RevisionTest : public DeviceFixture {
 protected:
  // The answers are queued before the open because the revision is read during it. They are handed
  // out in order, one for each read of 0x01A0.
  Result<DeviceType> open_with_revision_answers(Bytes answers) {
    auto box = plug(0);
    chip_of(box)->queue_controller_answers(0x01A0, std::move(answers));
    return control.open_bridge_box({kVid, kPid});
  }
};

// 0x81 without its top bit is revision 1, which is kBridgeCustom.
TEST_F(RevisionTest, TopBitOfTheRevisionIsIgnored) {
  ASSERT_TRUE(open_with_revision_answers({0x81}).ok());
  EXPECT_EQ(control.device_type(), DeviceType::kBridgeCustom);
}

// After 0xFF the revision is asked again with the other command byte; the second queued answer, 3,
// then decides, although the box plugged is of type 0.
TEST_F(RevisionTest, AnswerFfAtTheOldCommandByteAsksTheNewOne) {
  ASSERT_TRUE(open_with_revision_answers({0xFF, 0x03}).ok());
  EXPECT_EQ(control.device_type(), DeviceType::kBridgeRevision3);
}

TEST_F(RevisionTest, UnknownRevisionFallsToTheVideoPath) {
  const Result<DeviceType> opened = open_with_revision_answers({0xFF, 0xFF});
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().kind, ErrorKind::kDeviceRefused) << "a box that answered, unknown";
  // The type still reads kBridgeCustom after the failed open, so a caller must go by the result
  // and not by the type to know whether a box is open.
  EXPECT_EQ(control.device_type(), DeviceType::kBridgeCustom);
}

TEST_F(DeviceFixture, BoxMissingFromTheHubsIsOnlyLookedForOnTheVideoPath) {
  auto kit = sim::make_box(0, kVid, kPid);
  kit.devices[0].on_hub = false;
  sim.bus().plug(kit.devices[0]);
  sim.wire().set_capture(true);
  EXPECT_FALSE(control.usb_present({kVid, kPid}));
  const Result<DeviceType> opened = control.open_bridge_box({kVid, kPid});
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().kind, ErrorKind::kNoDevice);
  for (const auto& r : wire()) {
    EXPECT_NE(r.op, "xu.set") << "no bridge transfer without the box on a hub";
  }
}

// Custom reads answer on selector 29.
TEST_F(HangingFixture, RevisionReadThatTimesOutLeavesA0AndLeadsToTheVideoPath) {
  plug(0);
  // Selector 29 limits the fault to custom reads, and the 0 and 1 after kHang let it strike the
  // first of them and no other. Its 4000 ms last 200 ms in real time, longer than the 60 ms floor.
  sim.bus().faults().add({"", "xu.get", 29U, sim::FaultAction::kHang, 0, 1, milliseconds(4000)});
  EXPECT_FALSE(control.open_bridge_box({kVid, kPid}).ok());
  const auto waits = clock.waits();
  // The request's low byte 0xA0 is still in the buffer where the answer would be. A retry would
  // add a second wait of 1000 ms, so a count of one shows there was none.
  EXPECT_EQ(std::count(waits.begin(), waits.end(), milliseconds(1000)), 1)
      << "0xA0 is not 0xFF: the second command byte is not tried";
  wait_for_abandoned_workers();
}

TEST_F(HangingFixture, SecondRevisionReadTimingOutAlsoLeadsToTheVideoPath) {
  auto box = plug(0);
  chip_of(box)->queue_controller_answers(0x01A0, {0xFF});
  // The 1 before the count lets the first custom read through with its queued 0xFF, so the hang
  // meets the second.
  sim.bus().faults().add({"", "xu.get", 29U, sim::FaultAction::kHang, 1, 1, milliseconds(4000)});
  EXPECT_FALSE(control.open_bridge_box({kVid, kPid}).ok());
  const auto waits = clock.waits();
  EXPECT_EQ(std::count(waits.begin(), waits.end(), milliseconds(1000)), 2);
  wait_for_abandoned_workers();
}

// ---------------------------------------------------------------------------------------
// Timed calls against the real library

// Every device type's box holds a lock named after where it is plugged and the node the layer
// opened (never its path's text), so two boxes of one identity on two ports do not share it.
TEST_F(DeviceFixture, TheExchangeLockIsNamedAfterTheBusPositionAndTheNode) {
  for (int type = 0; type <= 6; ++type) {
    sim::BoxOptions options;
    options.port = "3-" + std::to_string(type + 1);
    open(type, options);
    const auto boxes = control.list_boxes(UsbId{kVid, kPid});
    ASSERT_EQ(boxes.size(), 1U) << type;
    const std::string prefix = "Qorvane box 1b3f:2e47 at " + options.port + " ";
    std::vector<std::string> held;
    {
      const auto hold = control.hold_exchange();
      ASSERT_TRUE(hold.held()) << type;
      // The test does not know which node the layer opened, so all are tried. Exactly one name may
      // be held, which shows that the node is part of the name.
      for (const auto& node : boxes[0].nodes) {
        if (sim.locks().held(prefix + node)) {
          held.push_back(node);
        }
      }
    }
    ASSERT_EQ(held.size(), 1U) << "device type " << type << " opened " << control.opened_path();
    EXPECT_FALSE(sim.locks().held(prefix + held[0])) << "released with the hold";
    // The box is closed before it is unplugged, and ids is emptied so that the next round unplugs
    // only its own devices and list_boxes finds a single box.
    control.close();
    for (const auto id : ids) {
      sim.bus().unplug(id);
    }
    ids.clear();
  }
}

// The probe says why a box on the bus did not open, not merely that nothing did: a capture
// device this user may not open is that reason even after the HID class found nothing.
TEST_F(DeviceFixture, ABridgeBoxWhoseCaptureDeviceMayNotBeOpenedSaysSo) {
  auto kit = sim::make_box(0, kVid, kPid);
  for (auto& d : kit.devices) {
    for (auto& fn : d.video) {
      fn.openable = false;
    }
    ids.push_back(sim.bus().plug(std::move(d)));
  }
  const auto opened = control.open_bridge_box(UsbId{kVid, kPid});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, ErrorKind::kAccessDenied) << opened.error().describe();
}

class TimedCallsTest : public HangingFixture {
 protected:
  void SetUp() override {
    // Only plugged, not opened: the library is still closed when a test starts, and a test that
    // needs it open does so through calls.
    box = plug(0);
    sim.wire().set_capture(true);
  }
  std::shared_ptr<sim::SimBox> box;
  // A separate object beside the fixture's control, sharing its library and clock. Its workers are
  // its own, so these tests wait on calls.workers() and not on control.abandoned_workers().
  TimedCalls calls{library, clock};
};

TEST_F(TimedCallsTest, WithTheLibraryClosedEveryCallFailsAtOnceAndTouchesNothing) {
  TimedCalls::CustomData buffer{};
  // 0x5A, 0x33 and 0xDEAD are marks: finding them unchanged afterwards shows that the failed calls
  // wrote nothing into the caller's data.
  buffer.fill(0x5A);
  std::array<std::uint8_t, 1> data{0x33};
  const std::array<std::uint8_t, 1> sub{0x11};
  const auto custom = calls.read_custom(0, 0x0A, 2, buffer);
  const auto reg = calls.read_register(0, 4, 0xDEAD);
  const Result<void> results[] = {custom.status,
                                  calls.write_custom(0, 0x0A, 2, buffer),
                                  calls.read_i2c(0x90, sub, data),
                                  calls.write_i2c(0x90, sub, data),
                                  reg.status,
                                  calls.write_register(0, 4, 0xDEAD)};
  for (const auto& r : results) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::kNoDevice);
  }
  EXPECT_EQ(custom.value[0], 0x5A);
  EXPECT_EQ(reg.value, 0xDEADU);
  EXPECT_EQ(data[0], 0x33);
  EXPECT_TRUE(clock.waits().empty()) << "no worker was started";
  EXPECT_TRUE(wire().empty());
}

TEST_F(TimedCallsTest, BridgeOpenTriesTheVideoClassFirstAndCloseOnlyWhenOpen) {
  calls.close_library();
  EXPECT_FALSE(calls.library_open()) << "closing a closed library";
  EXPECT_EQ(library.device_class(), bridge::DeviceClass::kNone);
  ASSERT_TRUE(calls.open_library().ok());
  EXPECT_TRUE(calls.library_open());
  EXPECT_EQ(library.device_class(), bridge::DeviceClass::kVideo);
  calls.close_library();
  EXPECT_FALSE(calls.library_open());
  for (const auto id : ids) {
    sim.bus().unplug(id);
  }
  const Result<void> reopened = calls.open_library();
  ASSERT_FALSE(reopened.ok());
  EXPECT_EQ(reopened.error().kind, ErrorKind::kNoDevice);
  EXPECT_FALSE(calls.library_open());
}

// The Vireo unit receives a custom write's 32 request bytes on selector 30.
TEST_F(TimedCallsTest, CustomRequestCarriesTheFirst32BytesPaddedWithZeros) {
  ASSERT_TRUE(calls.open_library().ok());
  Bytes forty(40);
  for (std::size_t i = 0; i < forty.size(); ++i) {
    forty[i] = static_cast<std::uint8_t>(i + 1);
  }
  struct Case {
    std::size_t length;
    Bytes expected_head;
  };
  // The buffer passed is 40 bytes long each time; the length argument decides how much is sent.
  // Length 0 gives 32 zeros, 3 gives 1, 2, 3 and 29 zeros, and 40 is cut to the first 32 bytes
  // without an error.
  for (const auto& c :
       {Case{0, {}}, Case{3, {1, 2, 3}}, Case{40, Bytes(forty.begin(), forty.begin() + 32)}}) {
    sim.wire().clear();
    ASSERT_TRUE(calls.write_custom(0, 0x0A, c.length, forty).ok());
    const auto records = wire();
    const auto it = std::find_if(records.begin(), records.end(),
                                 [](const auto& r) { return r.op == "xu.set" && r.sel == 30U; });
    ASSERT_NE(it, records.end());
    Bytes expected = c.expected_head;
    expected.resize(32, 0);
    EXPECT_EQ(Bytes(it->data.begin(), it->data.begin() + 32), expected) << c.length;
  }
}

TEST_F(TimedCallsTest, HangingRegisterReadCostsItsTimeOutAndLeavesTheValueAlone) {
  ASSERT_TRUE(calls.open_library().ok());
  clock.clear();
  hang_next("");
  const auto read = calls.read_register(0x0000, 4, 0xDEAD);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.status.error().kind, ErrorKind::kTimedOut);
  EXPECT_EQ(clock.waits(), std::vector<Clock::Duration>{milliseconds(500)});
  // Must be checked before wait_idle: the caller has returned after its time-out, while the worker
  // remains in the hanging transfer.
  EXPECT_EQ(calls.workers().live(), 1) << "the worker is still in its transfer";
  // Lets the worker finish first; only then does an unchanged 0xDEAD prove that a late result is
  // dropped.
  calls.workers().wait_idle();
  EXPECT_EQ(read.value, 0xDEADU) << "the abandoned worker's result never reaches the caller";
}

TEST_F(TimedCallsTest, HangingCustomWriteCostsItsTimeOutAndStillHappensLater) {
  ASSERT_TRUE(calls.open_library().ok());
  clock.clear();
  hang_next("xu.set");
  // The register number with its low byte first, then the value: 0x0113 is set to 1, which mutes
  // the headphone.
  const Bytes data{0x13, 0x01, 0x01};
  const Result<void> written = calls.write_custom(0, 0x0A, 3, data);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind, ErrorKind::kTimedOut);
  EXPECT_EQ(clock.waits(), std::vector<Clock::Duration>{milliseconds(1000)});
  // A time-out does not cancel the transfer. Once the worker is through, the write has taken
  // effect although the caller was told it failed, so a time-out does not mean that nothing
  // changed.
  calls.workers().wait_idle();
  EXPECT_EQ(box->state().headphone_mute, 1);
}

TEST_F(TimedCallsTest, CustomReadFailingInTimeStillCopiesTheRequestBack) {
  ASSERT_TRUE(calls.open_library().ok());
  sim.bus().faults().add({"", "xu.get", std::nullopt, sim::FaultAction::kFail});
  TimedCalls::CustomData buffer{};
  // Filled with 0x55 so that copied-back bytes can be told from untouched ones. Byte 5 lies past
  // the two request bytes A0 01, and comes back as the request's zero padding.
  buffer.fill(0x55);
  buffer[0] = 0xA0;
  buffer[1] = 0x01;
  const auto read = calls.read_custom(0, 0x0A, 2, buffer);
  EXPECT_FALSE(read.ok());
  EXPECT_EQ(read.value[0], 0xA0);
  EXPECT_EQ(read.value[5], 0x00) << "the request's data area replaced the caller's bytes";
}

// The register number left in the request buffer (0x0E) is not an answer.
TEST_F(HangingFixture, HangingHdcpReadTimesOutWithoutAValue) {
  auto box = open(0);
  // Set after open, whose revision read also uses xu.get and would otherwise take the hang.
  hang_next("xu.get");
  const Result<bool> read = control.read_hdcp();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().kind, ErrorKind::kTimedOut);
  wait_for_abandoned_workers();
}

// ---------------------------------------------------------------------------------------
// Worked sequences of the custom-command boxes

TEST_F(DeviceFixture, HdcpOffOnTypeZeroIsRegister010EWithCommandByte0A) {
  auto box = open(0);
  ASSERT_TRUE(control.write_hdcp(false).ok());
  const auto writes = chip_of(box)->controller_writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().reg, 0x010E);
  EXPECT_EQ(writes.back().value, 0);
  const auto records = wire();
  const auto it = std::find_if(records.begin(), records.end(),
                               [](const auto& r) { return r.op == "xu.set" && r.sel == 30U; });
  ASSERT_NE(it, records.end());
  EXPECT_EQ(Bytes(it->data.begin(), it->data.begin() + 4), (Bytes{0x0E, 0x01, 0x00, 0x00}));
}

TEST_F(DeviceFixture, TypeFiveUsesCommandByte1A) {
  auto box = open(5);
  ASSERT_TRUE(control.write_hdcp(true).ok());
  ASSERT_TRUE(control.write_volume(AudioChannel::kHeadphone, 12).ok());
  const auto writes = chip_of(box)->controller_writes();
  ASSERT_EQ(writes.size(), 2U);
  EXPECT_EQ(writes[0].command_byte, 0x1A);
  EXPECT_EQ(writes[0].reg, 0x010E);
  EXPECT_EQ(writes[0].value, 1);
  EXPECT_EQ(writes[1].command_byte, 0x1A);
  EXPECT_EQ(writes[1].reg, 0x0110);
  EXPECT_EQ(writes[1].value, 12);
}

TEST_F(DeviceFixture, TypeFourReadsAuxFallbackWithCommandByte1A) {
  auto box = open(4);
  chip_of(box)->set_controller_answer(0x0A, 0x010C, 0x00);
  // The same register answers differently to the two command bytes. A read sent with 0x0A would
  // get 0, so the expected 1 proves that 0x1A was used and that 0x05 counts as plugged.
  chip_of(box)->set_controller_answer(0x1A, 0x010C, 0x05);
  const ByteView read = control.read_jack(Jack::kAuxFallback);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value, std::optional<std::uint8_t>(1));
}

TEST_F(DeviceFixture, HeadsetAnswerOtherThanZeroOrOneLeavesTheValue) {
  auto box = open(0);
  auto s = box->state();
  s.headset = 0x02;
  box->set_state(s);
  const ByteView read = control.read_jack(Jack::kHeadset);
  // Success without a value is a third outcome beside a state and an error: the exchange worked,
  // but 2 is neither of the two known answers. A caller has to test value separately from ok().
  EXPECT_TRUE(read.ok());
  EXPECT_FALSE(read.value.has_value()) << "the caller keeps what it knew";
}

TEST_F(HangingFixture, TypeThreeWriteThatTimesOutReportsTheFailure) {
  open(3);
  hang_next("xu.set");
  const Result<void> written = control.write_mute(AudioChannel::kMicrophone, true);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind, ErrorKind::kTimedOut);
  wait_for_abandoned_workers();
}

// Type 3 answers its mute register raw: any non-zero byte is muted.
TEST_F(DeviceFixture, TypeThreeReadsAnyNonZeroMuteAnswerAsMuted) {
  auto box = open(3);
  for (const auto& [raw, muted] : {std::pair{0x05, true}, std::pair{0x00, false}}) {
    auto s = box->state();
    s.mic_mute = static_cast<std::uint8_t>(raw);
    box->set_state(s);
    const Result<bool> read = control.read_mute(AudioChannel::kMicrophone);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, muted) << raw;
  }
}

// ---------------------------------------------------------------------------------------
// Type 2: HDMI receiver on I2C and the AC97 codec

class CodecBoxTest : public DeviceFixture {
 protected:
  void SetUp() override {
    box = open(2);
    chip = chip_of(box);
  }
  std::shared_ptr<sim::SimBox> box;
  std::shared_ptr<sim::bridge_chip::BridgeChip> chip;
};

TEST_F(CodecBoxTest, HdcpWriteChangesOnlyBitZeroOfTheControlRegister) {
  struct Case {
    std::uint8_t before;
    std::uint8_t flag;
    std::uint8_t after;
  };
  // The other bits, here 0x5A, must survive, so the register has to be read, changed in bit 0 and
  // written back. 0x5B switched off gives 0x5A, and 0x5A switched on gives 0x5B.
  for (const auto& c : {Case{0x5B, 0, 0x5A}, Case{0x5A, 1, 0x5B}}) {
    chip->set_i2c_register(0x90, 0x11, c.before);
    ASSERT_TRUE(control.write_hdcp(c.flag != 0).ok());
    EXPECT_EQ(chip->i2c_register(0x90, 0x11), c.after);
  }
}

TEST_F(CodecBoxTest, HdcpReadNeedsTheEnableBitAndTheKeyInUse) {
  struct Case {
    std::uint8_t status;
    std::uint8_t status_b;
    std::uint8_t expected;
  };
  // The answer is 1 only when register 0x12 has bit 0 set and register 0x65 has bit 3 clear; the
  // first case fails on the second condition, the last on the first.
  for (const auto& c : {Case{0x01, 0x08, 0}, Case{0x01, 0x00, 1}, Case{0x00, 0x00, 0}}) {
    chip->set_i2c_register(0x90, 0x12, c.status);
    chip->set_i2c_register(0x90, 0x65, c.status_b);
    const ByteView read = control.read_hdcp();
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value, std::optional<std::uint8_t>(c.expected));
  }
}

TEST_F(CodecBoxTest, HdcpReadFailureLeavesTheFlag) {
  sim.bus().faults().add({"", "", std::nullopt, sim::FaultAction::kFail});
  const ByteView read = control.read_hdcp();
  EXPECT_FALSE(read.ok());
  EXPECT_FALSE(read.value.has_value());
  EXPECT_FALSE(control.write_hdcp(true).ok());
}

TEST_F(CodecBoxTest, VolumeWritesSetBothAttenuationFieldsAndKeepTheMuteBit) {
  struct Case {
    std::uint16_t before;
    std::uint8_t step;
    std::uint16_t after;
  };
  // The codec stores attenuation, 31 minus the step, in the low five bits of both bytes. Step 16
  // gives 15, so 0x6060 becomes 0x6F6F; step 31 gives 0 and clears 0x8A0B down to its mute bit,
  // 0x8000. Bits outside the two fields stay as they were.
  for (const auto& c : {Case{0x8A0B, 31, 0x8000}, Case{0x8000, 0, 0x9F1F}, Case{0x0000, 0, 0x1F1F},
                        Case{0x6060, 16, 0x6F6F}}) {
    chip->set_codec_register(0x16, c.before);
    ASSERT_TRUE(control.write_volume(AudioChannel::kAux, c.step).ok());
    EXPECT_EQ(chip->codec_register(0x16), c.after) << std::hex << c.before;
  }
  // 31 is the top step; 32 would need an attenuation of -1, so it is refused.
  const Result<void> too_loud = control.write_volume(AudioChannel::kAux, 32);
  ASSERT_FALSE(too_loud.ok());
  EXPECT_EQ(too_loud.error().kind, ErrorKind::kInvalidRequest);
}

TEST_F(CodecBoxTest, VolumeReadsFindTheStepOrFail) {
  // Attenuation 5 is step 31 - 5 = 26; the boost bit must not be counted in.
  chip->set_codec_register(0x0E, 0x0045);  // boost bit 6 set, field 5
  const ByteView mic = control.read_volume(AudioChannel::kMicrophone);
  ASSERT_TRUE(mic.ok());
  EXPECT_EQ(mic.value, std::optional<std::uint8_t>(26));
  // 0x0A would be step 21 and 0x0B step 20. No single step describes both, so the read fails
  // instead of choosing one.
  chip->set_codec_register(0x04, 0x0A0B);  // the channels differ
  const ByteView headphone = control.read_volume(AudioChannel::kHeadphone);
  EXPECT_FALSE(headphone.ok());
  EXPECT_FALSE(headphone.value.has_value());
}

TEST_F(CodecBoxTest, MuteReadIsBitFifteenAndSendsNoCustomCommand) {
  chip->set_codec_register(0x16, 0x8808);
  const ByteView mute = control.read_mute(AudioChannel::kAux);
  ASSERT_TRUE(mute.ok());
  EXPECT_EQ(mute.value, std::optional<std::uint8_t>(1));
  EXPECT_TRUE(chip->controller_writes().empty());
  for (const auto& r : wire()) {
    EXPECT_FALSE(r.sel == 29U || r.sel == 30U) << "custom command on the wire";
  }
}

TEST_F(CodecBoxTest, CodecThatNeverFinishesIsPolledElevenTimesTenMillisecondsApart) {
  // Unset means the codec never reports done, so only the poll limit ends the read: eleven sleeps
  // of 10 ms, 110 ms in all, then kTimedOut.
  chip->set_codec_done_after(std::nullopt);
  clock.clear();
  const ByteView mute = control.read_mute(AudioChannel::kHeadphone);
  ASSERT_FALSE(mute.ok());
  EXPECT_EQ(mute.status.error().kind, ErrorKind::kTimedOut);
  EXPECT_EQ(clock.sleeps(), std::vector<Clock::Duration>(11, milliseconds(10)));
}

TEST_F(CodecBoxTest, LateCodecIsWaitedFor) {
  // A delay within the poll limit must not be an error. Only bit 15, the mute bit, is checked
  // afterwards.
  chip->set_codec_done_after(3);
  ASSERT_TRUE(control.write_mute(AudioChannel::kMicrophone, true).ok());
  EXPECT_NE(chip->codec_register(0x0E) & 0x8000, 0);
}

// A status register that cannot be cleared means the value was never sent: the write fails.
TEST_F(CodecBoxTest, Ac97WriteWhoseFirstRegisterWriteFailsReportsFailureAndSendsNothingElse) {
  TimedCalls calls(library, clock);
  ASSERT_TRUE(calls.open_library().ok());
  Ac97Codec codec(calls, clock);
  sim.bus().faults().add({"", "", std::nullopt, sim::FaultAction::kFail});
  sim.wire().clear();
  // Measures what one failing register write leaves on the wire. codec.write under the same fault
  // must leave just as much, which shows that it stopped at its first register write and never
  // went on to send the value.
  ASSERT_FALSE(calls.write_register(0x0908, 4, 0).ok());
  const std::size_t one_register_write = wire().size();
  sim.wire().clear();
  EXPECT_FALSE(codec.write(0x04, 0x1234).ok());
  EXPECT_EQ(wire().size(), one_register_write);
  EXPECT_NE(chip->codec_register(0x04), 0x1234);
}

}  // namespace
}  // namespace qorvane::device
