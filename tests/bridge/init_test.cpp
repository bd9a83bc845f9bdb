/*
 * Exercises the opening and closing of the library for its device classes: which simulated devices
 * are taken, in which slot, and what is reported when none is. A test shapes a box, plugs it into
 * the simulated bus, opens a class, and then judges by the traces, the device count and a request
 * sent through the opened device. Reading register 0 returns the chip id, which shows which box
 * answers. The slot tests at the end skip the bus and call the placement function directly on a
 * table, carrying the saved count from one call to the next.
 */
#include <gtest/gtest.h>

#include "bridge/device_table.h"
#include "bridge_test_support.h"

namespace qorvane::bridge {
namespace {

using namespace testing;
using std::chrono::milliseconds;

class InitTest : public BridgeTest {};

// Builds a value item covering the given number of usages. The range starts at 1, so usage_max
// equals the count: 3 usages give the range 1 to 3, and a single usage is not marked as a range.
HidItemCaps value_cap(std::uint8_t report_id, std::uint16_t usages = 1) {
  HidItemCaps c;
  c.report_id = report_id;
  c.is_range = usages > 1;
  c.usage_min = 1;
  c.usage_max = static_cast<std::uint16_t>(usages);
  return c;
}

struct HidCase {
  const char* name;
  std::vector<HidItemCaps> values;
  std::uint16_t buttons;
  bool qualifies;
};

class HidQualification : public InitTest, public ::testing::WithParamInterface<HidCase> {};

TEST_P(HidQualification, FeatureItemsDecide) {
  auto box = sim::bridge_chip::make_hid_bridge(0x15);
  // The reference points into the box, so the description has to be altered before plug() hands
  // the device to the bus. The counts in caps are set along with the list to keep the two in
  // agreement.
  auto& d = box.device.hid[0].description;
  d.feature_value_caps = GetParam().values;
  d.caps.number_feature_value_caps = static_cast<std::uint16_t>(GetParam().values.size());
  d.caps.number_feature_button_caps = GetParam().buttons;
  plug(box.device);
  EXPECT_EQ(opened(lib.open(DeviceClass::kHid)), GetParam().qualifies ? 1 : 0);
  EXPECT_EQ(lib.device_class(), GetParam().qualifies ? DeviceClass::kHid : DeviceClass::kNone);
}

// What counts is usages, not list entries. RangeMakesFour has two entries, but 1 usage plus a
// range of 3 makes four, which is refused just like three values plus one button. Totals of two
// and three pass. The names become part of the test names, where googletest allows no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, HidQualification,
    ::testing::Values(
        HidCase{"ThreeReports", {value_cap(0x87), value_cap(0x93), value_cap(0x97)}, 0, true},
        HidCase{"TwoReports", {value_cap(0x87), value_cap(0x93)}, 0, true},
        HidCase{"FourItems", {value_cap(0x87), value_cap(0x93), value_cap(0x97)}, 1, false},
        HidCase{"RangeMakesFour", {value_cap(0x87), value_cap(0x93, 3)}, 0, false},
        HidCase{"DataOnly", {value_cap(0x93)}, 0, false}, HidCase{"NoItems", {}, 0, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(InitTest, NothingFoundReportsWhyAndStaysClosed) {
  TraceCapture traces;
  EXPECT_EQ(opened(lib.open(DeviceClass::kHid)), 0);
  EXPECT_TRUE(traces.contains("No found HID Device."));
  EXPECT_EQ(opened(lib.open(DeviceClass::kVideo)), 0);
  // Class numbers with no device behind them, cast straight into the enum, must also end as an
  // opening that took nothing.
  EXPECT_EQ(opened(lib.open(static_cast<DeviceClass>(0))), 0);
  EXPECT_EQ(opened(lib.open(static_cast<DeviceClass>(5))), 0);
  EXPECT_EQ(lib.device_class(), DeviceClass::kNone);
}

TEST_F(InitTest, HidOpeningTakesEveryBridgeWithItsWideFlag) {
  auto narrow = sim::bridge_chip::make_hid_bridge(0x15, {0x1111, 0x0001, "1-1"});
  auto wide = sim::bridge_chip::make_hid_bridge(0xC5, {0x1111, 0x0002, "1-2"});
  plug(narrow.device);
  plug(wide.device);
  TraceCapture traces;
  // The 1 means that the opening succeeded and is not a number of devices; the two boxes show up
  // in device_count().
  ASSERT_EQ(opened(lib.open(DeviceClass::kHid)), 1);
  EXPECT_EQ(lib.device_count(), 2);
  EXPECT_TRUE(traces.contains("LibBuildTimeJan 15 2020 11:04:56 "));
  EXPECT_TRUE(traces.contains("brVidHidCls_Init_Ex Is HID Device"));
}

TEST_F(InitTest, HidOpeningLockTimeoutLeavesTheClassOpenUntilClose) {
  plug(sim::bridge_chip::make_hid_bridge(0x15).device);
  // A second handle on the same lock name plays another program. It takes the lock without waiting
  // and keeps it, so the opening runs into its one-second limit.
  auto other = sim.locks().create(kLibraryLockName);
  ASSERT_EQ(other.lock->wait(milliseconds(0)), LockWait::kAcquired);
  TraceCapture traces;
  EXPECT_EQ(opened(lib.open(DeviceClass::kHid)), 0);
  EXPECT_TRUE(traces.contains("[hidreq_Init] mutex time-out "));
  EXPECT_EQ(clock.waits().back(), milliseconds(1000));
  // A failed HID opening leaves the class set although no device can be used: the register read
  // fails, and close() is what brings the class back to kNone. The video opening in the next test
  // leaves nothing set.
  EXPECT_EQ(lib.device_class(), DeviceClass::kHid);
  std::uint32_t v = 0;
  EXPECT_EQ(hresult(read_into(lib.read_register(0, 1), v)), kE_FAIL);
  lib.close();
  EXPECT_EQ(lib.device_class(), DeviceClass::kNone);
  other.lock->release();
  // With the lock released, the same plugged box opens, so the earlier timeout left nothing behind
  // that blocks a new attempt.
  EXPECT_EQ(opened(lib.open(DeviceClass::kHid)), 1);
}

TEST_F(InitTest, VideoOpeningLockTimeoutFindsNothing) {
  plug(sim::bridge_chip::make_vireo_bridge(0x15).device);
  auto other = sim.locks().create(kLibraryLockName);
  ASSERT_EQ(other.lock->wait(milliseconds(0)), LockWait::kAcquired);
  EXPECT_EQ(opened(lib.open(DeviceClass::kVideo)), 0);
  EXPECT_EQ(lib.device_class(), DeviceClass::kNone);
}

TEST_F(InitTest, UnitThatAnswersVireoAndTwentyFiveNinetyFiveIsTakenAsVireo) {
  auto chip = std::make_shared<sim::bridge_chip::BridgeChip>(0x15);
  auto filter = std::make_shared<sim::bridge_chip::ChipFilter>();
  // Both units sit on one chip in one filter, with the Kite unit added first at node 1. The Vireo
  // unit must win although it comes second.
  filter->add(std::make_shared<sim::bridge_chip::KiteUnit>(chip, 1));
  filter->add(std::make_shared<sim::bridge_chip::VireoUnit>(chip, 2));
  sim::VirtualUsbDevice d;
  d.video.push_back(sim::bridge_chip::video_function(filter));
  plug(d);
  TraceCapture traces;
  ASSERT_EQ(opened(lib.open(DeviceClass::kVideo)), 1);
  bool vireo = false;
  for (const auto& t : traces.texts()) {
    // rfind with position 0 tests for a prefix; the rest of the path belongs to the simulated
    // device and is not compared.
    vireo = vireo || t.rfind("Get Vireo UVC Device : \\\\?\\usb#", 0) == 0;
  }
  EXPECT_TRUE(vireo);
  EXPECT_TRUE(traces.contains("Found UVC Device:1 Mutex:0"));
  EXPECT_TRUE(traces.contains("EnumVideoDevice found 1 Cap Filters"));
  EXPECT_TRUE(traces.contains("brVidHidCls_Init_ExIs Video Class Device"));
  clear_wire();
  CustomRequest r;
  // A custom write shows which variant was bound: its first record must carry selector 30. Using
  // at() turns an empty log into a test failure instead of undefined behaviour.
  ASSERT_EQ(hresult(lib.write_custom(0, r)), kS_OK);
  EXPECT_EQ(wire().at(0).sel, 30U);
}

TEST_F(InitTest, OspreyOpeningTracesItsNode) {
  // The 4 given to the box is the node number that the trace must repeat.
  plug(sim::bridge_chip::make_osprey_bridge({}, 4).device);
  TraceCapture traces;
  ASSERT_EQ(opened(lib.open(DeviceClass::kVideo)), 1);
  EXPECT_TRUE(traces.contains("Get 1 Osprey UVC Device"));
  EXPECT_TRUE(traces.contains("Osprey Node Id:4"));
}

// Whether a capture device is on USB is what its listing says, however its path is spelled;
// one that is not is never bound.
TEST_F(InitTest, OnlyCaptureDevicesOnUsbAreBound) {
  auto box = sim::bridge_chip::make_vireo_bridge(0x15, {0x2E7A, 0x0C01, "1-1"});
  box.device.video[0].device_path = "\\\\?\\USB#VID_2E7A&PID_0C01#1#{x}";
  auto elsewhere = sim::bridge_chip::make_vireo_bridge(0x15, {0x2E7A, 0x0C02, "1-2"});
  elsewhere.device.video[0].on_usb = false;
  // The device that is not on USB is plugged first, so the opening has to pass over it to reach
  // the other, which then takes slot 0.
  plug(elsewhere.device);
  plug(box.device);
  ASSERT_EQ(opened(lib.open(DeviceClass::kVideo)), 1);
  EXPECT_EQ(lib.device_count(), 1);
  EXPECT_EQ(lib.device_path(0), "\\\\?\\USB#VID_2E7A&PID_0C01#1#{x}");
  EXPECT_EQ(lib.device_place(0), (DevicePlace{"1-1", "sim:video#vid_2e7a&pid_0c01&mi_00#1-1"}));

  // Listing a category does not filter, so both devices appear. The refusal comes at binding,
  // where the first entry, the one not on USB, gives kInvalidRequest.
  const auto list = lib.list_category(video_category::kVideoInput);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2U);
  const auto filter = lib.bind_filter(video_category::kVideoInput, list->front());
  ASSERT_FALSE(filter);
  EXPECT_EQ(filter.error().kind, ErrorKind::kInvalidRequest);
  const auto none = lib.list_category(video_category::kBdaReceiver);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::kNoDevice) << "an empty category";
}

// An opening that takes nothing says why: of every device it tried, the reason that tells the
// most, and a listing that cannot be had is that reason, not an empty bus.
TEST_F(InitTest, AnOpeningThatTakesNothingSaysWhy) {
  const auto camera = [] {
    sim::VirtualUsbDevice d;
    d.vendor_id = 0x046D;
    d.product_id = 0x0825;
    d.port = "1-5";
    d.video.emplace_back();  // no extension unit at all
    return d;
  };
  // The device is taken by value, so the caller's copy stays openable. Video functions and HID
  // interfaces are both closed off, which lets one helper serve the boxes of either kind.
  const auto refused = [](sim::VirtualUsbDevice d) {
    for (auto& fn : d.video) {
      fn.openable = false;
    }
    for (auto& iface : d.hid) {
      iface.openable = false;
    }
    return d;
  };
  struct Case {
    const char* name;
    DeviceClass cls;
    std::vector<sim::VirtualUsbDevice> plugged;
    bool listing_fails;
    ErrorKind kind;
  };
  // The camera and the locked bridge appear in both orders because the reported reason must depend
  // on what it tells and not on which device was tried last: kAccessDenied outranks the camera's
  // kNotSupported either way. A failed listing gives kFailed, where an empty bus gives kNoDevice.
  const Case cases[] = {
      {"an empty bus", DeviceClass::kVideo, {}, false, ErrorKind::kNoDevice},
      {"a failed listing", DeviceClass::kVideo, {}, true, ErrorKind::kFailed},
      {"a failed listing", DeviceClass::kVendorVideo, {}, true, ErrorKind::kFailed},
      {"a failed listing", DeviceClass::kBda, {}, true, ErrorKind::kFailed},
      {"a camera without a unit", DeviceClass::kVideo, {camera()}, false, ErrorKind::kNotSupported},
      {"a bridge this user may not open, after a camera",
       DeviceClass::kVideo,
       {camera(), refused(sim::bridge_chip::make_vireo_bridge(0x15).device)},
       false,
       ErrorKind::kAccessDenied},
      {"a bridge this user may not open, before a camera",
       DeviceClass::kVendorVideo,
       {refused(sim::bridge_chip::make_vendor_video_bridge(0x15).device), camera()},
       false,
       ErrorKind::kAccessDenied},
      {"a bridge this user may not open",
       DeviceClass::kHid,
       {refused(sim::bridge_chip::make_hid_bridge(0x15).device)},
       false,
       ErrorKind::kAccessDenied},
  };
  for (const auto& c : cases) {
    std::vector<sim::VirtualBus::DeviceId> ids;
    for (const auto& d : c.plugged) {
      ids.push_back(plug(d));
    }
    if (c.listing_fails) {
      sim.bus().fail_listings(make_error(ErrorKind::kFailed, "cannot list"));
    }
    const auto result = lib.open(c.cls);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, c.kind)
        << c.name << ", class " << static_cast<int>(c.cls) << ": " << result.error().describe();
    EXPECT_EQ(lib.device_class(), DeviceClass::kNone) << c.name;
    // The bus is shared by the whole loop, so the listing fault and the plugged devices are
    // removed before the next case; a device left behind could change the reason that case gets.
    sim.bus().fail_listings(std::nullopt);
    for (const auto id : ids) {
      sim.bus().unplug(id);
    }
  }

  // The library lock kept by another program: busy, whatever is plugged.
  plug(sim::bridge_chip::make_vireo_bridge(0x15).device);
  auto other = sim.locks().create(kLibraryLockName);
  ASSERT_EQ(other.lock->wait(milliseconds(0)), LockWait::kAcquired);
  // The box plugged above could be opened, so kBusy can come only from the held lock.
  const auto busy = lib.open(DeviceClass::kVideo);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().kind, ErrorKind::kBusy);
}

// A device that cannot be opened does not keep the opening from the others.
TEST_F(InitTest, AnOpeningTakesTheDevicesPastOneThatFails) {
  auto first = sim::bridge_chip::make_vireo_bridge(0x15, {0x2E7A, 0x0C01, "1-1"});
  first.device.video[0].openable = false;
  plug(first.device);
  // Both boxes have the same vendor and product numbers and differ in port and chip id, so the bus
  // 1-2 and the value 0xB5 in register 0 identify the second one.
  plug(sim::bridge_chip::make_vireo_bridge(0xB5, {0x2E7A, 0x0C01, "1-2"}).device);
  ASSERT_EQ(opened(lib.open(DeviceClass::kVideo)), 1);
  EXPECT_EQ(lib.device_count(), 1);
  EXPECT_EQ(lib.device_place(0).bus, "1-2");
  std::uint32_t v = 0;
  EXPECT_EQ(hresult(read_into(lib.read_register(0, 1), v)), kS_OK);
  EXPECT_EQ(v, 0xB5U);
}

TEST_F(InitTest, ReopeningKeepsTheDeviceOnItsSlotWithItsVariantAndFlag) {
  auto box = sim::bridge_chip::make_vireo_bridge(0xB5, {0x2E7A, 0x0C01, "1-1"});
  const auto id = plug(box.device);
  ASSERT_EQ(opened(lib.open(DeviceClass::kVideo)), 1);
  lib.close();
  ASSERT_EQ(opened(lib.open(DeviceClass::kVideo)), 1);
  // Still wide: the 0xA0 handling does not touch register 0x06.
  box.chip->set_register(0x06, 0xFF);
  box.chip->add_i2c_device(0xA0);
  const std::uint8_t sub[2] = {1, 2};
  std::uint8_t b = 0;
  ASSERT_EQ(hresult(lib.read_i2c(0xA0, std::span<const std::uint8_t>(sub, 2),
                                 std::span<std::uint8_t>(&b, 1))),
            kS_OK);
  EXPECT_EQ(box.chip->register_value(0x06), 0xFF);

  // Moved to another port: a new path, still slot 0.
  sim.bus().unplug(id);
  // The port belongs to the device description, so the box has to be plugged again after the
  // change. The library is still open at this point; the next opening closes it first.
  box.device.port = "2-4";
  plug(box.device);
  ASSERT_EQ(opened(lib.open(DeviceClass::kVideo)), 1);
  EXPECT_EQ(lib.device_count(), 1);
  std::uint32_t v = 0;
  EXPECT_EQ(hresult(read_into(lib.read_register(0, 1), v)), kS_OK);
  EXPECT_EQ(v, 0xB5U);
}

TEST_F(InitTest, CloseOnAClosedLibraryDoesNothingAndReopeningClosesFirst) {
  lib.close();
  EXPECT_EQ(lib.device_class(), DeviceClass::kNone);
  EXPECT_EQ(lib.device_count(), 0);
  plug(sim::bridge_chip::make_hid_bridge(0x15).device);
  ASSERT_EQ(opened(lib.open(DeviceClass::kHid)), 1);
  ASSERT_EQ(opened(lib.open(DeviceClass::kHid)), 1);  // closes the open class first
  EXPECT_EQ(lib.device_count(), 1) << "the box is listed once";
  std::uint32_t v = 0;
  EXPECT_EQ(hresult(read_into(lib.read_register(0, 1), v)), kS_OK);
  EXPECT_EQ(v, 0x15U);
}

TEST_F(InitTest, VendorVideoOpeningAndItsTransports) {
  auto box = sim::bridge_chip::make_vendor_video_bridge(0x15);
  // These values are set on the chip before it is plugged, so that the reads below have something
  // distinct to find.
  box.chip->set_register(0x0A, 0x33);
  box.chip->set_register32(0x40, 0x11223344);
  box.chip->set_i2c_register(0x90, 0x12, 0x66);
  plug(box.device);
  TraceCapture traces;
  ASSERT_EQ(opened(lib.open(DeviceClass::kVendorVideo)), 1);
  EXPECT_TRUE(traces.contains("Found SYS Device"));
  EXPECT_TRUE(traces.contains("brVidHidCls_Init_Ex Is Vendor Video Device"));
  clear_wire();
  std::uint32_t v = 0;
  ASSERT_EQ(hresult(read_into(lib.read_register(0x40, 2), v)), kS_OK);
  // Unlike the HID transport, this one trims the value to the length asked for: two bytes of
  // 0x11223344 give 0x3344.
  EXPECT_EQ(v, 0x3344U);
  const auto w = wire();
  ASSERT_EQ(w.size(), 2U);
  // One register read takes two property requests: the first, with flags 2, carries the address to
  // the box, and the second, with flags 1, fetches the value.
  EXPECT_EQ(w[0].op, "ks.property");
  EXPECT_EQ(w[0].flags, 2U);
  EXPECT_EQ(w[0].sel, 0x1005U);
  // The buffer opens with the 16 bytes of the property set's id, which the comparison skips. Then
  // follow the selector 0x1005 and the flags 2 as little-endian 32-bit numbers, and after them the
  // length 02 and the address 40.
  ASSERT_EQ(w[0].data.size(), 32U);
  EXPECT_EQ(std::vector<std::uint8_t>(w[0].data.begin() + 16, w[0].data.end()),
            hex("05 10 00 00 02 00 00 00 02 40 00 00 00 00 00 00"));
  EXPECT_EQ(w[1].flags, 1U);
  const std::uint32_t nv = 0xAB;
  ASSERT_EQ(hresult(lib.write_register(0x41, 1, nv)), kS_OK);
  EXPECT_EQ(box.chip->register_value(0x41), 0xAB);
  const std::uint8_t sub = 0x12;
  std::uint8_t b = 0;
  ASSERT_EQ(hresult(lib.read_i2c(0x90, std::span<const std::uint8_t>(&sub, 1),
                                 std::span<std::uint8_t>(&b, 1))),
            kS_OK);
  EXPECT_EQ(b, 0x66);
  const std::uint8_t val = 0x67;
  ASSERT_EQ(hresult(lib.write_i2c(0x90, std::span<const std::uint8_t>(&sub, 1),
                                  std::span<const std::uint8_t>(&val, 1))),
            kS_OK);
  EXPECT_EQ(box.chip->i2c_register(0x90, 0x12), 0x67);
}

TEST_F(InitTest, BdaOpeningPrefersReceiversAndPicksTheRegisterFormByRevision) {
  auto box = sim::bridge_chip::make_bda_bridge(0x15);
  box.chip->set_register(0x0A, 0xA1);
  // The two addresses share their low byte 0x40 but hold different values, so an address cut to
  // eight bits would read 0x6B where 0x5A is expected.
  box.chip->set_register(0x0140, 0x5A);
  box.chip->set_register(0x40, 0x6B);
  plug(box.device);
  TraceCapture traces;
  ASSERT_EQ(opened(lib.open(DeviceClass::kBda)), 1);
  bool found = false;
  for (const auto& t : traces.texts()) {
    found = found || t.rfind("Found BDA Device Handle:0x", 0) == 0;
  }
  EXPECT_TRUE(found);
  std::uint32_t v = 0;
  clear_wire();
  ASSERT_EQ(hresult(read_into(lib.read_register(0x0140, 1), v)), kS_OK);  // wide form
  EXPECT_EQ(v, 0x5AU);
  // The last record on the wire tells the form used: selector 0x1006 for the address above 0xFF,
  // and 0x1036 for the one that fits in a byte.
  EXPECT_EQ(wire().back().sel, 0x1006U);
  ASSERT_EQ(hresult(read_into(lib.read_register(0x40, 1), v)), kS_OK);  // narrow form
  EXPECT_EQ(v, 0x6BU);
  EXPECT_EQ(wire().back().sel, 0x1036U);
  const std::uint32_t nv = 0x12;
  ASSERT_EQ(hresult(lib.write_register(0x41, 1, nv)), kS_OK);
  EXPECT_EQ(box.chip->register_value(0x41), 0x12);
}

TEST_F(InitTest, BdaOpeningFallsBackToVideoInputs) {
  // The final argument places the box among the video inputs instead of the receivers, so the
  // first search finds nothing.
  auto box = sim::bridge_chip::make_bda_bridge(0x15, {}, true);
  plug(box.device);
  TraceCapture traces;
  ASSERT_EQ(opened(lib.open(DeviceClass::kBda)), 1);
  bool found = false;
  for (const auto& t : traces.texts()) {
    // This wording differs from the trace of the receiver path and so proves which search found
    // the device. The handle value changes between runs, hence the comparison by prefix.
    found = found || t.rfind("Found BDA Device Num:0 DeviceHandle:0x", 0) == 0;
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(lib.device_class(), DeviceClass::kBda);
}

// --- slot placement -------------------------------------------------------------------

struct Placement {
  const char* name;
  std::vector<std::string> before;  // paths of the previous opening, slot order
  std::vector<std::string> found;   // discovery order now
  std::vector<std::string> after;   // slot order expected
};

class SlotPlacement : public ::testing::TestWithParam<Placement> {};

// The first call fills an empty table in discovery order, and the second places the new findings
// against it. The saved count is passed to both calls and must end as the number of devices found
// last.
TEST_P(SlotPlacement, KeepsSlotsOfDevicesFoundAgain) {
  DeviceTable table;
  int saved = 0;
  std::vector<FoundUnit> first;
  for (const auto& p : GetParam().before) {
    first.push_back(FoundUnit{p, nullptr, 0, Variant::kVireo, false});
  }
  place_found_units(table, saved, first);
  std::vector<FoundUnit> again;
  for (const auto& p : GetParam().found) {
    again.push_back(FoundUnit{p, nullptr, 0, Variant::kKite, true});
  }
  place_found_units(table, saved, again);
  EXPECT_EQ(saved, static_cast<int>(GetParam().after.size()));
  for (std::size_t i = 0; i < GetParam().after.size(); ++i) {
    EXPECT_EQ(table[i].path, GetParam().after[i]) << "slot " << i;
  }
}

// A device found again keeps its slot, and newcomers fill the gaps: after a, b the finding c, b
// puts c in slot 0. The slot must lie below the new count, though. In SlotBeyondNewCount, c held
// slot 2 but just two devices are found, so it is placed like a newcomer, in slot 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlotPlacement,
    ::testing::Values(Placement{"SameDevices", {"a", "b"}, {"b", "a"}, {"a", "b"}},
                      Placement{"OneNew", {"a", "b"}, {"c", "b"}, {"c", "b"}},
                      Placement{"Moved", {"a"}, {"z"}, {"z"}},
                      Placement{"SlotBeyondNewCount", {"a", "b", "c"}, {"c", "x"}, {"c", "x"}},
                      Placement{"Shrunk", {"a", "b", "c"}, {"x", "b"}, {"x", "b"}},
                      Placement{"Grown", {"a", "b"}, {"x", "b", "a"}, {"a", "b", "x"}},
                      Placement{"FirstOpening", {}, {"a", "b"}, {"a", "b"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SlotPlacementRules, AllFoundAgainKeepsVariantAndFlagOtherwiseTakesTheNewOnes) {
  DeviceTable table;
  int saved = 0;
  place_found_units(table, saved, {FoundUnit{"a", nullptr, 1, Variant::kVireo, true}});
  // The same path comes back with a different variant, flag and node. The variant and the flag
  // stay as first recorded, while the node is taken from the new finding.
  place_found_units(table, saved, {FoundUnit{"a", nullptr, 2, Variant::kKite, false}});
  EXPECT_EQ(table[0].variant, Variant::kVireo);
  EXPECT_TRUE(table[0].wide);
  EXPECT_EQ(table[0].node, 2U);
  place_found_units(table, saved, {FoundUnit{"b", nullptr, 3, Variant::kOsprey, false}});
  EXPECT_EQ(table[0].variant, Variant::kOsprey);
  // After an opening that found nothing, slots are assigned afresh.
  place_found_units(table, saved, {});
  EXPECT_EQ(saved, 0);
  // The path b held slot 0 before the empty opening. Were that still remembered, b would go back
  // there; instead c, found first, gets slot 0 and b gets slot 1.
  place_found_units(table, saved,
                    {FoundUnit{"c", nullptr, 0, Variant::kVireo, false},
                     FoundUnit{"b", nullptr, 0, Variant::kVireo, false}});
  EXPECT_EQ(table[0].path, "c");
  EXPECT_EQ(table[1].path, "b");
  // Paths are kept to 256 characters.
  place_found_units(table, saved,
                    {FoundUnit{std::string(300, 'p'), nullptr, 0, Variant::kVireo, false}});
  EXPECT_EQ(table[0].path.size(), 256U);
}

}  // namespace
}  // namespace qorvane::bridge
