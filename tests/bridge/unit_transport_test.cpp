/*
 * Runs the library's register, I2C and custom-command calls against simulated Vireo, Osprey and
 * Kite bridges, and checks the returned result together with the unit transfers behind it. A test
 * opens a bridge through the fixture, seeds registers or memory in the simulated chip, may disable
 * selectors or queue faults, and then makes the call. What went over the wire comes back from xu()
 * as selector and payload pairs, and the waits come from the fake clock. Both logs add up across
 * calls, so a test that makes a second call clears them first wherever it counts from the start.
 */
#include <gtest/gtest.h>

#include "bridge_test_support.h"

namespace qorvane::bridge {
namespace {

using namespace testing;

// A video-class bridge opened through the library; the wire log starts empty afterwards.
class UnitTest : public BridgeTest {
 protected:
  // The wire and clock logs are emptied after the opening because the opening itself talks to the
  // unit; index 0 of xu() is then the first transfer of the call under test. The return type has
  // to be void for ASSERT_EQ to compile here.
  void open(sim::bridge_chip::VideoBridge bridge) {
    box = std::move(bridge);
    plug(box.device);
    ASSERT_EQ(opened(lib.open(DeviceClass::kVideo)), 1);
    clear_wire();
    clock.clear();
  }
  // "set 26" / "get 10" and the bytes, for every unit transfer.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> xu() {
    // Transfers keep their wire order, and refused ones are listed too, so a fallback shows as
    // extra entries ahead of the form that worked.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
    for (const auto& r : wire()) {
      if (r.op == "xu.set" || r.op == "xu.get") {
        // substr(3) drops the "xu." prefix: "xu.get" with selector 26 on node 2 becomes "get
        // 26@2". A record without a node gets no "@" part, and a missing selector shows as 0.
        out.emplace_back(r.op.substr(3) + " " + std::to_string(r.sel.value_or(0)) +
                             (r.node ? "@" + std::to_string(*r.node) : ""),
                         r.data);
      }
    }
    return out;
  }
  // Kept for the whole test: its parts let a test seed the chip, switch selectors off and look at
  // the state left behind after the library has opened the device.
  sim::bridge_chip::VideoBridge box;
};

// --- Vireo -------------------------------------------------------------------------------

TEST_F(UnitTest, VireoRegisterReadUsesTheExtendedControlWhenPresent) {
  open(sim::bridge_chip::make_vireo_bridge(0x15));
  // The lower address holds the low byte, so CD at 0x01A0 and AB at 0x01A1 must come back as
  // 0xABCD.
  box.chip->set_register(0x01A0, 0xCD);
  box.chip->set_register(0x01A1, 0xAB);
  std::uint32_t value = 0;
  ASSERT_EQ(hresult(read_into(lib.read_register(0x01A0, 2), value)), kS_OK);
  EXPECT_EQ(value, 0xABCDU);
  const auto t = xu();
  ASSERT_EQ(t.size(), 2U);
  EXPECT_EQ(t[0].first, "set 26@2");
  // Address low byte, address high byte, count, then zeros up to the control's 32 bytes. The
  // answer is fetched from the same selector.
  EXPECT_EQ(t[0].second, padded("A0 01 02", 32));
  EXPECT_EQ(t[1].first, "get 26@2");
}

TEST_F(UnitTest, VireoRegisterReadFallsBackThroughTheOlderControls) {
  open(sim::bridge_chip::make_vireo_bridge(0x15));
  box.chip->set_register(0x01A0, 0xCD);
  box.chip->set_register(0x01A1, 0xAB);
  // A decoy at the address that remains when the high byte of 0x01A0 is lost. Reading 0x11 further
  // down shows that the last form really addressed 0x00A0.
  box.chip->set_register(0x00A0, 0x11);
  box.vireo->disable(26);
  std::uint32_t value = 0;
  ASSERT_EQ(hresult(read_into(lib.read_register(0x01A0, 2), value)), kS_OK);
  EXPECT_EQ(value, 0xABCDU);
  auto t = xu();
  ASSERT_EQ(t.size(), 5U);
  // Selector 1 sets the data length for the controls that follow: 3 for the request A0 01 02, and
  // back to 1 once the two answer bytes are in. Leaving it at 3 would misframe the next user of
  // those controls.
  EXPECT_EQ(t[1], (std::pair<std::string, std::vector<std::uint8_t>>{"set 1@2", hex("03")}));
  EXPECT_EQ(t[2], (std::pair<std::string, std::vector<std::uint8_t>>{"set 10@2", hex("A0 01 02")}));
  EXPECT_EQ(t[3].first, "get 10@2");
  EXPECT_EQ(t[3].second.size(), 2U);
  EXPECT_EQ(t[4], (std::pair<std::string, std::vector<std::uint8_t>>{"set 1@2", hex("01")}));

  // Without selector 10 either, selector 2 carries only the low address byte.
  box.vireo->disable(10);
  clear_wire();
  value = 0;
  ASSERT_EQ(hresult(read_into(lib.read_register(0x01A0, 1), value)), kS_OK);
  EXPECT_EQ(value, 0x11U);
  t = xu();
  // Counted from the end, because the attempts on the disabled selectors come first. The last four
  // are length 2, the request A0 01 (low address byte and count), the read, and the length reset.
  EXPECT_EQ(t[t.size() - 4],
            (std::pair<std::string, std::vector<std::uint8_t>>{"set 1@2", hex("02")}));
  EXPECT_EQ(t[t.size() - 3],
            (std::pair<std::string, std::vector<std::uint8_t>>{"set 2@2", hex("A0 01")}));
  EXPECT_EQ(box.vireo->data_len(), 1);

  // Every form refused: the unit answers its missing selectors with "not found".
  box.vireo->disable(2);
  EXPECT_EQ(error_kind(read_into(lib.read_register(0x01A0, 1), value)), ErrorKind::kNotSupported);
  // The length must return to 1 on the failure path as well.
  EXPECT_EQ(box.vireo->data_len(), 1);
}

// One step of the write fallback. `off` lists the selectors to disable so that this form is
// reached, `selector` is written as xu() spells it, and `bytes` is the complete payload, padding
// included.
struct WriteFormCase {
  std::vector<std::uint32_t> off;
  const char* selector;
  const char* bytes;
};

class VireoWriteForms : public UnitTest, public ::testing::WithParamInterface<WriteFormCase> {};

// 0xBEEF written to 0x0034 must put EF at 0x34 and BE at 0x35 whichever form carries it, so
// callers can't tell the forms apart by their effect.
TEST_P(VireoWriteForms, EachFormLandsInTheRegisterFile) {
  open(sim::bridge_chip::make_vireo_bridge(0x15));
  for (const auto s : GetParam().off) {
    box.vireo->disable(s);
  }
  const std::uint32_t v = 0xBEEF;
  ASSERT_EQ(hresult(lib.write_register(0x0034, 2, v)), kS_OK);
  EXPECT_EQ(box.chip->register_value(0x34), 0xEF);
  EXPECT_EQ(box.chip->register_value(0x35), 0xBE);
  // Without this flag the loop would pass when the expected selector was never used, since the
  // byte check runs on a match alone.
  bool seen = false;
  for (const auto& [what, bytes] : xu()) {
    if (what == GetParam().selector) {
      seen = true;
      EXPECT_EQ(bytes, hex(GetParam().bytes));
    }
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(box.vireo->data_len(), 1);
}

// The disabled sets build on each other. Selector 27 takes address, count and data padded to 32
// bytes, selector 11 the same without padding, and selector 3 drops the high address byte: 34 02
// EF BE.
INSTANTIATE_TEST_SUITE_P(
    Forms, VireoWriteForms,
    ::testing::Values(
        WriteFormCase{{},
                      "set 27@2",
                      "34 00 02 EF BE 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                      "00 00 00 00 00 00 00"},
        WriteFormCase{{27}, "set 11@2", "34 00 02 EF BE"},
        WriteFormCase{{27, 11}, "set 3@2", "34 02 EF BE"}));

TEST_F(UnitTest, VireoExtendedI2cReplyCountIsHonouredAndBounded) {
  open(sim::bridge_chip::make_vireo_bridge(0x15));
  box.chip->set_i2c_register(0x90, 0x12, 0x77);
  const std::uint8_t sub = 0x12;
  // Filled with 9 so that the 0 expected after the empty reply can't be mistaken for an untouched
  // buffer.
  std::uint8_t data[4] = {9, 9, 9, 9};
  // A reply that names no bytes copies none and still succeeds.
  box.vireo->set_i2c_ex_reply_count(0);
  ASSERT_EQ(hresult(lib.read_i2c(0x90, std::span<const std::uint8_t>(&sub, 1),
                                 std::span<std::uint8_t>(data, 1))),
            kS_OK);
  EXPECT_EQ(data[0], 0);
  // A count beyond the 31 bytes of the reply is cut to them.
  box.vireo->set_i2c_ex_reply_count(200);
  ASSERT_EQ(hresult(lib.read_i2c(0x90, std::span<const std::uint8_t>(&sub, 1),
                                 std::span<std::uint8_t>(data, 2))),
            kS_OK);
  EXPECT_EQ(data[0], 0x77);
  box.vireo->set_i2c_ex_reply_count(std::nullopt);
  clear_wire();
  ASSERT_EQ(hresult(lib.read_i2c(0x90, std::span<const std::uint8_t>(&sub, 1),
                                 std::span<std::uint8_t>(data, 1))),
            kS_OK);
  EXPECT_EQ(data[0], 0x77);
  const auto t = xu();
  // Wide-chip test (4 transfers: data length, set, get, data length), then the read.
  ASSERT_GE(t.size(), 2U);
  // Indexed from the end, so transfers made ahead of the read don't shift the check. The request
  // carries slave 0x90 and sub-address 0x12.
  EXPECT_EQ(t[t.size() - 2].first, "set 20@2");
  EXPECT_EQ(t[t.size() - 2].second, padded("00 90 00 01 12 01", 32));
}

TEST_F(UnitTest, VireoLegacyI2cWritesTheSubAddressFirstAndChecksTheStatus) {
  open(sim::bridge_chip::make_vireo_bridge(0x15));
  // With 20 and 21 gone, the I2C calls have to go through selectors 4 and 5.
  box.vireo->disable(20);
  box.vireo->disable(21);
  box.chip->set_i2c_register(0x90, 0x65, 0x08);
  const std::uint8_t sub = 0x65;
  std::uint8_t data = 0;
  ASSERT_EQ(hresult(lib.read_i2c(0x90, std::span<const std::uint8_t>(&sub, 1),
                                 std::span<std::uint8_t>(&data, 1))),
            kS_OK);
  EXPECT_EQ(data, 0x08);
  const auto t = xu();
  // Looks for a transfer with exactly these bytes anywhere in the log; its position is not
  // compared.
  const auto at = [&](const std::string& what, const std::string& bytes) {
    return std::find(t.begin(), t.end(),
                     std::pair<std::string, std::vector<std::uint8_t>>{what, hex(bytes)}) !=
           t.end();
  };
  EXPECT_TRUE(at("set 5@2", "90 01 00 65"));
  EXPECT_TRUE(at("set 4@2", "90 01 01"));
  EXPECT_EQ(box.vireo->data_len(), 1);

  const std::uint8_t v = 0x3;
  ASSERT_EQ(hresult(lib.write_i2c(0x90, std::span<const std::uint8_t>(&sub, 1),
                                  std::span<const std::uint8_t>(&v, 1))),
            kS_OK);
  EXPECT_EQ(box.chip->i2c_register(0x90, 0x65), 0x03);
  // Status bit set: the legacy form went through, so its status decides.
  const auto refused = lib.write_i2c(0x52, std::span<const std::uint8_t>(&sub, 1),
                                     std::span<const std::uint8_t>(&v, 1));
  ASSERT_EQ(error_kind(refused), ErrorKind::kDeviceRefused);
  // The context is compared as well as the kind, because a refused transfer also gives
  // kDeviceRefused. The text shows that the status check made the decision.
  EXPECT_EQ(refused.error().context,
            "Vireo I2C write: the chip's I2C status reports a failed transfer");
}

TEST_F(UnitTest, VireoRefusesTransfersBeyondTheThirtyTwoByteControls) {
  open(sim::bridge_chip::make_vireo_bridge(0x15));
  std::array<std::uint8_t, 64> buf{};
  // The reply has room for 31 data bytes, so a read of 32 is one too many.
  EXPECT_EQ(error_kind(lib.read_i2c(0x90, std::span<const std::uint8_t>(buf.data(), 1),
                                    std::span<std::uint8_t>(buf.data(), 32))),
            ErrorKind::kInvalidRequest);
  // With one sub-address byte, 26 data bytes are the most a write can carry: the control's 32
  // bytes less 1 and 26 leave 5 for the rest of the request. The call at the end of the test
  // proves that 26 still passes.
  EXPECT_EQ(error_kind(lib.write_i2c(0x90, std::span<const std::uint8_t>(buf.data(), 1),
                                     std::span<const std::uint8_t>(buf.data(), 27))),
            ErrorKind::kInvalidRequest);
  std::uint32_t v = 0;
  EXPECT_EQ(error_kind(read_into(lib.read_register(0x10, 5), v)), ErrorKind::kInvalidRequest);
  EXPECT_EQ(error_kind(read_into(lib.read_register(0x10, 0), v)), ErrorKind::kInvalidRequest);
  // The limits are checked before anything is sent. This has to stand ahead of the valid write
  // below, which fills the log.
  EXPECT_TRUE(wire().empty());
  EXPECT_EQ(hresult(lib.write_i2c(0x90, std::span<const std::uint8_t>(buf.data(), 1),
                                  std::span<const std::uint8_t>(buf.data(), 26))),
            kS_OK);
}

// --- custom commands on all three units (the same request) --------------------------------

TEST_F(UnitTest, OspreyCustomReadMatchesTheWorkedExample) {
  open(sim::bridge_chip::make_osprey_bridge());
  // The simulated answer depends on command and address together: 0x0A and 0x1A at the same 0x01A0
  // give FF and 03.
  box.chip->set_controller_answer(0x0A, 0x01A0, 0xFF);
  box.chip->set_controller_answer(0x1A, 0x01A0, 0x03);
  TraceCapture traces;
  CustomRequest r;
  r.command = 0x0A;
  r.data[0] = 0xA0;
  // For Osprey this byte counts twice, as the high half of address 0x01A0 and as the number of
  // bytes to read.
  r.data[1] = 0x01;
  ASSERT_EQ(hresult(custom_read(lib, 0, r)), kS_OK);
  EXPECT_EQ(r.data[0], 0xFF);
  const auto t = xu();
  ASSERT_EQ(t.size(), 2U);
  EXPECT_EQ(t[0].first, "set 1@4");
  // The 30-byte command goes to selector 1 and the answer is read from selector 2, which moves 256
  // bytes even when one is wanted.
  EXPECT_EQ(t[0].second, padded("D4 00 00 D0 00 08 00 0A 01 00 A0 00 00 00 01", 30));
  EXPECT_EQ(t[1].first, "get 2@4");
  EXPECT_EQ(t[1].second.size(), 256U);
  // Traces are matched as literal text, so the number format matters: 0x0A prints as 0xA.
  EXPECT_TRUE(traces.contains("[vidxu_Custom_CMD_Read] OspreyDataBuf[0]:0xA"));
  EXPECT_TRUE(traces.contains("[vidxu_Custom_CMD_Read] OspreyDataBuf[36]:0x0"));
  EXPECT_TRUE(traces.contains("vidxu_Osprey_RegRead OK -> 0xFF "));

  // A new request is needed because the read put its answer over the address bytes in r.data.
  r = CustomRequest{};
  r.command = 0x1A;
  r.data[0] = 0xA0;
  r.data[1] = 0x01;
  ASSERT_EQ(hresult(custom_read(lib, 0, r)), kS_OK);
  EXPECT_EQ(r.data[0], 0x03);
}

TEST_F(UnitTest, OspreyReadWithCountZeroReturnsZeros) {
  open(sim::bridge_chip::make_osprey_bridge());
  box.chip->set_controller_register(0x00A0, 0x42);
  CustomRequest r;
  r.command = 0x0A;
  // The fill makes leftovers visible: all 32 bytes must turn to zero, and the 0x42 held at 0x00A0
  // must not show up either.
  r.data.fill(0x55);
  r.data[0] = 0xA0;
  r.data[1] = 0x00;
  ASSERT_EQ(hresult(custom_read(lib, 0, r)), kS_OK);
  EXPECT_EQ(r.data, (std::array<std::uint8_t, 32>{}));
}

TEST_F(UnitTest, OspreyWriteSendsDataThenCommandAndRefusesOversizedCounts) {
  open(sim::bridge_chip::make_osprey_bridge());
  CustomRequest r;
  r.command = 0x0A;
  r.data[0] = 0x0E;
  r.data[1] = 0x01;
  r.data[2] = 0x01;
  ASSERT_EQ(hresult(lib.write_custom(0, r)), kS_OK);
  EXPECT_EQ(box.chip->controller_register(0x010E), 0x01);
  const auto t = xu();
  ASSERT_EQ(t.size(), 2U);
  // The data goes first because the command that follows consumes it. The command differs from a
  // read's in its fourth byte, D1 in place of D0.
  EXPECT_EQ(t[0].first, "set 2@4");
  EXPECT_EQ(t[0].second, padded("01", 256));
  EXPECT_EQ(t[1].second, padded("D4 00 00 D1 00 08 00 0A 01 00 0E 00 00 00 01", 30));
  clear_wire();
  // Data starts at data[2], so 31 bytes would need 33 of the request's 32. The count is refused
  // with nothing sent.
  r.data[1] = 31;
  EXPECT_EQ(error_kind(lib.write_custom(0, r)), ErrorKind::kInvalidRequest);
  EXPECT_TRUE(wire().empty());
}

TEST_F(UnitTest, OspreyRegisterAndI2cAccessIsRefused) {
  open(sim::bridge_chip::make_osprey_bridge());
  std::uint32_t v = 0;
  std::uint8_t b = 0;
  // The two error kinds differ on purpose for callers: register access reports kNotSupported, I2C
  // reports kInvalidRequest, and neither reaches the wire.
  EXPECT_EQ(error_kind(read_into(lib.read_register(0x10, 1), v)), ErrorKind::kNotSupported);
  EXPECT_EQ(error_kind(lib.write_register(0x10, 1, v)), ErrorKind::kNotSupported);
  EXPECT_EQ(error_kind(lib.read_i2c(0x90, std::span<const std::uint8_t>(&b, 1),
                                    std::span<std::uint8_t>(&b, 1))),
            ErrorKind::kInvalidRequest);
  EXPECT_EQ(error_kind(lib.write_i2c(0x90, std::span<const std::uint8_t>(&b, 1),
                                     std::span<const std::uint8_t>(&b, 1))),
            ErrorKind::kInvalidRequest);
  EXPECT_TRUE(wire().empty());
}

TEST_F(UnitTest, VireoCustomCommandsMoveTheThirtyTwoBytesUnchanged) {
  open(sim::bridge_chip::make_vireo_bridge(0x15));
  box.chip->set_controller_register(0x01A0, 0x81);
  CustomRequest r;
  r.command = 0x0A;
  r.data[0] = 0xA0;
  r.data[1] = 0x01;
  ASSERT_EQ(hresult(custom_read(lib, 0, r)), kS_OK);
  EXPECT_EQ(r.data[0], 0x81);
  auto t = xu();
  ASSERT_EQ(t.size(), 2U);
  EXPECT_EQ(t[0].first, "set 29@2");
  // The payload is r.data as it stands; the command 0x0A doesn't appear in it. Reads use selector
  // 29 and writes selector 30, and a write takes a single transfer.
  EXPECT_EQ(t[0].second, padded("A0 01", 32));
  EXPECT_EQ(t[1].first, "get 29@2");
  EXPECT_EQ(t[1].second.size(), 32U);
  clear_wire();
  r = CustomRequest{};
  r.command = 0x0A;
  r.data[0] = 0x0E;
  r.data[1] = 0x01;
  r.data[2] = 0x01;
  ASSERT_EQ(hresult(lib.write_custom(0, r)), kS_OK);
  EXPECT_EQ(box.chip->controller_register(0x010E), 0x01);
  t = xu();
  ASSERT_EQ(t.size(), 1U);
  EXPECT_EQ(t[0].first, "set 30@2");
  EXPECT_EQ(t[0].second, padded("0E 01 01", 32));
}

// --- 2595 -------------------------------------------------------------------------------

TEST_F(UnitTest, KiteRegisterReadAlwaysGivesSixteenBits) {
  open(sim::bridge_chip::make_kite_bridge(0x15));
  box.chip->set_register(0x20, 0x34);
  box.chip->set_register(0x21, 0x12);
  std::uint32_t v = 0;
  // One byte is asked for, yet both come back: 34 at 0x20 and 12 at 0x21 give 0x1234. Callers that
  // want 8 bits must mask.
  ASSERT_EQ(hresult(read_into(lib.read_register(0x20, 1), v)), kS_OK);
  EXPECT_EQ(v, 0x1234U);
  const auto t = xu();
  ASSERT_EQ(t.size(), 2U);
  EXPECT_EQ(t[0].second, padded("01 20 00", 32));
  const std::uint32_t w = 0xBEEF;
  ASSERT_EQ(hresult(lib.write_register(0x0140, 2, w)), kS_OK);
  EXPECT_EQ(box.chip->register32(0x0140) & 0xFFFFU, 0xBEEFU);
}

TEST_F(UnitTest, KiteI2cWithTwoByteSubAddressSendsItHighByteFirst) {
  open(sim::bridge_chip::make_kite_bridge(0x15));
  const std::uint8_t sub[2] = {0x12, 0x34};
  std::uint8_t data = 0;
  // The result is dropped because this call serves only to capture the request it sends.
  hresult(
      lib.read_i2c(0x90, std::span<const std::uint8_t>(sub, 2), std::span<std::uint8_t>(&data, 1)));
  const auto t = xu();
  ASSERT_FALSE(t.empty());
  // The sub-address {12 34} sits in the request as 34 12, followed by slave 0x90. A one-byte
  // sub-address uses the first of these two places and leaves the second at 0, as the write below
  // shows with 11 00.
  EXPECT_EQ(t[0].second, padded("E0 00 00 34 12 90 10", 32));

  box.chip->set_i2c_register(0x90, 0x11, 0x5A);
  const std::uint8_t one = 0x11;
  ASSERT_EQ(hresult(lib.read_i2c(0x90, std::span<const std::uint8_t>(&one, 1),
                                 std::span<std::uint8_t>(&data, 1))),
            kS_OK);
  EXPECT_EQ(data, 0x5A);
  const std::uint8_t v = 0x5B;
  clear_wire();
  ASSERT_EQ(hresult(lib.write_i2c(0x90, std::span<const std::uint8_t>(&one, 1),
                                  std::span<const std::uint8_t>(&v, 1))),
            kS_OK);
  EXPECT_EQ(box.chip->i2c_register(0x90, 0x11), 0x5B);
  EXPECT_EQ(xu().at(0).second, padded("05 5B 00 11 00 90 00", 32));
}

TEST_F(UnitTest, KiteCustomReadRetriesEachTransferOnceAfterFiftyMilliseconds) {
  open(sim::bridge_chip::make_kite_bridge(0x15));
  // Register 0x0000, not 0x01A0, because the request that goes out for this command is all zeros.
  box.chip->set_controller_register(0x0000, 0x81);
  // The last two numbers are the matching transfers let through first and the failures that
  // follow. Here the first SET fails once, giving a 50 ms wait before the retry and then the usual
  // 5 ms between SET and GET.
  sim.bus().faults().add({"", "xu.set", 2, sim::FaultAction::kFail, 0, 1});
  CustomRequest r;
  r.command = 0x0A;
  r.data[0] = 0xA0;
  r.data[1] = 0x01;
  ASSERT_EQ(hresult(custom_read(lib, 0, r)), kS_OK);
  EXPECT_EQ(r.data[0], 0x81);
  EXPECT_EQ(clock.sleeps(),
            (std::vector<Clock::Duration>{Clock::Duration{50}, Clock::Duration{5}}));
  // Command 0x0A is none of the unit's forms: 32 zero bytes go out.
  EXPECT_EQ(xu().at(0).second, std::vector<std::uint8_t>(32, 0));

  TraceCapture traces;
  // Two failures use up the GET and its one retry, so the error reaches the caller. The waits now
  // come in the other order: 5 ms after the good SET, then 50 ms before the retry.
  sim.bus().faults().add({"", "xu.get", 2, sim::FaultAction::kFail, 0, 2});
  clock.clear();
  EXPECT_EQ(error_kind(custom_read(lib, 0, r)), ErrorKind::kDeviceRefused);
  EXPECT_TRUE(traces.contains("BR27595 Read get Retry Fail"));
  EXPECT_EQ(clock.sleeps(),
            (std::vector<Clock::Duration>{Clock::Duration{5}, Clock::Duration{50}}));
}

TEST_F(UnitTest, KiteCustomWriteForms) {
  open(sim::bridge_chip::make_kite_bridge(0x15));
  TraceCapture traces;
  CustomRequest r;
  r.command = 0xF0;
  r.data[0] = 0x12;
  r.data[1] = 0x34;
  ASSERT_EQ(hresult(lib.write_custom(0, r)), kS_OK);
  auto t = xu();
  ASSERT_EQ(t.size(), 1U);
  EXPECT_EQ(t[0].second, padded("12 34", 32));
  clear_wire();
  // Command 0x00: select {00, d1, d0}, then write {02, d3, d2}.
  r.command = 0x00;
  r.data = {};
  r.data[0] = 0x0E;
  r.data[1] = 0x01;
  r.data[2] = 0x07;
  ASSERT_EQ(hresult(lib.write_custom(0, r)), kS_OK);
  t = xu();
  ASSERT_EQ(t.size(), 2U);
  // With d0 = 0E, d1 = 01, d2 = 07 and d3 = 00, the select is 00 01 0E and the write 02 00 07,
  // which stores 07 at 0x010E.
  EXPECT_EQ(t[0].second, padded("00 01 0E", 32));
  EXPECT_EQ(t[1].second, padded("02 00 07", 32));
  EXPECT_EQ(box.chip->controller_register(0x010E), 0x07);
  EXPECT_TRUE(traces.contains(
      "BR27595 ExWrite OK Cmd:0x00 Addr:0x0e 0x01 Data[0-3]:0x02, 0x00, 0x07, 0x00"));
  // A single fault is enough to fail this write: it isn't retried, unlike the custom read, where
  // one failed SET is made good.
  sim.bus().faults().add({"", "xu.set", 2, sim::FaultAction::kFail, 0, 1});
  EXPECT_EQ(error_kind(lib.write_custom(0, r)), ErrorKind::kDeviceRefused);
  EXPECT_TRUE(traces.contains("BR27595 ExWrite Fail Cmd:0x00 Addr:0x0e 0x01 "));
}

class KiteMemoryModes : public UnitTest, public ::testing::WithParamInterface<int> {};

TEST_P(KiteMemoryModes, MemoryReadCostsFourTransfersPerByte) {
  open(sim::bridge_chip::make_kite_bridge(0x15));
  box.chip->set_memory_mode(GetParam());
  for (std::uint16_t i = 0; i < 3; ++i) {
    box.chip->set_memory(static_cast<std::uint16_t>(0x1234 + i),
                         static_cast<std::uint8_t>(0xA0 + i));
  }
  CustomRequest r;
  r.command = 0xEE;
  // Memory addresses come high byte first, so 12 34 means 0x1234, whereas the Vireo and Osprey
  // custom commands take the low byte first. data[2] is the count.
  r.data[0] = 0x12;
  r.data[1] = 0x34;
  r.data[2] = 3;
  ASSERT_EQ(hresult(custom_read(lib, 0, r)), kS_OK);
  EXPECT_EQ(r.data[0], 0xA0);
  EXPECT_EQ(r.data[2], 0xA2);
  // The answer replaces the request from data[0] on, and what lies past the count is zeroed: the 3
  // that was the count's neighbour range ends at A2.
  EXPECT_EQ(r.data[3], 0x00);
  const auto t = xu();
  ASSERT_EQ(t.size(), 12U);
  EXPECT_EQ(t[0].first, "set 2@3");
  EXPECT_EQ(t[0].second, padded("07 07", 33));
  // The chip's mode decides the order of the first two bytes, 04 34 or 34 04. The opening 07 07
  // reads the same in either order and is sent in both modes.
  EXPECT_EQ(t[2].second, padded(GetParam() == 1 ? "04 34 12" : "34 04 12", 33));
}

INSTANTIATE_TEST_SUITE_P(Modes, KiteMemoryModes, ::testing::Values(1, 2));

TEST_F(UnitTest, KiteMemoryWriteUnlocksProgramsAndRestores) {
  open(sim::bridge_chip::make_kite_bridge(0x15));
  // Nonzero starting values, so that the checks after the write can tell a restored register from
  // one that was cleared.
  box.chip->set_control_register(0xBF76, 0x11);
  box.chip->set_control_register(0x0109, 0x05);
  box.chip->set_control_register(0x0107, 0x01);
  CustomRequest r;
  r.command = 0xEE;
  r.data[0] = 0x20;
  r.data[1] = 0x00;
  r.data[2] = 2;
  r.data[3] = 0xDE;
  r.data[4] = 0xAD;
  ASSERT_EQ(hresult(lib.write_custom(0, r)), kS_OK);
  EXPECT_EQ(box.chip->memory(0x2000), 0xDE);
  EXPECT_EQ(box.chip->memory(0x2001), 0xAD);
  EXPECT_EQ(box.chip->control_register(0xBF76), 0x11);
  EXPECT_EQ(box.chip->control_register(0x0109), 0x05);
  EXPECT_EQ(box.chip->control_register(0x0107), 0x01);
  bool saw_program = false;
  for (const auto& [what, bytes] : xu()) {
    // Control-register access shares selector 1 on this node, so the first byte 01 picks out the
    // programming transfer. Its unused tail is filled with FF, not zeros.
    if (what == "set 1@3" && bytes[0] == 0x01) {
      EXPECT_EQ(bytes, padded("01 DE AD", 33, 0xFF));
      saw_program = true;
    }
  }
  EXPECT_TRUE(saw_program);
}

TEST_F(UnitTest, KiteMemoryWriteTriesThreeTimesAndRestoresAfterFailure) {
  open(sim::bridge_chip::make_kite_bridge(0x15));
  box.chip->set_control_register(0xBF76, 0x11);
  // Prepare: three reads (one SET each) and three writes (two SETs each) on the control;
  // then every attempt's first SET fails.
  sim.bus().faults().add({"", "xu.set", 1, sim::FaultAction::kFail, 9, 3});
  CustomRequest r;
  r.command = 0xEE;
  r.data[2] = 1;
  EXPECT_EQ(error_kind(lib.write_custom(0, r)), ErrorKind::kDeviceRefused);
  // A wait follows each of the three failed attempts, the last included. The fault is then used
  // up, which lets the restoring transfers through, and 0xBF76 gets its 0x11 back.
  EXPECT_EQ(clock.sleeps(), std::vector<Clock::Duration>(3, Clock::Duration{50}));
  EXPECT_EQ(box.chip->control_register(0xBF76), 0x11);
  EXPECT_EQ(box.chip->programs(), 0);
}

TEST_F(UnitTest, KiteMemoryNodeNeedsExactlyOk) {
  open(sim::bridge_chip::make_kite_bridge(0x15));
  // kS_FALSE is a success code by the usual HRESULT test, but it is not kS_OK. The memory node's
  // calls must treat it as a refusal and pass the code on in os_code.
  box.memory->set_success_code(kS_FALSE);
  CustomRequest r;
  r.command = 0xEE;
  r.data[2] = 1;
  const auto read = custom_read(lib, 0, r);
  ASSERT_EQ(error_kind(read), ErrorKind::kDeviceRefused);
  EXPECT_EQ(read.error().os_code, static_cast<std::int64_t>(kS_FALSE));
}

TEST_F(UnitTest, KiteMemoryCountsBeyondTheRequestAreRefused) {
  open(sim::bridge_chip::make_kite_bridge(0x15));
  CustomRequest r;
  r.command = 0xEE;
  r.data[2] = 33;
  EXPECT_EQ(error_kind(custom_read(lib, 0, r)), ErrorKind::kInvalidRequest);
  // A write keeps its data behind three bytes of address and count, so 30 would need 33 bytes and
  // 29 is the most that fits. A read returns its data from data[0], so its limit is 32.
  r.data[2] = 30;
  EXPECT_EQ(error_kind(lib.write_custom(0, r)), ErrorKind::kInvalidRequest);
  EXPECT_TRUE(wire().empty());
}

}  // namespace
}  // namespace qorvane::bridge
