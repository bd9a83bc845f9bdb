/*
 * Plugs simulated USB devices into a bus and checks which HID interface the enumerator selects,
 * how its record is filled and which records stay open. A test plugs its devices first, then runs
 * one enumeration, which hands the records and the count to the fixture. The match index stays
 * with the enumerator and is a position in that list, so interfaces that were passed over still
 * take up a slot and the order of plugging decides the expected index.
 */
#include "device/hid_enumeration.h"

#include <gtest/gtest.h>

#include "sim/boxes/boxes.h"
#include "sim/fake_clock.h"
#include "sim/sim_platform.h"
#include "tests/device/hid_listing.h"

namespace qorvane::device {
namespace {

constexpr std::uint16_t kVid = 0x1B3F;
constexpr std::uint16_t kPid = 0x2E47;

// A HID interface of another product with one input value capability.
sim::VirtualUsbDevice other_device(std::uint16_t pid) {
  sim::VirtualUsbDevice d;
  d.vendor_id = kVid;
  d.product_id = pid;
  sim::VirtualHidInterface iface;
  iface.attributes = {kVid, pid, 1};
  iface.description.caps.input_report_byte_length = 8;
  // Has to agree with the number of entries in input_value_caps, because a record that announces
  // more capabilities than are listed cannot be filled.
  iface.description.caps.number_input_value_caps = 1;
  HidItemCaps cap;
  // Seven values and the leading report id byte account for the input report length of 8.
  cap.report_count = 7;
  iface.description.input_value_caps.push_back(cap);
  d.hid.push_back(iface);
  return d;
}

// Each call builds a new box and returns a copy of its device, so a test can edit the description
// before plugging without affecting other boxes.
sim::VirtualUsbDevice hid_box() { return sim::make_box(6, kVid, kPid).devices.at(0); }

class HidEnumerationTest : public ::testing::Test {
 protected:
  HidEnumerationTest() { enumerator.set_wanted(kVid, kPid); }

  static int open_records(const std::vector<HidDeviceRecord>& list) {
    int n = 0;
    for (const auto& r : list) {
      n += r.open() ? 1 : 0;
    }
    return n;
  }

  // Declaration order matters: the platform uses the clock and the enumerator uses the platform's
  // bus. Destruction runs in reverse, so the records go before the bus they were opened on.
  sim::FakeClock clock;
  sim::SimPlatform sim{clock};
  HidEnumerator enumerator{sim.bus()};
  std::vector<HidDeviceRecord> list;
  std::size_t count = 99;
};

TEST_F(HidEnumerationTest, WithoutTheWantedIdentitySucceedsWithNoMatchAndClosesEverything) {
  sim.bus().plug(other_device(0x0001));
  sim.bus().plug(other_device(0x0002));
  // True means that the interface list could be had; finding no match is still a success, reported
  // through kNoMatch.
  ASSERT_TRUE(find(enumerator, list, count));
  EXPECT_EQ(count, 2U);
  EXPECT_EQ(enumerator.match_index(), HidEnumerator::kNoMatch);
  EXPECT_FALSE(enumerator.found());
  EXPECT_EQ(open_records(list), 0);
}

TEST_F(HidEnumerationTest, MatchingInterfaceIsOpenedAndDescribed) {
  sim.bus().plug(other_device(0x0001));
  sim.bus().plug(hid_box());
  ASSERT_TRUE(find(enumerator, list, count));
  ASSERT_EQ(enumerator.match_index(), 1U);
  // With a match at index 1 the count is 1, although the list also holds the matching record;
  // without a match, two devices gave 2.
  EXPECT_EQ(count, 1U);
  EXPECT_TRUE(enumerator.found());
  const HidDeviceRecord& r = list.at(1);
  EXPECT_TRUE(r.open());
  EXPECT_EQ(open_records(list), 1);
  EXPECT_EQ(r.attributes.product_id, kPid);
  EXPECT_EQ(r.output.value_caps.size(), 3U);
  EXPECT_EQ(r.input.report_buffer.size(), r.caps.input_report_byte_length);
  EXPECT_EQ(r.output.report_buffer.size(), r.caps.output_report_byte_length);
}

TEST_F(HidEnumerationTest, SkipsInterfacesThatCannotBeOpenedDescribedOrFilled) {
  auto unopenable = hid_box();
  unopenable.hid[0].openable = false;
  auto undescribable = hid_box();
  undescribable.hid[0].describable = false;
  // Announces more value capabilities than the description lists: the fill fails.
  auto unfillable = hid_box();
  // The box lists three output value capabilities, so announcing 4 leaves one without a
  // description.
  unfillable.hid[0].description.caps.number_output_value_caps = 4;
  // A value range whose minimum lies above its maximum also fails the fill.
  auto bad_range = hid_box();
  bad_range.hid[0].description.input_value_caps[0].is_range = true;
  bad_range.hid[0].description.input_value_caps[0].usage_min = 9;
  bad_range.hid[0].description.input_value_caps[0].usage_max = 3;
  for (auto* d : {&unopenable, &undescribable, &unfillable, &bad_range}) {
    sim.bus().plug(*d);
  }
  const auto good = sim.bus().plug(hid_box());
  ASSERT_TRUE(find(enumerator, list, count));
  // The four unusable boxes take indexes 0 to 3, which puts the good one at 4.
  EXPECT_EQ(enumerator.match_index(), 4U);
  EXPECT_EQ(open_records(list), 1);

  // The second enumeration has to replace the earlier match, or index 4 would still be reported
  // for a box that is gone.
  sim.bus().unplug(good);
  ASSERT_TRUE(find(enumerator, list, count));
  EXPECT_EQ(enumerator.match_index(), HidEnumerator::kNoMatch);
  EXPECT_FALSE(enumerator.found());
  EXPECT_EQ(open_records(list), 0);
}

TEST_F(HidEnumerationTest, FirstFillableInterfaceOfACompositeDeviceIsTaken) {
  auto composite = hid_box();
  composite.hid.push_back(composite.hid[0]);
  // Only the copy is changed, so reading 63 below proves that the first interface was taken.
  composite.hid[1].description.output_value_caps[2].report_count = 15;  // tells them apart
  sim.bus().plug(composite);
  ASSERT_TRUE(find(enumerator, list, count));
  ASSERT_EQ(enumerator.match_index(), 0U);
  EXPECT_EQ(list.at(0).output.value_caps[2].report_count, 63);
}

TEST_F(HidEnumerationTest, ListGrowsPastItsFirstCapacitiesAndKeepsEarlierRecords) {
  for (std::uint16_t i = 0; i < 85; ++i) {
    // Product ids run from 0x100 to 0x154, none of which is the wanted 0x2E47.
    sim.bus().plug(other_device(static_cast<std::uint16_t>(0x100 + i)));
  }
  sim.bus().plug(hid_box());
  ASSERT_TRUE(find(enumerator, list, count));
  ASSERT_EQ(enumerator.match_index(), 85U);
  ASSERT_EQ(list.size(), 86U);
  EXPECT_GE(list.capacity(), 86U);
  for (std::size_t i = 0; i < 85; ++i) {
    EXPECT_FALSE(list[i].open()) << i;
  }
  EXPECT_TRUE(list[85].open());
}

// A description whose value range runs backwards describes nothing usable.
TEST_F(HidEnumerationTest, AValueRangeThatRunsBackwardsIsRefused) {
  HidDeviceRecord record;
  HidDescription d;
  d.caps.number_feature_value_caps = 1;
  HidItemCaps range;
  range.is_range = true;
  range.usage_min = 0x14;
  range.usage_max = 0x10;
  d.feature_value_caps.push_back(range);
  record.description = d;
  record.caps = d.caps;
  // The record has no open interface here: the fill works from the description and caps it already
  // carries.
  const Result<void> filled = HidEnumerator::fill_record(record);
  ASSERT_FALSE(filled.ok());
  EXPECT_EQ(filled.error().kind, ErrorKind::kDeviceRefused);
}

TEST_F(HidEnumerationTest, CloseForgetsTheMatchAndReleasesTheRecord) {
  sim.bus().plug(hid_box());
  ASSERT_TRUE(find(enumerator, list, count));
  // Looked up before closing, because closing resets the match index that locates the record.
  HidDeviceRecord& record = list.at(enumerator.match_index());
  enumerator.close_record(record);
  EXPECT_FALSE(record.open());
  EXPECT_FALSE(record.description.has_value());
  EXPECT_TRUE(record.output.value_caps.empty());
  EXPECT_FALSE(enumerator.found());
  EXPECT_EQ(enumerator.match_index(), HidEnumerator::kNoMatch);
}

}  // namespace
}  // namespace qorvane::device
