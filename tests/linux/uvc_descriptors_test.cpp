/*
 * Checks parse_uvc_units, which takes raw USB descriptor bytes, an interface number and a
 * configuration number and gives the units of that VideoControl interface, or a false result when
 * it refuses. Well-formed input from the descriptor builder covers order, kinds and selection.
 * Malformed input runs through one parameterised test, and the last test cuts a good descriptor
 * set at each shorter length.
 */
#include "platform/linux/uvc_descriptors.h"

#include <gtest/gtest.h>

#include "platform/video.h"
#include "tests/linux/usb_descriptor_builder.h"

namespace qorvane {
namespace {

using testing_linux::capture_box_descriptors;
using testing_linux::UsbDescriptorBuilder;

// The two GUIDs differ so that swapped units show up in the comparisons.
const Guid kFirst = guid_literal("5A215226-3289-4156-894A-5C557CDF9664");
const Guid kSecond = guid_literal("63610682-5070-49AB-B8CC-B3855E8D221D");

TEST(UvcDescriptors, UnitsOfTheVideoControlInterfaceInDescriptorOrder) {
  const auto raw = capture_box_descriptors(0xEB1A, 0x5125, kFirst, kSecond);
  const auto units = parse_uvc_units(raw, 0, 1);
  // ASSERT ends the test on failure, which matters because the lines below dereference and index
  // the result.
  ASSERT_TRUE(units);
  ASSERT_EQ(units->size(), 3U);  // terminals are not nodes
  EXPECT_EQ((*units)[0].unit_id, 2);
  EXPECT_EQ((*units)[0].kind, UvcUnitKind::kProcessing);
  EXPECT_NE((*units)[0].node_type(), kNodeTypeDevSpecific);
  EXPECT_EQ((*units)[1].unit_id, 3);
  EXPECT_EQ((*units)[1].kind, UvcUnitKind::kExtension);
  EXPECT_EQ((*units)[1].extension_code, kFirst);
  EXPECT_EQ((*units)[1].node_type(), kNodeTypeDevSpecific);
  EXPECT_EQ((*units)[1].num_controls, 8);
  EXPECT_EQ((*units)[2].unit_id, 4);
  EXPECT_EQ((*units)[2].extension_code, kSecond);
  // Configuration 0 means the first one.
  EXPECT_EQ(parse_uvc_units(raw, 0, 0)->size(), 3U);
}

TEST(UvcDescriptors, PicksTheNamedInterfaceAndConfiguration) {
  // No unit id repeats, so an id alone tells where a unit was found: 7 in interface 0 and 9 and 10
  // in interface 2 of configuration 1, 11 in configuration 2.
  const auto raw = UsbDescriptorBuilder(0x1234, 0x5678)
                       .configuration(1)
                       .video_control(0)
                       .extension_unit(7, kFirst, 1)
                       .video_streaming(1)
                       .video_control(2)
                       .selector_unit(9, 1)
                       .extension_unit(10, kSecond, 9)
                       .configuration(2)
                       .video_control(0)
                       .extension_unit(11, kSecond, 1)
                       .build();
  const auto second_function = parse_uvc_units(raw, 2, 1);
  ASSERT_TRUE(second_function);
  ASSERT_EQ(second_function->size(), 2U);
  EXPECT_EQ((*second_function)[0].kind, UvcUnitKind::kSelector);
  EXPECT_EQ((*second_function)[1].unit_id, 10);

  // Both configurations have an interface 0, so getting 11 instead of 7 shows that the
  // configuration number was used.
  const auto other_config = parse_uvc_units(raw, 0, 2);
  ASSERT_TRUE(other_config);
  ASSERT_EQ(other_config->size(), 1U);
  EXPECT_EQ((*other_config)[0].unit_id, 11);

  EXPECT_FALSE(parse_uvc_units(raw, 1, 1)) << "a streaming interface is no VideoControl";
  EXPECT_FALSE(parse_uvc_units(raw, 5, 1)) << "no such interface";
  EXPECT_FALSE(parse_uvc_units(raw, 0, 3)) << "no such configuration";
}

struct Broken {
  const char* what;
  std::vector<std::uint8_t> bytes;
};

class UvcDescriptorsMalformed : public testing::TestWithParam<Broken> {};

TEST_P(UvcDescriptorsMalformed, IsRejected) {
  // Each case has VideoControl interface 0 in its first configuration, so a refusal comes from the
  // unit and not from a missing interface.
  EXPECT_FALSE(parse_uvc_units(GetParam().bytes, 0, 0)) << GetParam().what;
}

std::vector<std::uint8_t> box_with(std::initializer_list<std::uint8_t> unit) {
  return UsbDescriptorBuilder(1, 2).configuration(1).video_control(0).add(unit).build();
}

// A descriptor's first byte is its own length. 0x30 claims 48 bytes where 4 exist; 0x08 is the
// true size but leaves 4 bytes for a 16-byte GUID; 0x18 (24) is also true, but the pin count 0xF0
// asks for 240 pins with 2 bytes left.
INSTANTIATE_TEST_SUITE_P(
    Cases, UvcDescriptorsMalformed,
    testing::Values(Broken{"zero length", box_with({0x00, 0x24, 0x06})},
                    Broken{"runs past the end", box_with({0x30, 0x24, 0x06, 0x03})},
                    Broken{"extension unit shorter than its GUID",
                           box_with({0x08, 0x24, 0x06, 0x03, 0x01, 0x02, 0x03, 0x04})},
                    Broken{
                        "extension unit pins beyond its length",
                        box_with({0x18, 0x24, 0x06, 0x03, 1,  2,  3,  4,  5,    6,    7,    8,
                                  9,    10,   11,   12,   13, 14, 15, 16, 0x01, 0xF0, 0x00, 0x00})},
                    Broken{"unit id 0", box_with({0x07, 0x24, 0x04, 0x00, 0x01, 0x01, 0x00})},
                    Broken{"repeated unit id", UsbDescriptorBuilder(1, 2)
                                                   .configuration(1)
                                                   .video_control(0)
                                                   .selector_unit(5, 1)
                                                   .selector_unit(5, 1)
                                                   .build()}),
    [](const testing::TestParamInfo<Broken>& param) { return std::to_string(param.index); });

TEST(UvcDescriptors, EveryTruncationIsHandled) {
  const auto raw = capture_box_descriptors(0xEB1A, 0x5125, kFirst, kSecond);
  // Either outcome passes, a refusal or a shorter list; the parser must return and never report
  // more than the 3 units of the whole input.
  for (std::size_t n = 0; n < raw.size(); ++n) {
    const std::vector<std::uint8_t> cut(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(n));
    const auto units = parse_uvc_units(cut, 0, 0);
    if (units) {
      EXPECT_LE(units->size(), 3U);
    }
  }
}

}  // namespace
}  // namespace qorvane
