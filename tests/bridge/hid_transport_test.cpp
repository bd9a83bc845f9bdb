/*
 * Drives the library's HID transport against a simulated bridge and compares the feature reports
 * it sends byte for byte. A test opens a box, makes a register or I2C request, then checks the
 * wire log together with the simulated chip's own state. The transport puts a wide-chip test on
 * the wire ahead of the request, so the report of interest usually sits at index 1 of the set
 * reports. Bus faults and front-end switches steer requests into the failure paths and into the
 * legacy I2C form.
 */
#include <gtest/gtest.h>

#include "bridge_test_support.h"

namespace qorvane::bridge {
namespace {

using namespace testing;
using sim::bridge_chip::BridgeChip;

// A HID bridge opened through the library; the wire log starts empty after the opening.
class HidBridgeTest : public BridgeTest {
 protected:
  // Clearing the log comes last because the tests index its records from 0, and whatever the
  // opening sent would shift them. The return type has to be void, since ASSERT_EQ returns from
  // the function it stands in.
  void open(std::uint8_t chip_id) {
    box = sim::bridge_chip::make_hid_bridge(chip_id);
    plug(box.device);
    ASSERT_EQ(opened(lib.open(DeviceClass::kHid)), 1);
    clear_wire();
  }
  // The bytes of every feature report set, report id first.
  std::vector<std::vector<std::uint8_t>> sets() {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& r : ops("hid.set_feature")) {
      out.push_back(r.data);
    }
    return out;
  }
  sim::bridge_chip::HidBridge box;
};

TEST_F(HidBridgeTest, RegisterReadAboveFFUsesSixteenBitFormAfterTheWideChipTest) {
  open(0x15);
  // Two neighbouring registers make one value, low byte first: 0x34 at 0x01A0 and 0x12 at 0x01A1
  // read as 0x1234. The comparison masks the value because a read can bring back more bytes than
  // were asked for.
  box.chip->set_register(0x01A0, 0x34);
  box.chip->set_register(0x01A1, 0x12);
  std::uint32_t value = 0;
  ASSERT_EQ(hresult(read_into(lib.read_register(0x01A0, 2), value)), kS_OK);
  EXPECT_EQ(value & 0xFFFFU, 0x1234U);
  const auto w = wire();
  ASSERT_EQ(w.size(), 4U);
  // The wide-chip test is itself a four-byte read at register 0. In the request that follows it,
  // A0 01 is the address 0x01A0 with its low byte first, and 02 is the length.
  EXPECT_EQ(w[0].data, hex("87 08 00 00 04"));
  EXPECT_EQ(w[1].op, "hid.get_feature");
  EXPECT_EQ(w[1].data.size(), 41U);
  EXPECT_EQ(w[2].data, hex("87 08 A0 01 02"));
  EXPECT_EQ(w[3].op, "hid.get_feature");
}

struct FormCase {
  std::uint8_t chip_id;
  std::uint16_t address;
  const char* read_command;
  const char* write_command;
};

class HidRegisterForms : public HidBridgeTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(HidRegisterForms, PicksTheAddressFormByChipAndAddress) {
  const auto& c = GetParam();
  open(c.chip_id);
  std::uint32_t value = 0;
  ASSERT_EQ(hresult(read_into(lib.read_register(c.address, 1), value)), kS_OK);
  ASSERT_EQ(sets().size(), 2U);
  EXPECT_EQ(sets()[1], hex(c.read_command));
  // The write repeats the wide-chip test, so after clearing there are three sets: the test, the
  // command and the data report.
  clear_wire();
  const std::uint32_t v = 0xA5;
  ASSERT_EQ(hresult(lib.write_register(c.address, 1, v)), kS_OK);
  ASSERT_EQ(sets().size(), 3U);
  EXPECT_EQ(sets()[1], hex(c.write_command));
  EXPECT_EQ(box.chip->register_value(c.address), 0xA5);
}

// Chip 0x15 changes form between 0x00FF and 0x0100, the two sides of the one-byte limit, while
// 0xC5 and 0xB2 take the 16-bit form even for addresses that fit in one byte. The write command
// carries no address or length; those travel in the data report after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, HidRegisterForms,
    ::testing::Values(FormCase{0x15, 0x00FF, "87 00 FF 01 00", "87 01 00 00 00"},
                      FormCase{0x15, 0x0100, "87 08 00 01 01", "87 09 00 00 00"},
                      FormCase{0xC5, 0x0005, "87 08 05 00 01", "87 09 00 00 00"},
                      FormCase{0xB2, 0x0040, "87 08 40 00 01", "87 09 00 00 00"}));

TEST_F(HidBridgeTest, ShortReadStillReturnsAllFourRegisterBytes) {
  open(0x15);
  // A length of 1 does not trim the result, so a caller that wants one byte has to mask the value
  // itself.
  box.chip->set_register32(0x10, 0x44332211);
  std::uint32_t value = 0;
  ASSERT_EQ(hresult(read_into(lib.read_register(0x10, 1), value)), kS_OK);
  EXPECT_EQ(value, 0x44332211U);
}

TEST_F(HidBridgeTest, RegisterWritesUseTheDataReportLayouts) {
  open(0x15);
  const std::uint32_t v = 0x3C;
  ASSERT_EQ(hresult(lib.write_register(0x05, 1, v)), kS_OK);
  EXPECT_EQ(sets()[1], hex("87 01 00 00 00"));
  // The narrow data report holds the address, the length and the data, filled up to 41 bytes with
  // the report id included.
  EXPECT_EQ(sets()[2], padded("93 05 01 3C", 41));
  clear_wire();
  const std::uint32_t wide = 0xBEEF;
  ASSERT_EQ(hresult(lib.write_register(0x0100, 2, wide)), kS_OK);
  // In the wide form the address takes two bytes, 00 01 for 0x0100, and the data also goes low
  // byte first: 0xBEEF is sent as EF BE and lands as 0xEF at 0x0100 and 0xBE at 0x0101.
  EXPECT_EQ(sets()[2], padded("93 00 01 02 EF BE", 41));
  EXPECT_EQ(box.chip->register_value(0x0100), 0xEF);
  EXPECT_EQ(box.chip->register_value(0x0101), 0xBE);
}

TEST_F(HidBridgeTest, FailedCommandOrFetchFailsTheRegisterRead) {
  open(0x15);
  TraceCapture traces;
  // The third get is the data fetch of the read itself (after the wide-chip test's).
  sim.bus().faults().add({"", "hid.get_feature", std::nullopt, sim::FaultAction::kFail, 1, 1});
  // The 7 is a marker: a failed read must leave the caller's variable as it was.
  std::uint32_t value = 7;
  EXPECT_EQ(error_kind(read_into(lib.read_register(0x0040, 1), value)), ErrorKind::kDeviceRefused);
  EXPECT_EQ(value, 7U);
  EXPECT_TRUE(traces.contains("hidreg_RegRead Add:0x0040 Len:0x01 -> Fail"));
  // Without this clearing, a leftover fault on the fetch could be what fails the second read, and
  // the command's own failure would go untested.
  sim.bus().faults().clear();
  sim.bus().faults().add({"", "hid.set_feature", 0x87, sim::FaultAction::kFail, 1, 1});
  EXPECT_EQ(error_kind(read_into(lib.read_register(0x0040, 1), value)), ErrorKind::kDeviceRefused);
}

TEST_F(HidBridgeTest, ExtendedI2cReadCarriesTheWholeTransferInOneReport) {
  open(0x15);
  box.chip->set_i2c_register(0x90, 0x10, 0x5A);
  TraceCapture traces;
  const std::uint8_t sub = 0x10;
  std::uint8_t data = 0;
  ASSERT_EQ(hresult(lib.read_i2c(0x90, std::span<const std::uint8_t>(&sub, 1),
                                 std::span<std::uint8_t>(&data, 1))),
            kS_OK);
  EXPECT_EQ(data, 0x5A);
  const auto s = sets();
  ASSERT_EQ(s.size(), 2U);  // wide-chip test, then the one extended report
  // After 97 0C 00 come the slave 90, a zero, the sub-address length 01, the sub-address 10 and
  // the number of bytes to read, 01.
  EXPECT_EQ(s[1], padded("97 0C 00 90 00 01 10 01", 41));
  // The trace leaves out the report id and shows eight bytes from 0x0C on, so its last 0x00 is
  // already padding.
  EXPECT_TRUE(traces.contains(
      "HID I2C Read Ex SetCMD: OK ,RAW Data(8 bytes) : 0x0C, 0x00, 0x90, 0x00, 0x01, 0x10, "
      "0x01, 0x00."));
}

class HidReadBackCount : public HidBridgeTest, public ::testing::WithParamInterface<int> {};

TEST_P(HidReadBackCount, AnswersOutsideOneToThirtyEightFallBackToTheLegacyForm) {
  open(0x15);
  box.chip->set_i2c_register(0x90, 0x11, 0x5B);
  // The byte count the box reports for an extended read is forced here; the data must arrive
  // correctly whichever form ends up delivering it.
  box.front_end->set_ex_readback_count(static_cast<std::uint8_t>(GetParam()));
  const std::uint8_t sub = 0x11;
  std::uint8_t data = 0;
  ASSERT_EQ(hresult(lib.read_i2c(0x90, std::span<const std::uint8_t>(&sub, 1),
                                 std::span<std::uint8_t>(&data, 1))),
            kS_OK);
  EXPECT_EQ(data, 0x5B);
  const auto s = sets();
  const bool legacy = GetParam() == 0 || GetParam() > 38;
  const bool sent_legacy_read = std::find(s.begin(), s.end(), hex("87 02 90 01 01")) != s.end();
  EXPECT_EQ(sent_legacy_read, legacy);
}

// Both edges of the accepted range are covered: 1 and 38 stay with the extended form, while 0, 39
// and 255 bring out the legacy read command.
INSTANTIATE_TEST_SUITE_P(Counts, HidReadBackCount, ::testing::Values(0, 1, 38, 39, 255));

TEST_F(HidBridgeTest, LegacyReadWithoutSubAddressSendsNoSubAddressWrite) {
  open(0x15);
  box.front_end->set_extended_i2c(false);
  std::uint8_t data[2] = {};
  ASSERT_EQ(hresult(lib.read_i2c(0x90, {}, std::span<std::uint8_t>(data, 2))), kS_OK);
  // 87 03 is the command that opens a legacy write. A read with a sub-address sends it first to
  // set the position, so with an empty sub-address it must not appear.
  for (const auto& s : sets()) {
    EXPECT_NE(s, hex("87 03 00 00 00"));
  }
  const auto s = sets();
  EXPECT_NE(std::find(s.begin(), s.end(), hex("87 02 90 02 01")), s.end());
}

TEST_F(HidBridgeTest, LegacyWriteLayoutAndStatusBit) {
  open(0x15);
  box.front_end->set_extended_i2c(false);
  const std::uint8_t sub = 0x11;
  const std::uint8_t v = 0x5B;
  ASSERT_EQ(hresult(lib.write_i2c(0x90, std::span<const std::uint8_t>(&sub, 1),
                                  std::span<const std::uint8_t>(&v, 1))),
            kS_OK);
  const auto s = sets();
  EXPECT_NE(std::find(s.begin(), s.end(), hex("87 03 00 00 00")), s.end());
  // The sub-address 11 and the data byte 5B travel back to back at the end of the data report.
  EXPECT_NE(std::find(s.begin(), s.end(), padded("93 90 02 01 11 5B", 41)), s.end());
  EXPECT_EQ(box.chip->i2c_register(0x90, 0x11), 0x5B);
  // Nothing answers at 0x50: the chip sets the status bit and the transfer fails, refused
  // by the status step (not by the extended report the legacy form replaced).
  const auto written = lib.write_i2c(0x50, std::span<const std::uint8_t>(&sub, 1),
                                     std::span<const std::uint8_t>(&v, 1));
  ASSERT_EQ(error_kind(written), ErrorKind::kDeviceRefused);
  EXPECT_EQ(written.error().context,
            "HID I2C write: the chip's I2C status reports a failed transfer");
  std::uint8_t data = 0;
  const auto read =
      lib.read_i2c(0x50, std::span<const std::uint8_t>(&sub, 1), std::span<std::uint8_t>(&data, 1));
  ASSERT_EQ(error_kind(read), ErrorKind::kDeviceRefused);
  // The read stops at its sub-address write, whose status already says no.
  EXPECT_EQ(read.error().context, "HID I2C write: the chip's I2C status reports a failed transfer");
}

TEST_F(HidBridgeTest, ExtendedWriteSucceedsEvenWhenTheDataReportFails) {
  open(0x15);
  sim.bus().faults().add({"", "hid.set_feature", 0x93, sim::FaultAction::kFail, 0, -1});
  const std::uint8_t sub = 0x11;
  const std::uint8_t v = 0x01;
  ASSERT_EQ(hresult(lib.write_i2c(0x90, std::span<const std::uint8_t>(&sub, 1),
                                  std::span<const std::uint8_t>(&v, 1))),
            kS_OK);
  EXPECT_EQ(box.chip->i2c_register(0x90, 0x11), 0x01);
  // The records are taken whole instead of through sets(), because the last check needs the
  // outcome of the report as well as its bytes.
  const auto s = ops("hid.set_feature");
  ASSERT_EQ(s.size(), 3U);
  // The same payload goes out twice, first as report 97 and then as report 93. The chip takes the
  // byte from the first, and a failure of the second does not reach the caller.
  EXPECT_EQ(s[1].data, padded("97 0D 00 90 00 01 11 01 01", 41));
  EXPECT_EQ(s[2].data, padded("93 0D 00 90 00 01 11 01 01", 41));
  EXPECT_FALSE(s[2].ok);
}

TEST_F(HidBridgeTest, RequestsBeyondTheReportSizesAreRefusedBeforeAnythingIsSent) {
  open(0x15);
  std::array<std::uint8_t, 64> buf{};
  // The wire must stay empty through these refusals, so the length check has to run even before
  // the wide-chip test.
  EXPECT_EQ(error_kind(lib.read_i2c(0x90, std::span<const std::uint8_t>(buf.data(), 1),
                                    std::span<std::uint8_t>(buf.data(), 40))),
            ErrorKind::kInvalidRequest);
  EXPECT_EQ(error_kind(lib.read_i2c(0x90, std::span<const std::uint8_t>(buf.data(), 35),
                                    std::span<std::uint8_t>(buf.data(), 1))),
            ErrorKind::kInvalidRequest);
  // An extended write spends 6 bytes up to the sub-address length, 1 on the sub-address and 1 on
  // the data length. With 34 data bytes that makes 42, one over the 41-byte report; with 33 it
  // fits exactly.
  EXPECT_EQ(error_kind(lib.write_i2c(0x90, std::span<const std::uint8_t>(buf.data(), 1),
                                     std::span<const std::uint8_t>(buf.data(), 34))),
            ErrorKind::kInvalidRequest);
  const std::array<std::uint8_t, 65> too_long{};
  EXPECT_EQ(error_kind(lib.write_i2c(0x90, {}, too_long)), ErrorKind::kInvalidRequest);
  EXPECT_TRUE(wire().empty());
  // The largest that fit go through.
  EXPECT_EQ(hresult(lib.read_i2c(0x90, std::span<const std::uint8_t>(buf.data(), 1),
                                 std::span<std::uint8_t>(buf.data(), 39))),
            kS_OK);
  EXPECT_EQ(hresult(lib.write_i2c(0x90, std::span<const std::uint8_t>(buf.data(), 1),
                                  std::span<const std::uint8_t>(buf.data(), 33))),
            kS_OK);
}

}  // namespace
}  // namespace qorvane::bridge
