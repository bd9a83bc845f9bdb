/*
 * Drives the HID report transport against a simulated box and checks the exact report bytes, the
 * order of each exchange and what a failed report leads to. The fixture's tests run with and
 * without report ids; setup enumerates the box, moves the matching record into the transport and
 * then starts the capture. A command exchange is an output report followed by an input report with
 * the acknowledgement or answer, while a raw write is one output report. The remaining tests check
 * a refused open and the buffer lengths the report builders need.
 */
#include "device/hid_report_transport.h"

#include <thread>

#include <gtest/gtest.h>

#include "sim/boxes/boxes.h"
#include "sim/fake_clock.h"
#include "sim/sim_platform.h"
#include "tests/device/hid_listing.h"

namespace qorvane::device {
namespace {

constexpr std::uint16_t kVid = 0x1B3F;
constexpr std::uint16_t kPid = 0x2E47;

using Bytes = std::vector<std::uint8_t>;

// `head` followed by zeros up to `length`.
Bytes report(Bytes head, std::size_t length) {
  // A head longer than the length would be cut, so the length has to cover all of its bytes.
  head.resize(length, 0);
  return head;
}

class HidReportTransportTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    sim::BoxOptions options;
    options.hid.report_ids = GetParam();
    auto kit = sim::make_box(6, kVid, kPid, options);
    box = std::dynamic_pointer_cast<sim::HidOnlyBox>(kit.box);
    sim.bus().plug(kit.devices.at(0));
    HidEnumerator enumerator(sim.bus());
    enumerator.set_wanted(kVid, kPid);
    std::vector<HidDeviceRecord> list;
    std::size_t count = 0;
    ASSERT_TRUE(find(enumerator, list, count));
    // The open record moves into the transport, which uses it from here on; the local list must
    // not be used for it again. A fatal failure here keeps the test body from running.
    ASSERT_TRUE(transport.open(std::move(list.at(enumerator.match_index()))));
    sim.wire().set_capture(true);
  }

  std::uint8_t command_id() const { return GetParam() ? 0x03 : 0x00; }
  std::uint8_t raw_id() const { return GetParam() ? 0x02 : 0x00; }
  // Without ids the status, raw and command fields (7 + 31 + 63 bytes) share one report.
  std::size_t command_length() const { return GetParam() ? 64 : 102; }
  std::size_t raw_length() const { return GetParam() ? 32 : 102; }

  // The transport is declared last and so destroyed first, while the bus behind its open interface
  // still exists.
  sim::FakeClock clock;
  sim::SimPlatform sim{clock};
  std::shared_ptr<sim::HidOnlyBox> box;
  HidReportTransport transport;
};

TEST_P(HidReportTransportTest, CommandWriteSendsTheCommandReportThenFetchesTheAcknowledgement) {
  const Bytes save{0xBC, 0x01};
  ASSERT_TRUE(transport.command_write(save).ok());
  const auto records = sim.wire().records();
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0].op, "hid.set_output");
  EXPECT_EQ(records[0].data,
            report({command_id(), 0x06, 0x06, 0x1A, 0x02, 0xBC, 0x01}, command_length()));
  EXPECT_EQ(records[1].op, "hid.get_input");
  // The acknowledgement is asked for under the same id as the command, although the write hands no
  // data back to its caller.
  EXPECT_EQ(records[1].report, command_id());
  EXPECT_EQ(box->saves(), 1);
}

TEST_P(HidReportTransportTest, CommandReadSendsTheReadReportAndReturnsTheAnswer) {
  auto state = box->state();
  state.aux_volume = 5;
  box->set_state(state);
  // The filler differs from the expected answer bytes, which makes an untouched position visible.
  std::array<std::uint8_t, 4> answer{0xEE, 0xEE, 0xEE, 0xEE};
  // An answer length of 1 fills two bytes: byte 0 with the report id and byte 1 with the volume,
  // 5.
  ASSERT_TRUE(transport.command_read(Bytes{0x12}, 1, answer).ok());
  const auto records = sim.wire().records();
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0].data,
            report({command_id(), 0x06, 0x07, 0x1A, 0x01, 0x12, 0x01}, command_length()));
  EXPECT_EQ(answer[0], command_id());
  EXPECT_EQ(answer[1], 5);
  EXPECT_EQ(answer[2], 0xEE) << "only bytes 0 to m are copied";
}

TEST_P(HidReportTransportTest, RawWriteSendsOneRawReport) {
  ASSERT_TRUE(transport.raw_write(0xF9000001).ok());
  const auto records = sim.wire().records();
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].op, "hid.set_output");
  // The value 0xF9000001 travels low byte first as 01 00 00 F9 in bytes 7 to 10, behind the fixed
  // start of the raw report.
  EXPECT_EQ(
      records[0].data,
      report({raw_id(), 0x0A, 0x00, 0x00, 0x00, 0xFF, 0x03, 0x01, 0x00, 0x00, 0xF9}, raw_length()));
  EXPECT_EQ(box->state().hdcp, 1);
  ASSERT_TRUE(transport.raw_write(0xF9000000).ok());
  EXPECT_EQ(box->state().hdcp, 0);
}

// Without ids both go out through one report buffer: the raw report must not carry what
// is left of the longer command before it.
TEST_P(HidReportTransportTest, RawReportAfterACommandCarriesNothingOfTheCommand) {
  ASSERT_TRUE(transport.command_write(Bytes{0x10, 0x07}).ok());
  ASSERT_TRUE(transport.raw_write(0xF9000000).ok());
  const auto records = sim.wire().records();
  ASSERT_EQ(records.size(), 3U);
  // The comparison covers the whole report, padding included, so a stray byte at any position
  // fails it.
  EXPECT_EQ(
      records[2].data,
      report({raw_id(), 0x0A, 0x00, 0x00, 0x00, 0xFF, 0x03, 0x00, 0x00, 0x00, 0xF9}, raw_length()));
  EXPECT_EQ(box->state().headphone_volume, 7);
  EXPECT_EQ(box->state().hdcp, 0);
}

TEST_P(HidReportTransportTest, FailedOutputReportEndsTheExchangeWithTheAnswerUntouched) {
  // No repeat count is given, and the fault has to hold for all three calls below.
  sim.bus().faults().add({"", "hid.set_output", std::nullopt, sim::FaultAction::kFail});
  std::array<std::uint8_t, 2> answer{0x55, 0x66};
  EXPECT_FALSE(transport.command_read(Bytes{0x12}, 1, answer).ok());
  EXPECT_FALSE(transport.command_write(Bytes{0x10, 3}).ok());
  EXPECT_FALSE(transport.raw_write(0xF9000000).ok());
  EXPECT_EQ(answer, (std::array<std::uint8_t, 2>{0x55, 0x66}));
  for (const auto& r : sim.wire().records()) {
    EXPECT_NE(r.op, "hid.get_input") << "no input report after a failed output report";
  }
}

TEST_P(HidReportTransportTest, FailedInputReportFailsReadAndWrite) {
  sim.bus().faults().add({"", "hid.get_input", std::nullopt, sim::FaultAction::kFail});
  std::array<std::uint8_t, 2> answer{0x55, 0x66};
  EXPECT_FALSE(transport.command_read(Bytes{0x12}, 1, answer).ok());
  EXPECT_EQ(answer, (std::array<std::uint8_t, 2>{0x55, 0x66}));
  // The output report did go out, but a write without its acknowledgement still counts as failed.
  EXPECT_FALSE(transport.command_write(Bytes{0x10, 3}).ok());
}

TEST_P(HidReportTransportTest, RefusesAnswerBuffersShorterThanTheAnswer) {
  // Answer length 1 needs two bytes, because byte 0 holds the id. The refusal has to come before
  // any traffic, which the empty record list confirms.
  std::array<std::uint8_t, 1> answer{};
  EXPECT_FALSE(transport.command_read(Bytes{0x12}, 1, answer).ok());
  EXPECT_TRUE(sim.wire().records().empty());
}

// Two threads exchanging at once: each must get the answer to its own question.
TEST_P(HidReportTransportTest, ConcurrentExchangesDoNotMixTheirAnswers) {
  auto state = box->state();
  // The two states differ on purpose: command 0x16 expects 1 and command 0x17 expects 0, so a
  // swapped answer is counted as wrong.
  state.headset = 1;
  state.aux = 0;
  box->set_state(state);
  auto reader = [&](std::uint8_t command, std::uint8_t expected, int& wrong) {
    for (int i = 0; i < 200; ++i) {
      std::array<std::uint8_t, 2> answer{};
      if (!transport.command_read(Bytes{command}, 1, answer).ok() || answer[1] != expected) {
        ++wrong;
      }
    }
  };
  int wrong_a = 0;
  int wrong_b = 0;
  // A thread copies its arguments, so std::ref is needed to reach the counter. Each thread has its
  // own, read only after the join, so no lock is needed.
  std::thread a(reader, 0x16, 1, std::ref(wrong_a));
  std::thread b(reader, 0x17, 0, std::ref(wrong_b));
  a.join();
  b.join();
  EXPECT_EQ(wrong_a, 0);
  EXPECT_EQ(wrong_b, 0);
}

INSTANTIATE_TEST_SUITE_P(ReportIds, HidReportTransportTest, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "WithIds" : "WithoutIds"; });

TEST(HidReportTransportOpen, RefusesAnInterfaceWithFewerThanThreeOutputValueCaps) {
  HidDeviceRecord record;
  sim::FakeClock clock;
  sim::SimPlatform sim{clock};
  auto kit = sim::make_box(6, kVid, kPid);
  sim.bus().plug(kit.devices.at(0));
  // A genuinely open handle leaves the two value capabilities as the reason for the refusal, not a
  // missing interface.
  record.handle = sim.bus().open(sim.bus().enumerate()->at(0), HidAccess::kQuery).value();
  record.output.value_caps.resize(2);
  HidReportTransport transport;
  EXPECT_FALSE(transport.open(std::move(record)));
  // After a refused open the transport has nothing to send through, so commands fail too.
  EXPECT_FALSE(transport.command_write(Bytes{0xBC, 1}).ok());
}

TEST(HidReportBuilders, RefuseStagingBuffersTooShortForTheReport) {
  // Seven bytes just fit a one-byte command: the id, four header bytes, 0x12 and the answer
  // length. A second command byte would need eight.
  std::array<std::uint8_t, 7> command{};
  EXPECT_TRUE(hid_report::build_command(command, Bytes{0x12}, 1));
  EXPECT_FALSE(hid_report::build_command(command, Bytes{0x10, 3}, 1));
  // A raw report takes 11 bytes, from the id to the last byte of the value, so ten is one short.
  std::array<std::uint8_t, 10> raw{};
  EXPECT_FALSE(hid_report::build_raw(raw, 1));
}

}  // namespace
}  // namespace qorvane::device
