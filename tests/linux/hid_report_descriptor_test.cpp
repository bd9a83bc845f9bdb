#include "platform/linux/hid_report_descriptor.h"

#include <cctype>
#include <vector>

#include <gtest/gtest.h>

namespace qorvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A vendor-defined box: input report 1, output reports 2 to 4 of different sizes, and a
// feature report 5 whose one main item declares three usages.
const Bytes kVendorBox = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x85, 0x01,        //   Report ID (1)
    0x09, 0x02,        //   Usage (2)
    0x95, 0x3F,        //   Report Count (63)
    0x81, 0x02,        //   Input (Data, Var, Abs)
    0x85, 0x02,        //   Report ID (2)
    0x09, 0x03,        //   Usage (3)
    0x95, 0x0F,        //   Report Count (15)
    0x91, 0x02,        //   Output (Data, Var, Abs)
    0x85, 0x03,        //   Report ID (3)
    0x09, 0x04,        //   Usage (4)
    0x95, 0x1F,        //   Report Count (31)
    0x91, 0x02,        //   Output
    0x85, 0x04,        //   Report ID (4)
    0x09, 0x05,        //   Usage (5)
    0x95, 0x3F,        //   Report Count (63)
    0x91, 0x02,        //   Output
    0x85, 0x05,        //   Report ID (5)
    0x09, 0x06,        //   Usage (6)
    0x09, 0x07,        //   Usage (7)
    0x09, 0x08,        //   Usage (8)
    0x95, 0x05,        //   Report Count (5)
    0xB1, 0x02,        //   Feature
    0xC0,              // End Collection
};

// The boot keyboard of the HID class definition (appendix B.1).
const Bytes kKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,  // Generic Desktop, Keyboard, Collection (Application)
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7,  //   Key Codes, Usage Min (E0), Usage Max (E7)
    0x15, 0x00, 0x25, 0x01,              //   Logical 0..1
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02,  //   8 x 1 bit, Input (Data, Var, Abs): modifiers
    0x95, 0x01, 0x75, 0x08, 0x81, 0x01,  //   1 x 8 bit, Input (Cnst): reserved byte
    0x95, 0x05, 0x75, 0x01,              //   5 x 1 bit
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05,  //   LEDs 1..5
    0x91, 0x02,                          //   Output (Data, Var, Abs)
    0x95, 0x01, 0x75, 0x03, 0x91, 0x01,  //   Output (Cnst): 3 bits padding
    0x95, 0x06, 0x75, 0x08,              //   6 x 8 bit
    0x15, 0x00, 0x25, 0x65,              //   Logical 0..101
    0x05, 0x07, 0x19, 0x00, 0x29, 0x65,  //   Key Codes 0..101
    0x81, 0x00,                          //   Input (Data, Array)
    0xC0,
};

// A game pad: a button range, four axes declared one by one in one item, and a value range.
const Bytes kGamePad = {
    0x05, 0x01, 0x09, 0x05, 0xA1, 0x01,  // Generic Desktop, Game Pad, Collection (Application)
    0x05, 0x09, 0x19, 0x01, 0x29, 0x10,  //   Buttons 1..16
    0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x10, 0x81, 0x02,        //   Input (Data, Var, Abs)
    0x05, 0x01,                                                        //   Generic Desktop
    0x09, 0x30, 0x09, 0x31, 0x09, 0x32, 0x09, 0x35,                    // X, Y, Z, Rz
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02,  //   Input
    0xA1, 0x00,                                                        //   Collection (Physical)
    0x19, 0x33, 0x29, 0x34,                                            //     Rx..Ry
    0x75, 0x10, 0x95, 0x02, 0x81, 0x06,                                //     Input (Data, Var, Rel)
    0xC0,                                                              //   End Collection
    0xC0,
};

TEST(HidReportDescriptor, VendorBoxGivesOneValueCapPerOutputReportInOrder) {
  const auto layout = parse_hid_report_descriptor(kVendorBox);
  ASSERT_TRUE(layout);
  const HidDescription& d = layout->description;
  EXPECT_EQ(d.caps.usage_page, 0xFF00);
  EXPECT_EQ(d.caps.usage, 0x01);
  EXPECT_EQ(d.caps.input_report_byte_length, 64);
  EXPECT_EQ(d.caps.output_report_byte_length, 64);
  EXPECT_EQ(d.caps.feature_report_byte_length, 6);
  EXPECT_EQ(d.caps.number_link_collection_nodes, 1);

  ASSERT_EQ(d.output_value_caps.size(), 3U);
  EXPECT_TRUE(d.output_button_caps.empty());
  const std::uint8_t ids[] = {2, 3, 4};
  const std::uint16_t counts[] = {15, 31, 63};
  for (std::size_t i = 0; i < 3; ++i) {
    const HidItemCaps& c = d.output_value_caps[i];
    EXPECT_EQ(c.report_id, ids[i]) << i;
    EXPECT_EQ(c.report_count, counts[i]) << i;
    EXPECT_EQ(c.bit_size, 8) << i;
    EXPECT_EQ(c.usage_min, 3 + i) << i;
    EXPECT_EQ(c.data_index_min, i) << i;
    EXPECT_FALSE(c.is_range);
    EXPECT_EQ(c.usage_page, 0xFF00);
    EXPECT_EQ(c.logical_max, 255);
  }
  EXPECT_EQ(d.caps.number_output_value_caps, 3);
  EXPECT_EQ(d.caps.number_output_data_indices, 3);
  ASSERT_EQ(d.input_value_caps.size(), 1U);
  EXPECT_EQ(d.input_value_caps[0].report_id, 1);
  EXPECT_EQ(d.input_value_caps[0].report_count, 63);

  // Report lengths by id count the id byte; unknown ids have none.
  EXPECT_EQ(layout->report_length(HidReportType::kOutput, 2), 16);
  EXPECT_EQ(layout->report_length(HidReportType::kOutput, 3), 32);
  EXPECT_EQ(layout->report_length(HidReportType::kOutput, 4), 64);
  EXPECT_EQ(layout->report_length(HidReportType::kInput, 2), 0);
  EXPECT_EQ(layout->report_length(HidReportType::kFeature, 5), 6);
}

TEST(HidReportDescriptor, SeveralUsagesOfOneVariableItemComeLastFirst) {
  const auto layout = parse_hid_report_descriptor(kVendorBox);
  ASSERT_TRUE(layout);
  const auto& caps = layout->description.feature_value_caps;
  ASSERT_EQ(caps.size(), 3U);
  // Usages 6, 7, 8 over 5 fields: 8 takes the remaining 3 fields and is listed first, and
  // the data indices follow the listing.
  EXPECT_EQ(caps[0].usage_min, 8);
  EXPECT_EQ(caps[0].report_count, 3);
  EXPECT_EQ(caps[1].usage_min, 7);
  EXPECT_EQ(caps[1].report_count, 1);
  EXPECT_EQ(caps[2].usage_min, 6);
  EXPECT_EQ(caps[2].report_count, 1);
  EXPECT_EQ(caps[0].data_index_min, 0);
  EXPECT_EQ(caps[2].data_index_min, 2);
  for (const auto& c : caps) {
    EXPECT_EQ(c.report_id, 5);
  }
}

TEST(HidReportDescriptor, KeyboardButtonsRangesArraysAndPadding) {
  const auto layout = parse_hid_report_descriptor(kKeyboard);
  ASSERT_TRUE(layout);
  const HidDescription& d = layout->description;
  EXPECT_EQ(d.caps.usage_page, 0x01);
  EXPECT_EQ(d.caps.usage, 0x06);
  EXPECT_EQ(d.caps.input_report_byte_length, 9);
  EXPECT_EQ(d.caps.output_report_byte_length, 2);
  EXPECT_EQ(d.caps.feature_report_byte_length, 0);
  EXPECT_TRUE(d.input_value_caps.empty());
  EXPECT_TRUE(d.output_value_caps.empty());

  // The reserved byte and the LED padding have no usage and give no cap.
  ASSERT_EQ(d.input_button_caps.size(), 2U);
  const HidItemCaps& modifiers = d.input_button_caps[0];
  EXPECT_TRUE(modifiers.is_range);
  EXPECT_EQ(modifiers.usage_page, 0x07);
  EXPECT_EQ(modifiers.usage_min, 0xE0);
  EXPECT_EQ(modifiers.usage_max, 0xE7);
  EXPECT_EQ(modifiers.report_count, 8);
  EXPECT_EQ(modifiers.bit_size, 1);
  EXPECT_EQ(modifiers.data_index_min, 0);
  EXPECT_EQ(modifiers.data_index_max, 7);

  const HidItemCaps& keys = d.input_button_caps[1];
  EXPECT_TRUE(keys.is_range);
  EXPECT_EQ(keys.usage_min, 0x00);
  EXPECT_EQ(keys.usage_max, 0x65);
  EXPECT_EQ(keys.report_count, 6);
  EXPECT_EQ(keys.bit_size, 8);
  EXPECT_EQ(keys.data_index_min, 8);
  EXPECT_EQ(keys.data_index_max, 8 + 0x65);
  EXPECT_EQ(d.caps.number_input_data_indices, 8 + 0x66);
  EXPECT_EQ(d.caps.number_input_button_caps, 2);

  ASSERT_EQ(d.output_button_caps.size(), 1U);
  EXPECT_EQ(d.output_button_caps[0].usage_page, 0x08);
  EXPECT_EQ(d.output_button_caps[0].usage_max, 5);
  EXPECT_EQ(d.caps.number_output_data_indices, 5);
}

TEST(HidReportDescriptor, GamePadAxesValueRangesAndCollections) {
  const auto layout = parse_hid_report_descriptor(kGamePad);
  ASSERT_TRUE(layout);
  const HidDescription& d = layout->description;
  EXPECT_EQ(d.caps.number_link_collection_nodes, 2);
  // 16 button bits + 4 bytes + 2 words + id byte.
  EXPECT_EQ(d.caps.input_report_byte_length, 1 + 2 + 4 + 4);

  ASSERT_EQ(d.input_button_caps.size(), 1U);
  EXPECT_EQ(d.input_button_caps[0].data_index_max, 15);

  ASSERT_EQ(d.input_value_caps.size(), 5U);
  const std::uint16_t axes[] = {0x35, 0x32, 0x31, 0x30};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(d.input_value_caps[i].usage_min, axes[i]) << i;
    EXPECT_EQ(d.input_value_caps[i].report_count, 1) << i;
    EXPECT_EQ(d.input_value_caps[i].data_index_min, 16 + i) << i;
    EXPECT_EQ(d.input_value_caps[i].link_collection, 0) << i;
  }
  const HidItemCaps& rotation = d.input_value_caps[4];
  EXPECT_TRUE(rotation.is_range);
  EXPECT_FALSE(rotation.is_absolute);
  EXPECT_EQ(rotation.usage_min, 0x33);
  EXPECT_EQ(rotation.usage_max, 0x34);
  EXPECT_EQ(rotation.report_count, 2);
  EXPECT_EQ(rotation.bit_size, 16);
  EXPECT_EQ(rotation.link_collection, 1);
  EXPECT_EQ(rotation.data_index_min, 20);
  EXPECT_EQ(rotation.data_index_max, 21);
  EXPECT_EQ(d.caps.number_input_data_indices, 22);
}

TEST(HidReportDescriptor, ArrayItemWithSeveralUsagesListsThemInReverse) {
  const Bytes descriptor = {
      0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01,  // Consumer, Consumer Control, Collection
      0x09, 0xE9, 0x09, 0xEA, 0x09, 0xE2,  //   Volume Up, Volume Down, Mute
      0x15, 0x01, 0x25, 0x03, 0x75, 0x02, 0x95, 0x01, 0x81, 0x00,  //   Input (Data, Array)
      0x75, 0x06, 0x81, 0x01,                                      //   padding
      0xC0,
  };
  const auto layout = parse_hid_report_descriptor(descriptor);
  ASSERT_TRUE(layout);
  const auto& caps = layout->description.input_button_caps;
  ASSERT_EQ(caps.size(), 3U);
  EXPECT_EQ(caps[0].usage_min, 0xE2);
  EXPECT_EQ(caps[0].data_index_min, 2);
  EXPECT_EQ(caps[2].usage_min, 0xE9);
  EXPECT_EQ(caps[2].data_index_min, 0);
  for (const auto& c : caps) {
    EXPECT_EQ(c.report_count, 1);
  }
  EXPECT_EQ(layout->description.caps.input_report_byte_length, 2);
}

TEST(HidReportDescriptor, ExtendedUsagesPushPopAndLongItems) {
  const Bytes descriptor = {
      0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
      0xA4,                                // Push
      0x05, 0x01, 0x75, 0x10, 0x95, 0x01,  //   Generic Desktop, 16 bits
      0x0B, 0x30, 0x00, 0x09, 0x00,        //   Usage (Button page 9, usage 0x30), 4 bytes
      0x81, 0x02,
      0xB4,                          // Pop: back to the vendor page, no size/count
      0xFE, 0x02, 0x10, 0xAA, 0xBB,  // a long item, skipped
      0x09, 0x02, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02, 0xC0,
  };
  const auto layout = parse_hid_report_descriptor(descriptor);
  ASSERT_TRUE(layout);
  const auto& caps = layout->description.input_value_caps;
  ASSERT_EQ(caps.size(), 2U);
  EXPECT_EQ(caps[0].usage_page, 0x09);
  EXPECT_EQ(caps[0].usage_min, 0x30);
  EXPECT_EQ(caps[0].bit_size, 16);
  EXPECT_EQ(caps[1].usage_page, 0xFF00);
  EXPECT_EQ(caps[1].report_count, 2);
  EXPECT_EQ(layout->description.caps.input_report_byte_length, 1 + 2 + 2);
}

TEST(HidReportDescriptor, InterfaceWithoutReportIdsStillCountsTheIdByte) {
  const Bytes descriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09,
                            0x01, 0x75, 0x08, 0x95, 0x20, 0x91, 0x02, 0xC0};
  const auto layout = parse_hid_report_descriptor(descriptor);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->description.caps.output_report_byte_length, 33);
  EXPECT_EQ(layout->report_length(HidReportType::kOutput, 0), 33);
  ASSERT_EQ(layout->description.output_value_caps.size(), 1U);
  EXPECT_EQ(layout->description.output_value_caps[0].report_id, 0);
}

struct Malformed {
  const char* what;
  Bytes bytes;
};

class HidReportDescriptorMalformed : public testing::TestWithParam<Malformed> {};

TEST_P(HidReportDescriptorMalformed, IsRejected) {
  EXPECT_FALSE(parse_hid_report_descriptor(GetParam().bytes)) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HidReportDescriptorMalformed,
    testing::Values(
        Malformed{"empty", {}},
        Malformed{"no collection", {0x09, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}},
        Malformed{"item value cut off", {0x09, 0x01, 0xA1, 0x01, 0x26, 0xFF}},
        Malformed{"four-byte item cut off", {0xA1, 0x01, 0x97, 0x01, 0x00}},
        Malformed{"long item cut off", {0xA1, 0x01, 0xFE, 0x05, 0x10, 0x00}},
        Malformed{"end collection without collection", {0xC0, 0xA1, 0x01, 0xC0}},
        Malformed{"pop without push", {0xA1, 0x01, 0xB4, 0xC0}},
        Malformed{"report id 0", {0xA1, 0x01, 0x85, 0x00, 0xC0}},
        Malformed{"report id above 255", {0xA1, 0x01, 0x86, 0x00, 0x01, 0xC0}},
        Malformed{"report count above 16 bits", {0xA1, 0x01, 0x97, 0x00, 0x00, 0x01, 0x00, 0xC0}},
        Malformed{
            "data indices beyond 16 bits",
            {0xA1, 0x01, 0x19, 0x00, 0x2A, 0xFF, 0xFF, 0x75, 0x01, 0x95, 0x01, 0x81, 0x00, 0xC0}},
        Malformed{"report longer than 64 KiB",
                  {0xA1, 0x01, 0x09, 0x01, 0x76, 0xFF, 0xFF, 0x96, 0xFF, 0xFF, 0x81, 0x02}},
        Malformed{"endless push",
                  [] {
                    Bytes b{0xA1, 0x01};
                    b.insert(b.end(), 200, 0xA4);
                    return b;
                  }()}),
    [](const testing::TestParamInfo<Malformed>& param) {
      std::string name = param.param.what;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
          c = '_';
        }
      }
      return name;
    });

// Every prefix of a valid descriptor is either a valid description or a clean rejection;
// under the sanitizers this also proves that no cut reads past the end.
TEST(HidReportDescriptor, EveryTruncationIsHandled) {
  for (const Bytes* full : {&kVendorBox, &kKeyboard, &kGamePad}) {
    for (std::size_t n = 0; n < full->size(); ++n) {
      const std::vector<std::uint8_t> cut(full->begin(),
                                          full->begin() + static_cast<std::ptrdiff_t>(n));
      const auto layout = parse_hid_report_descriptor(cut);
      if (layout) {
        EXPECT_GE(layout->description.caps.number_link_collection_nodes, 1);
      }
    }
  }
}

}  // namespace
}  // namespace qorvane
