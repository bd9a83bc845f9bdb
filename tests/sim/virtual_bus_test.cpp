/*
 * Drives a virtual USB bus from both ends: tests plug in devices backed by small echo models, then
 * reach them through the handles the bus opens, as a client would. A HID transfer passes the fault
 * rules and, where the interface has a report descriptor, a length check before it gets to the
 * model; property requests go through a bound capture filter and one of its nodes. The wire log
 * records transfers, refused ones too, so a test can compare what the caller got, what the model
 * saw and what was logged.
 */
#include "sim/virtual_bus.h"

#include <thread>

#include <gtest/gtest.h>

#include "sim/fake_clock.h"
#include "sim/sim_platform.h"

namespace qorvane::sim {
namespace {

using std::chrono::milliseconds;

// A HID interface that keeps the last feature report set and answers gets with it.
class EchoHid final : public HidModel {
 public:
  bool set_feature(std::span<const std::uint8_t> report) override {
    // The id byte is kept as well, so last can be compared with the whole report that was sent.
    last.assign(report.begin(), report.end());
    ++sets;
    return true;
  }
  bool get_feature(std::span<std::uint8_t> report) override {
    // Byte 0 is the caller's report id and is left as it came. The copy ends at the shorter of the
    // two reports, so bytes past what was last set keep the caller's values.
    for (std::size_t i = 1; i < report.size() && i < last.size(); ++i) {
      report[i] = last[i];
    }
    return true;
  }
  std::vector<std::uint8_t> last;
  int sets = 0;
};

// A capture filter whose only unit answers get requests with the selector number.
class SelectorEcho final : public PropertyModel {
 public:
  HResult property(const PropertyRequest& request, std::span<std::uint8_t> data,
                   std::uint32_t& returned) override {
    // Only a get fills the buffer and sets the returned size; a set leaves both as they were.
    if ((request.flags & kPropertyGet) != 0) {
      std::fill(data.begin(), data.end(), static_cast<std::uint8_t>(request.id));
      returned = static_cast<std::uint32_t>(data.size());
    }
    // Selector 99 stands for a request the device refuses, in either direction.
    return request.id == 99 ? kE_FAIL : kS_OK;
  }
};

// Builds the device the tests plug in, with one HID interface and one capture function. Either
// model may be null when a test does not use that side; the interface is still there and still
// listed.
VirtualUsbDevice box(std::shared_ptr<HidModel> hid, std::shared_ptr<PropertyModel> properties) {
  VirtualUsbDevice d;
  d.vendor_id = 0x1234;
  d.product_id = 0xABCD;
  d.port = "1-2";
  VirtualHidInterface iface;
  iface.attributes = {0x1234, 0xABCD, 0x0100};
  // This length alone does not hold transfers to it: tests that set no report descriptor send
  // reports of 2 and 5 bytes and get them through.
  iface.description.caps.feature_report_byte_length = 41;
  iface.model = std::move(hid);
  d.hid.push_back(iface);
  VirtualVideoFunction fn;
  // Position in this list is the node number, so the tests that send property requests use node 1,
  // the device-specific one.
  fn.node_types = {Guid{}, kNodeTypeDevSpecific};
  fn.model = std::move(properties);
  d.video.push_back(fn);
  return d;
}

class VirtualBusTest : public ::testing::Test {
 protected:
  VirtualBusTest() { sim.wire().set_capture(true); }
  // The order of these members matters: sim is built on clock, and bus refers to an object inside
  // sim.
  FakeClock clock;
  SimPlatform sim{clock};
  VirtualBus& bus = sim.bus();
  std::shared_ptr<EchoHid> hid = std::make_shared<EchoHid>();
};

TEST_F(VirtualBusTest, PlugAndUnplugAreSeenByPresenceEnumerationAndNotifications) {
  std::vector<DeviceEvent> events;
  // The callback writes to events, which is declared first and so outlives the subscription.
  auto sub = bus.subscribe([&](const DeviceEvent& e) { events.push_back(e); });
  EXPECT_FALSE(bus.present(0x1234, 0xABCD));
  const auto id = bus.plug(box(hid, nullptr));
  EXPECT_TRUE(bus.present(0x1234, 0xABCD));
  EXPECT_FALSE(bus.present(0x1234, 0xABCE));
  EXPECT_EQ(bus.enumerate()->size(), 1U);
  EXPECT_TRUE(bus.unplug(id));
  // An id is good for one unplug; a second one reports failure and, as the event count below
  // shows, sends no second removal.
  EXPECT_FALSE(bus.unplug(id));
  EXPECT_FALSE(bus.present(0x1234, 0xABCD));
  EXPECT_TRUE(bus.enumerate()->empty());
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].kind, DeviceEventKind::kArrival);
  EXPECT_EQ(events[1].kind, DeviceEventKind::kRemoval);
  EXPECT_EQ(events[1].vendor_id, 0x1234);
  sub.reset();
  bus.plug(box(hid, nullptr));
  EXPECT_EQ(events.size(), 2U);  // no calls after the subscription ended
}

TEST_F(VirtualBusTest, HidTransfersReachTheModelAndTheWireLog) {
  bus.plug(box(hid, nullptr));
  const auto path = bus.enumerate()->at(0);
  auto opened = bus.open(path, HidAccess::kReadWrite);
  ASSERT_TRUE(opened);
  auto dev = std::move(*opened);
  EXPECT_EQ(dev->attributes()->product_id, 0xABCD);
  const std::vector<std::uint8_t> cmd{0x87, 0x08, 0x00, 0x00, 0x04};
  EXPECT_TRUE(dev->set_feature(cmd));
  std::vector<std::uint8_t> answer(5, 0);
  // The caller names the report it wants in byte 0; the model fills in only the bytes after it.
  answer[0] = 0x87;
  EXPECT_TRUE(dev->get_feature(answer));
  EXPECT_EQ(answer, cmd);
  const auto log = sim.wire().records();
  ASSERT_EQ(log.size(), 2U);
  EXPECT_EQ(log[0].op, "hid.set_feature");
  EXPECT_EQ(log[0].report, 0x87);
  EXPECT_EQ(log[1].op, "hid.get_feature");
  EXPECT_EQ(log[1].data, cmd);
  EXPECT_EQ(log[1].device, path);
}

// An interface that hands out its report descriptor is held to the report lengths it gives,
// as a core that sends or fetches anything but a whole report would be refused or padded by
// a real backend: feature report 0x87 of 4 bytes (5 with the id) in one descriptor, and in
// the other, without report ids, one 7-byte feature report (8 with the id byte 0).
const std::vector<std::uint8_t> kWithIds = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15,
                                            0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x85, 0x87,
                                            0x09, 0x87, 0x95, 0x04, 0xB1, 0x02, 0xC0};
const std::vector<std::uint8_t> kWithoutIds = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
    0x09, 0x01, 0x95, 0x03, 0xB1, 0x02, 0x09, 0x02, 0x95, 0x04, 0xB1, 0x02, 0xC0};

struct LengthCase {
  const char* name;
  const std::vector<std::uint8_t>* descriptor;
  std::vector<std::uint8_t> report;  // sent, and fetched into a buffer of its size
  bool taken;
};

// Combines the bus fixture with the parameter, so each case gets a bus, a wire log and an EchoHid
// of its own, with sets starting at 0.
class ReportLengths : public VirtualBusTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(ReportLengths, OnlyWholeReportsReachTheDevice) {
  const LengthCase& c = GetParam();
  VirtualUsbDevice d = box(hid, nullptr);
  d.hid[0].report_descriptor = *c.descriptor;
  bus.plug(d);
  // Query access is enough to send and fetch feature reports.
  auto dev = bus.open(bus.enumerate()->at(0), HidAccess::kQuery).value();
  const auto sent = dev->set_feature(c.report);
  ASSERT_EQ(sent.ok(), c.taken);
  if (!c.taken) {
    EXPECT_EQ(sent.error().kind, ErrorKind::kInvalidRequest);
    EXPECT_EQ(hid->sets, 0) << "nothing reached the device";
    // The refusal happens before the model is called, but the attempt is still logged, marked as
    // failed.
    EXPECT_FALSE(sim.wire().records().back().ok);
  } else {
    EXPECT_EQ(hid->last, c.report);
  }
}

// The refused cases separate the reasons. With ids a whole report is 5 bytes, so 3 and 6 fail on
// length, while 0x86 has the right length and fails on its id alone. Without ids it is 8 bytes: 4
// and 9 fail on length, and the last case has 8 but starts with 0x87 where the id byte must be 0.
INSTANTIATE_TEST_SUITE_P(
    Sim, ReportLengths,
    ::testing::Values(
        LengthCase{"WholeWithId", &kWithIds, {0x87, 1, 2, 3, 4}, true},
        LengthCase{"ShortWithId", &kWithIds, {0x87, 1, 2}, false},
        LengthCase{"LongWithId", &kWithIds, {0x87, 1, 2, 3, 4, 0}, false},
        LengthCase{"UnknownId", &kWithIds, {0x86, 1, 2, 3, 4}, false},
        LengthCase{"WholeWithoutIds", &kWithoutIds, {0, 1, 2, 3, 4, 5, 6, 7}, true},
        LengthCase{"FirstFieldOnly", &kWithoutIds, {0, 1, 2, 3}, false},
        LengthCase{"LongWithoutIds", &kWithoutIds, std::vector<std::uint8_t>(9, 0), false},
        LengthCase{"IdOnAnInterfaceWithout", &kWithoutIds, {0x87, 1, 2, 3, 4, 5, 6, 7}, false}),
    [](const auto& p) { return std::string(p.param.name); });

// A fetch hands the device the report at its own length: a longer buffer keeps its tail, a
// shorter one cannot hold the report and is refused.
TEST_F(VirtualBusTest, FetchesAskForTheWholeReportOnly) {
  VirtualUsbDevice d = box(hid, nullptr);
  d.hid[0].report_descriptor = kWithIds;
  bus.plug(d);
  auto dev = bus.open(bus.enumerate()->at(0), HidAccess::kQuery).value();
  ASSERT_TRUE(dev->set_feature(std::vector<std::uint8_t>{0x87, 1, 2, 3, 4}));
  // The buffer is 2 bytes longer than the 5-byte report; the 0xEE marks show whether anything
  // writes past the report's end.
  std::vector<std::uint8_t> longer{0x87, 0, 0, 0, 0, 0xEE, 0xEE};
  ASSERT_TRUE(dev->get_feature(longer));
  EXPECT_EQ(longer, (std::vector<std::uint8_t>{0x87, 1, 2, 3, 4, 0xEE, 0xEE}));
  // The log holds the report as the device was asked for it, not the caller's 7-byte buffer.
  EXPECT_EQ(sim.wire().records().back().data.size(), 5U);
  std::vector<std::uint8_t> shorter{0x87, 0, 0};
  const auto got = dev->get_feature(shorter);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ErrorKind::kInvalidRequest);
  // A refused fetch writes nothing, not even the part that would have fitted.
  EXPECT_EQ(shorter, (std::vector<std::uint8_t>{0x87, 0, 0}));
}

TEST_F(VirtualBusTest, FailNTimesThenTransfersGoThrough) {
  bus.plug(box(hid, nullptr));
  auto dev = bus.open(bus.enumerate()->at(0), HidAccess::kQuery).value();
  // The last two numbers are how many matching transfers pass first and how many are then hit: of
  // four sends the 1st passes, the 2nd and 3rd fail, and the 4th passes because the rule is used
  // up.
  bus.faults().add(FaultRule{"", "hid.set_feature", 0x87, FaultAction::kFail, 1, 2});
  const std::vector<std::uint8_t> r87{0x87, 1}, r93{0x93, 1};
  std::vector<bool> results;
  for (int i = 0; i < 4; ++i) {
    const auto sent = dev->set_feature(r87);
    results.push_back(sent.ok());
    if (!sent) {
      EXPECT_EQ(sent.error().kind, ErrorKind::kDeviceRefused) << "a plain failure fault";
    }
  }
  EXPECT_EQ(results, (std::vector<bool>{true, false, false, true}));  // skip 1, fail 2
  EXPECT_TRUE(dev->set_feature(r93));  // other report ids are untouched
  // Two of the four 0x87 reports and the one 0x93 report; failed transfers never reach the model.
  EXPECT_EQ(hid->sets, 3);
}

TEST_F(VirtualBusTest, FailedGetLeavesTheCallersBufferAlone) {
  bus.plug(box(hid, nullptr));
  auto dev = bus.open(bus.enumerate()->at(0), HidAccess::kQuery).value();
  // The rule names no report id, so it applies to the fetch of 0x93 below.
  bus.faults().add(FaultRule{"", "hid.get_feature", std::nullopt, FaultAction::kFail});
  std::vector<std::uint8_t> buf{0x93, 0xEE, 0xEE};
  EXPECT_FALSE(dev->get_feature(buf));
  EXPECT_EQ(buf, (std::vector<std::uint8_t>{0x93, 0xEE, 0xEE}));
  EXPECT_FALSE(sim.wire().records().back().ok);
}

TEST_F(VirtualBusTest, HangAsksTheClockForTheGivenTime) {
  bus.plug(box(hid, nullptr));
  auto dev = bus.open(bus.enumerate()->at(0), HidAccess::kQuery).value();
  // Skips no transfer and hits one. The 5 seconds are slept on the fake clock, which is why they
  // can be checked in its list without real waiting.
  bus.faults().add(FaultRule{"", "", std::nullopt, FaultAction::kHang, 0, 1, milliseconds(5000)});
  const std::vector<std::uint8_t> r{0x87, 1};
  EXPECT_TRUE(dev->set_feature(r));  // a hang delays the transfer but lets it through
  EXPECT_EQ(clock.sleeps(), std::vector<Clock::Duration>{milliseconds(5000)});
}

TEST_F(VirtualBusTest, DeviceVanishingMidTransferIsUnpluggedAndItsHandlesGoDead) {
  std::vector<DeviceEventKind> events;
  auto sub = bus.subscribe([&](const DeviceEvent& e) { events.push_back(e.kind); });
  bus.plug(box(hid, std::make_shared<SelectorEcho>()));
  auto dev = bus.open(bus.enumerate()->at(0), HidAccess::kQuery).value();
  // The filter and its node must be opened before the fault strikes: once the device is gone, it
  // could no longer be listed or bound.
  const auto entries = bus.list_category(video_category::kVideoInput).value();
  auto filter = bus.bind(video_category::kVideoInput, entries.at(0)).value();
  auto control = filter->create_node_instance(1).value();
  bus.faults().add(FaultRule{"", "hid.set_feature", std::nullopt, FaultAction::kVanish});
  const std::vector<std::uint8_t> r{0x87, 1};
  // The unplug during the transfer, and every use of the dead handles afterwards, say that
  // the device is gone and keep the platform's code for it.
  const auto sent = dev->set_feature(r);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, ErrorKind::kNoDevice);
  EXPECT_EQ(sent.error().os_code, static_cast<std::uint32_t>(kE_DEVICE_GONE));
  // The vanishing device sends the same removal event as an explicit unplug, and sends it once.
  EXPECT_EQ(events,
            (std::vector<DeviceEventKind>{DeviceEventKind::kArrival, DeviceEventKind::kRemoval}));
  EXPECT_FALSE(bus.present(0x1234, 0xABCD));
  const auto attributes = dev->attributes();
  ASSERT_FALSE(attributes);
  EXPECT_EQ(attributes.error().kind, ErrorKind::kNoDevice);
  std::vector<std::uint8_t> data(4);
  // The fault struck a HID transfer, yet the capture side is dead too, since the device leaves
  // with all its interfaces.
  const auto got =
      control->property(PropertyRequest{Guid{}, 2, kPropertyGet | kPropertyOnNode, 1}, data);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ErrorKind::kNoDevice);
  EXPECT_EQ(got.error().os_code, static_cast<std::uint32_t>(kE_DEVICE_GONE));
  // The device went before the report was handed over, so the model saw nothing.
  EXPECT_EQ(hid->sets, 0);
}

TEST_F(VirtualBusTest, CaptureFiltersListWithTheirUsbIdentityAndAnswerPropertyRequests) {
  auto d = box(nullptr, std::make_shared<SelectorEcho>());
  // Node 0 is listed among the node types but cannot be instantiated, which is a refusal by the
  // device; node 2 lies past the two listed nodes and is an invalid request.
  d.video[0].broken_nodes = {0};
  VirtualVideoFunction no_path;
  no_path.device_path = "";
  // A filter that is not on USB must still be listed, only without a device path or USB identity.
  no_path.on_usb = false;
  d.video.push_back(no_path);
  VirtualVideoFunction bda;
  bda.category = video_category::kBdaReceiver;
  d.video.push_back(bda);
  bus.plug(d);

  auto listed = bus.list_category(video_category::kVideoInput);
  ASSERT_TRUE(listed);
  auto entries = *listed;
  // Three functions were plugged, but the one in the BDA category is listed only under its own.
  ASSERT_EQ(entries.size(), 2U);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the rest of the path open.
  EXPECT_EQ(entries[0].device_path->rfind("\\\\?\\usb#vid_1234&pid_abcd&mi_00#1-2#", 0), 0U)
      << *entries[0].device_path;
  EXPECT_EQ(entries[0].usb, (UsbInterfaceId{0x1234, 0xABCD, 0, "1-2"}));
  EXPECT_EQ(entries[0].node, "sim:video#vid_1234&pid_abcd&mi_00#1-2");
  EXPECT_FALSE(entries[1].device_path);
  EXPECT_FALSE(entries[1].usb);
  EXPECT_EQ(bus.list_category(video_category::kBdaReceiver)->size(), 1U);

  auto bound = bus.bind(video_category::kVideoInput, entries[0]);
  ASSERT_TRUE(bound);
  auto filter = *bound;
  EXPECT_EQ(filter->topology_node_types()->size(), 2U);
  EXPECT_EQ(filter->create_node_instance(0).error().kind, ErrorKind::kDeviceRefused);
  EXPECT_EQ(filter->create_node_instance(2).error().kind, ErrorKind::kInvalidRequest);
  auto instance = filter->create_node_instance(1);
  ASSERT_TRUE(instance);
  auto node = *instance;
  std::vector<std::uint8_t> data(3);
  const Guid set = guid_literal("5A215226-3289-4156-894A-5C557CDF9664");
  const auto got =
      node->property(PropertyRequest{set, 26, kPropertyGet | kPropertyOnNode, 1}, data);
  ASSERT_TRUE(got);
  // SelectorEcho fills the whole buffer with the selector, so 3 bytes of 26 show that the request
  // id and the full buffer size reached the model.
  EXPECT_EQ(data, (std::vector<std::uint8_t>{26, 26, 26}));
  EXPECT_EQ(*got, 3U);
  const auto refused =
      node->property(PropertyRequest{set, 99, kPropertySet | kPropertyOnNode, 1}, data);
  ASSERT_FALSE(refused);
  // The model's failure code becomes the general kind that callers act on, while the original code
  // stays available beside it.
  EXPECT_EQ(refused.error().kind, ErrorKind::kDeviceRefused);
  EXPECT_EQ(refused.error().os_code, static_cast<std::uint32_t>(kE_FAIL));
  const auto log = sim.wire().records();
  // Only the two property requests are logged; listing, binding and making nodes, including the
  // two that were refused, leave no record.
  ASSERT_EQ(log.size(), 2U);
  EXPECT_EQ(log[0].op, "xu.get");
  EXPECT_EQ(log[0].sel, 26U);
  EXPECT_EQ(log[0].node, 1U);
  EXPECT_EQ(log[0].set, set);
  EXPECT_EQ(log[1].op, "xu.set");
  EXPECT_FALSE(log[1].ok);
  // Everything but the node still matches a plugged filter, so bind has to find the filter by its
  // node and must not settle for the same device path.
  FilterEntry gone = entries[0];
  gone.node = "sim:video#vid_1234&pid_abcd&mi_00#9-9";
  EXPECT_EQ(bus.bind(video_category::kVideoInput, gone).error().kind, ErrorKind::kNoDevice);
  EXPECT_EQ(bus.bind(video_category::kBdaReceiver, entries[0]).error().kind, ErrorKind::kNoDevice)
      << "an entry of another category";
}

TEST_F(VirtualBusTest, SamePortGivesTheSamePathsAfterReplugging) {
  auto id = bus.plug(box(hid, nullptr));
  const auto before = bus.enumerate()->at(0);
  bus.unplug(id);
  bus.plug(box(hid, nullptr));
  // The path follows from the port and the device rather than from the plug id, so a path kept by
  // a program still works after replugging into the same port.
  EXPECT_EQ(bus.enumerate()->at(0), before);
}

TEST_F(VirtualBusTest, TransfersFromManyThreadsWhilePluggingAreSafe) {
  bus.plug(box(hid, nullptr));  // stays plugged throughout
  // Counts the workers still busy; the plugger goes on plugging and unplugging until the last one
  // has taken it to 0.
  std::atomic<int> running{3};
  std::thread plugger([&] {
    while (running > 0) {
      auto other = box(std::make_shared<EchoHid>(), nullptr);
      other.port.clear();  // a port of its own, so its paths differ from the first box's
      const auto id = bus.plug(other);
      bus.unplug(id);
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        const auto paths = bus.enumerate();
        for (const auto& p : *paths) {
          // A path may be stale by now, as the plugger can remove its box between the listing and
          // the open, or between the open and the transfer. Both failures are expected and
          // ignored.
          if (auto dev = bus.open(p, HidAccess::kQuery)) {
            const std::vector<std::uint8_t> r{0x87, 2};
            (void)(*dev)->set_feature(r);
          }
        }
      }
      --running;
    });
  }
  for (auto& w : workers) {
    w.join();
  }
  plugger.join();
  // 3 workers * 100 rounds, each reaching the box that stays plugged; the other boxes have models
  // of their own and are not counted. The model's counter is a plain int, so the exact total also
  // depends on the bus letting only one transfer at a time into a model.
  EXPECT_EQ(hid->sets, 300);
}

}  // namespace
}  // namespace qorvane::sim
