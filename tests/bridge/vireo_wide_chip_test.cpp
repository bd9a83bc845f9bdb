#include <gtest/gtest.h>

#include "bridge_test_support.h"

namespace qorvane::bridge {
namespace {

using namespace testing;

// The address width the opening takes for a Vireo chip shows in an EEPROM read with a
// two-byte sub-address: a narrow chip sends the two bytes swapped, a wide one as given.
class VireoWideChipTest : public BridgeTest {
 protected:
  // Opens `bridge` and reads one EEPROM byte at sub-address {01 02}; the sub-address bytes
  // as the EEPROM received them.
  std::vector<std::uint8_t> open_and_read_eeprom(sim::bridge_chip::VideoBridge bridge) {
    box = std::move(bridge);
    box.chip->add_i2c_device(0xA0);
    plug(box.device);
    EXPECT_EQ(opened(lib.open(DeviceClass::kVideo)), 1);
    const std::uint8_t sub[2] = {0x01, 0x02};
    std::uint8_t b = 0;
    EXPECT_EQ(hresult(lib.read_i2c(0xA0, std::span<const std::uint8_t>(sub, 2),
                                   std::span<std::uint8_t>(&b, 1))),
              kS_OK);
    std::vector<std::uint8_t> sent;
    for (const auto& t : box.chip->i2c_log()) {
      if (t.write && t.slave == 0xA0) {
        sent = t.bytes;
      }
    }
    return sent;
  }

  // "set 10 ok", "get 10 refused", ... for every unit transfer.
  std::vector<std::string> unit_transfers() {
    std::vector<std::string> out;
    for (const auto& r : wire()) {
      if (r.op == "xu.set" || r.op == "xu.get") {
        out.push_back(r.op.substr(3) + " " + std::to_string(r.sel.value_or(0)) +
                      (r.ok ? " ok" : " refused"));
      }
    }
    return out;
  }

  sim::bridge_chip::VideoBridge box;
};

sim::bridge_chip::VideoBridge vireo(std::uint8_t chip_id, bool through_uvcvideo,
                                    const std::vector<std::uint32_t>& off = {}) {
  auto bridge = sim::bridge_chip::make_vireo_bridge(chip_id);
  for (const auto s : off) {
    bridge.vireo->disable(s);
  }
  return through_uvcvideo ? sim::bridge_chip::through_uvcvideo(std::move(bridge)) : bridge;
}

struct WidthCase {
  const char* name;
  std::uint8_t chip_id;
  bool through_uvcvideo;
  std::vector<std::uint32_t> off;  // selectors the chip does not have
  bool wide;
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

class VireoWidth : public VireoWideChipTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(VireoWidth, TheOpeningTakesTheWidthTheChipIdentifierGives) {
  const WidthCase& c = GetParam();
  EXPECT_EQ(open_and_read_eeprom(vireo(c.chip_id, c.through_uvcvideo, c.off)),
            c.wide ? hex("01 02") : hex("02 01"));
  if (c.through_uvcvideo) {
    EXPECT_EQ(box.vireo->data_len(), 1) << "the refused XDATA read leaves the framing at 1";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VireoWidth,
    ::testing::Values(
        // The Windows class driver takes the 4-byte answer of the XDATA control after its 3-byte
        // request.
        WidthCase{"WindowsNarrow", 0x15, false, {}, false},
        WidthCase{"WindowsWide", 0xB5, false, {}, true},
        WidthCase{"WindowsWideWithoutExtendedControls", 0xB5, false, {26}, true},
        // A chip without the XDATA control counts as narrow there, as it always did.
        WidthCase{"WindowsWideWithoutXdataControl", 0xB5, false, {10}, false},
        // Only 0xB_ identifiers are wide over the video class.
        WidthCase{"WindowsOtherIdentifier", 0xC5, false, {}, false},
        // uvcvideo holds the XDATA control to its first (3-byte) length; the extended
        // control gives the identifier instead.
        WidthCase{"UvcvideoNarrow", 0x15, true, {}, false},
        WidthCase{"UvcvideoWide", 0xB5, true, {}, true},
        WidthCase{"UvcvideoOtherIdentifier", 0xC5, true, {}, false},
        // Without the extended control nothing on uvcvideo reads the identifier.
        WidthCase{"UvcvideoWideWithoutExtendedControls", 0xB5, true, {26}, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct SequenceCase {
  const char* name;
  bool through_uvcvideo;
  std::vector<std::string> transfers;
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class VireoWideChipSequence : public VireoWideChipTest,
                              public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(VireoWideChipSequence, TheOpeningReadsTheIdentifierOnce) {
  plug(vireo(0xB5, GetParam().through_uvcvideo).device);
  ASSERT_EQ(opened(lib.open(DeviceClass::kVideo)), 1);
  EXPECT_EQ(unit_transfers(), GetParam().transfers);
  const auto sets = ops("xu.set");
  ASSERT_GE(sets.size(), 2U);
  EXPECT_EQ(sets[0].data, hex("03"));
  EXPECT_EQ(sets[1].data, hex("00 00 04"));
  EXPECT_EQ(ops("xu.get").at(0).data.size(), 4U);
  if (GetParam().through_uvcvideo) {
    ASSERT_EQ(sets.size(), 4U);
    EXPECT_EQ(sets[3].data, padded("00 00 04", 32));
    EXPECT_EQ(ops("xu.get").at(1).data.at(0), 0xB5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VireoWideChipSequence,
    ::testing::Values(
        // The XDATA exchange alone, its framing back to 1 at the end.
        SequenceCase{"KernelStreaming", false, {"set 1 ok", "set 10 ok", "get 10 ok", "set 1 ok"}},
        // The 4-byte answer refused without a transfer, the framing back to 1, then the
        // extended read.
        SequenceCase{
            "Uvcvideo",
            true,
            {"set 1 ok", "set 10 ok", "get 10 refused", "set 1 ok", "set 26 ok", "get 26 ok"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The uvcvideo view itself: a control's length is the box's GET_LEN answer at the control's
// first transfer, and a transfer of another size never reaches the chip, even once the box
// reports that size.
struct HeldLengthCase {
  const char* name;
  bool through_uvcvideo;
  bool later_write_lands;
};

void PrintTo(const HeldLengthCase& c, std::ostream* os) { *os << c.name; }

class UvcvideoLengths : public ::testing::TestWithParam<HeldLengthCase> {};

TEST_P(UvcvideoLengths, AControlKeepsTheLengthOfItsFirstTransfer) {
  auto bridge = sim::bridge_chip::make_vireo_bridge(0x15);
  if (GetParam().through_uvcvideo) {
    bridge = sim::bridge_chip::through_uvcvideo(std::move(bridge));
  }
  sim::PropertyModel& model = *bridge.device.video.at(0).model;
  const auto set = [&](std::uint32_t selector, std::vector<std::uint8_t> data) {
    std::uint32_t returned = 0;
    return model.property(PropertyRequest{kVireoSet, selector, kPropertySet | kPropertyOnNode,
                                          sim::bridge_chip::kDefaultVireoNode},
                          data, returned);
  };
  // XU_DATA_LEN 5, then a 2-byte XDATA write: the control's first transfer, 5 bytes.
  ASSERT_EQ(set(1, hex("05")), kS_OK);
  ASSERT_EQ(set(11, hex("34 00 02 EF BE")), kS_OK);
  EXPECT_EQ(bridge.chip->register_value(0x34), 0xEF);
  // The box now reports 4 bytes for the control; a 1-byte write is 4 bytes long.
  ASSERT_EQ(set(1, hex("04")), kS_OK);
  const HResult later = set(11, hex("34 00 01 AA"));
  EXPECT_EQ(later, GetParam().later_write_lands ? kS_OK : kE_INVALIDARG);
  EXPECT_EQ(bridge.chip->register_value(0x34), GetParam().later_write_lands ? 0xAA : 0xEF);
}

INSTANTIATE_TEST_SUITE_P(Cases, UvcvideoLengths,
                         ::testing::Values(HeldLengthCase{"KernelStreaming", false, true},
                                           HeldLengthCase{"Uvcvideo", true, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace qorvane::bridge
