#include <linux/videodev2.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/linux/errno_error.h"
#include "platform/linux/hidraw_service.h"
#include "platform/linux/udev_notifier.h"
#include "platform/linux/usb_presence.h"
#include "platform/linux/v4l2_video_service.h"
#include "tests/linux/udev_testbed.h"
#include "tests/linux/usb_descriptor_builder.h"

namespace qorvane::linux_platform {
namespace {

using testing_linux::FakeHidraw;
using testing_linux::FakeUvcNode;
using testing_linux::Testbed;
using Bytes = std::vector<std::uint8_t>;

const Guid kVendorUnit = guid_literal("5A215226-3289-4156-894A-5C557CDF9664");
const Guid kAudioUnit = guid_literal("63610682-5070-49AB-B8CC-B3855E8D221D");

// The box's HID interface: input report 1 (8 bytes), output reports 2 (4 bytes) and 3
// (10 bytes), feature report 7 (3 bytes).
const Bytes kBoxHid = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF,
                       0x00, 0x75, 0x08, 0x85, 0x01, 0x09, 0x02, 0x95, 0x08, 0x81, 0x02,  // input 1
                       0x85, 0x02, 0x09, 0x03, 0x95, 0x04, 0x91, 0x02,  // output 2
                       0x85, 0x03, 0x09, 0x04, 0x95, 0x0A, 0x91, 0x02,  // output 3
                       0x85, 0x07, 0x09, 0x05, 0x95, 0x03, 0xB1, 0x02,  // feature 7
                       0xC0};
// A HID interface without report ids: output fields of 3 and 4 bytes, a 7-byte input.
const Bytes kIdless = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF,
                       0x00, 0x75, 0x08, 0x09, 0x01, 0x95, 0x03, 0x91, 0x02, 0x09, 0x02,
                       0x95, 0x04, 0x91, 0x02, 0x09, 0x03, 0x95, 0x07, 0x81, 0x02, 0xC0};
const Bytes kMouse = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x30, 0x15, 0x81,
                      0x25, 0x7F, 0x75, 0x08, 0x95, 0x01, 0x81, 0x06, 0xC0};

// A system with the capture box (USB 1-2: video node, metadata node, HID interface), a mouse
// on another port and a video node that is not on USB.
class UdevBackends : public testing::Test {
 protected:
  UdevBackends() {
    box_ = bed_.add_usb_device(
        "1-2", 0xEB1A, 0x5125, 0x0100, "Capture Box",
        testing_linux::capture_box_descriptors(0xEB1A, 0x5125, kVendorUnit, kAudioUnit));
    const auto vc = bed_.add_usb_interface(box_, 0, 0x0E);
    const auto hid_if = bed_.add_usb_interface(box_, 2, 0x03);
    video_path_ = bed_.add_video(vc, 0, "Capture Box Video", &video_);
    bed_.add_video(vc, 1, "Capture Box Video", &metadata_);
    box_hidraw_ = bed_.add_hidraw(hid_if, 0, "0003:0000EB1A:00005125", &box_hid_);
    const auto mouse = bed_.add_usb_device("1-3", 0x046D, 0xC077, 0x7200, "Mouse",
                                           testing_linux::UsbDescriptorBuilder(0x046D, 0xC077)
                                               .configuration(1)
                                               .hid_interface(0)
                                               .build());
    bed_.add_hidraw(bed_.add_usb_interface(mouse, 0, 0x03), 1, "0003:0000046D:0000C077",
                    &mouse_hid_);
    bed_.add_video(bed_.add_platform_device("vivid.0"), 2, "vivid", &platform_video_);

    video_.add_control(3, 2, {Bytes(32, 0x11), 0x03});  // vendor unit, 32-byte control
    video_.add_control(4, 22, {Bytes(6, 0x22), 0x01});  // audio unit, read-only
    video_.add_control(4, 21, {Bytes(2, 0x00), 0x02});  // audio unit, write-only
  }

  // The kind of a failed request; nullopt when it succeeded.
  template <typename T>
  static std::optional<ErrorKind> kind_of(const Result<T>& result) {
    if (result) {
      return std::nullopt;
    }
    return result.error().kind;
  }

  // The entry of the last video input listing at `index`.
  FilterEntry listed(std::size_t index) {
    const auto entries = video_service_.list_category(video_category::kVideoInput);
    EXPECT_TRUE(entries);
    return entries && index < entries->size() ? (*entries)[index] : FilterEntry{};
  }

  std::shared_ptr<PropertyControl> bound_control(
      std::optional<std::vector<Guid>>* types = nullptr) {
    auto filter = video_service_.bind(video_category::kVideoInput, listed(0));
    if (!filter) {
      return nullptr;
    }
    if (types != nullptr) {
      if (auto nodes = (*filter)->topology_node_types()) {
        *types = std::move(*nodes);
      }
    }
    return (*filter)->control();
  }

  // The fakes outlive the testbed, whose worker thread calls them.
  FakeUvcNode video_{"Capture Box", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING};
  FakeUvcNode metadata_{"Capture Box", V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING};
  FakeUvcNode platform_video_{"vivid", V4L2_CAP_VIDEO_CAPTURE};
  FakeHidraw box_hid_{kBoxHid};
  FakeHidraw mouse_hid_{kMouse};
  FakeHidraw broken_hid_{{0x06, 0x00, 0xFF, 0xA1, 0x01, 0xC0, 0xC0}};
  FakeHidraw idless_hid_{kIdless};
  Testbed bed_;
  std::string box_;
  std::string video_path_;
  std::string box_hidraw_;
  UdevUsbPresence usb_;
  HidrawService hid_;
  V4l2VideoService video_service_;
};

TEST_F(UdevBackends, UsbPresenceMatchesExactIdentitiesOfUsbDevices) {
  EXPECT_TRUE(usb_.present(0xEB1A, 0x5125));
  EXPECT_TRUE(usb_.present(0x046D, 0xC077));
  EXPECT_FALSE(usb_.present(0xEB1A, 0x5126));
  EXPECT_FALSE(usb_.present(0x5125, 0xEB1A));
  bed_.remove(box_);
  EXPECT_FALSE(usb_.present(0xEB1A, 0x5125));
}

TEST_F(UdevBackends, HidInterfacesAreFoundWithTheirIdentityAndTables) {
  const auto paths = hid_.enumerate();
  ASSERT_TRUE(paths);
  EXPECT_EQ(*paths, (std::vector<std::string>{"/dev/hidraw0", "/dev/hidraw1"}));

  auto box = hid_.open("/dev/hidraw0", HidAccess::kQuery).value();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->path(), "/dev/hidraw0");
  const auto attributes = box->attributes();
  ASSERT_TRUE(attributes);
  EXPECT_EQ(attributes->vendor_id, 0xEB1A);
  EXPECT_EQ(attributes->product_id, 0x5125);
  EXPECT_EQ(attributes->version, 0x0100);

  const auto description = box->description();
  ASSERT_TRUE(description);
  EXPECT_EQ(description->caps.output_report_byte_length, 11);
  ASSERT_EQ(description->output_value_caps.size(), 2U);
  EXPECT_EQ(description->output_value_caps[1].report_id, 3);
  EXPECT_EQ(description->output_value_caps[1].report_count, 10);

  auto mouse = hid_.open("/dev/hidraw1", HidAccess::kReadWrite).value();
  ASSERT_TRUE(mouse);
  EXPECT_EQ(mouse->attributes()->product_id, 0xC077);

  // Only present hidraw nodes are opened.
  EXPECT_FALSE(hid_.open("/dev/hidraw7", HidAccess::kQuery));
  EXPECT_FALSE(hid_.open("/dev/video0", HidAccess::kQuery));
  EXPECT_FALSE(hid_.open("/etc/passwd", HidAccess::kQuery));
}

TEST_F(UdevBackends, ReportsMoveWholeThroughTheHidrawIoctls) {
  auto box = hid_.open("/dev/hidraw0", HidAccess::kQuery).value();
  ASSERT_TRUE(box);
  const Bytes output = {0x03, 0x0A, 0x00, 0x00, 0x00, 0xFF, 0x03, 0x01, 0x00, 0x00, 0xF9};
  EXPECT_TRUE(box->set_output(output));
  const Bytes feature = {0x07, 0xAA, 0xBB, 0xCC};
  EXPECT_TRUE(box->set_feature(feature));
  const auto sent = box_hid_.sent();
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[0].first, 'o');
  EXPECT_EQ(sent[0].second, output);
  EXPECT_EQ(sent[1].first, 'f');
  EXPECT_EQ(sent[1].second, feature);

  box_hid_.set_report('i', {0x01, 1, 2, 3, 4, 5, 6, 7, 8});
  box_hid_.set_report('f', {0x07, 9, 8, 7});
  Bytes input(9, 0);
  input[0] = 0x01;
  EXPECT_TRUE(box->get_input(input));
  EXPECT_EQ(input, (Bytes{0x01, 1, 2, 3, 4, 5, 6, 7, 8}));
  // A larger buffer is fine: only the whole report is asked for.
  Bytes big(0x600 + 9, 0);
  big[0] = 0x01;
  EXPECT_TRUE(box->get_input(big));
  EXPECT_EQ(big[8], 8);
  Bytes got(4, 0);
  got[0] = 0x07;
  EXPECT_TRUE(box->get_feature(got));
  EXPECT_EQ(got, (Bytes{0x07, 9, 8, 7}));
}

TEST_F(UdevBackends, ReportFailuresAreCleanFailures) {
  auto box = hid_.open("/dev/hidraw0", HidAccess::kQuery).value();
  ASSERT_TRUE(box);
  box_hid_.set_report('i', {0x01, 1, 2, 3, 4, 5, 6, 7, 8});
  const int before = box_hid_.ioctl_count();

  // No room for the whole report fetched, an empty buffer, a report the descriptor lacks:
  // refused without a word to the device.
  Bytes small(5, 0);
  small[0] = 0x01;
  EXPECT_EQ(kind_of(box->get_input(small)), ErrorKind::kInvalidRequest);
  EXPECT_EQ(kind_of(box->set_output(Bytes{})), ErrorKind::kInvalidRequest);
  EXPECT_EQ(kind_of(box->set_output(Bytes(11, 0x09))), ErrorKind::kInvalidRequest);
  EXPECT_EQ(box_hid_.ioctl_count(), before);

  // A short reply, a stalled report, a permission denial and a vanished node all fail.
  Bytes input(9, 0);
  input[0] = 0x01;
  box_hid_.shorten_replies(2);
  EXPECT_EQ(kind_of(box->get_input(input)), ErrorKind::kDeviceRefused) << "a short reply";
  box_hid_.shorten_replies(0);
  Bytes feature(4, 0);
  feature[0] = 0x07;
  EXPECT_FALSE(box->get_feature(feature)) << "the device has no answer for it";
  box_hid_.fail_with(EACCES);
  EXPECT_EQ(kind_of(box->get_input(input)), ErrorKind::kAccessDenied);
  // An unplug during a transfer: ENODEV, kept as the code.
  box_hid_.fail_with(ENODEV);
  const auto sent = box->set_output(Bytes(11, 0x03));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, ErrorKind::kNoDevice);
  EXPECT_EQ(sent.error().os_code, ENODEV);
  EXPECT_EQ(sent.error().context.rfind("HIDIOCSOUTPUT(11) on /dev/hidraw0: ", 0), 0U)
      << sent.error().context;
  EXPECT_EQ(kind_of(box->get_input(input)), ErrorKind::kNoDevice);

  // Gone from the system: no longer listed, no longer opened.
  bed_.remove(box_);
  const auto paths = hid_.enumerate();
  ASSERT_TRUE(paths);
  EXPECT_EQ(*paths, std::vector<std::string>{"/dev/hidraw1"});
  EXPECT_FALSE(hid_.open("/dev/hidraw0", HidAccess::kQuery));
}

// A report sent shorter than the descriptor's goes out padded with zeros to the whole
// report; without report ids that is the one report holding every field (here 3 + 4 bytes,
// 8 with the id byte 0 usbhid drops from the wire).
TEST_F(UdevBackends, ShortReportsGoOutPaddedToTheWholeReport) {
  FakeHidraw& idless = idless_hid_;
  const auto usb = bed_.add_usb_device(
      "2-2", 0x1234, 0x0002, 0x0001, "Id-less",
      testing_linux::UsbDescriptorBuilder(0x1234, 2).configuration(1).hid_interface(0).build());
  bed_.add_hidraw(bed_.add_usb_interface(usb, 0, 3), 6, "0003:00001234:00000002", &idless);
  auto device = hid_.open("/dev/hidraw6", HidAccess::kQuery).value();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->description()->caps.output_report_byte_length, 8);
  EXPECT_TRUE(device->set_output(Bytes{0x00, 0x0A, 0x0B, 0x0C}));
  EXPECT_TRUE(device->set_output(Bytes{0x00, 1, 2, 3, 4, 5, 6, 7}));

  auto box = hid_.open("/dev/hidraw0", HidAccess::kQuery).value();
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->set_output(Bytes{0x03, 0x0A}));
  EXPECT_TRUE(box->set_feature(Bytes{0x07}));

  const auto sent_idless = idless.sent();
  ASSERT_EQ(sent_idless.size(), 2U);
  EXPECT_EQ(sent_idless[0].second, (Bytes{0x00, 0x0A, 0x0B, 0x0C, 0, 0, 0, 0}));
  EXPECT_EQ(sent_idless[1].second, (Bytes{0x00, 1, 2, 3, 4, 5, 6, 7}));
  const auto sent_box = box_hid_.sent();
  ASSERT_EQ(sent_box.size(), 2U);
  EXPECT_EQ(sent_box[0].second, (Bytes{0x03, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(sent_box[1].second, (Bytes{0x07, 0, 0, 0}));

  // The answer of an interface without ids is fetched at its own length, id byte 0 first.
  idless.set_report('i', {0x00, 1, 2, 3, 4, 5, 6, 7});
  Bytes input(8, 0);
  EXPECT_TRUE(device->get_input(input));
  EXPECT_EQ(input, (Bytes{0x00, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(UdevBackends, MalformedReportDescriptorLeavesTheInterfaceWithoutTables) {
  FakeHidraw& broken = broken_hid_;
  const auto usb = bed_.add_usb_device(
      "2-1", 0x1234, 0x0001, 0x0001, "Odd",
      testing_linux::UsbDescriptorBuilder(0x1234, 1).configuration(1).hid_interface(0).build());
  bed_.add_hidraw(bed_.add_usb_interface(usb, 0, 3), 5, "0003:00001234:00000001", &broken);
  auto device = hid_.open("/dev/hidraw5", HidAccess::kQuery).value();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->attributes()->vendor_id, 0x1234);
  EXPECT_FALSE(device->description());
  // Without tables the buffer's own length is the report's.
  broken.set_report('f', {0x00, 1, 2});
  Bytes report(3, 0);
  EXPECT_TRUE(device->get_feature(report));
}

TEST_F(UdevBackends, VideoInputListsCaptureNodesWithTheirUsbIdentity) {
  const auto listed = video_service_.list_category(video_category::kVideoInput);
  ASSERT_TRUE(listed);
  const auto& entries = *listed;
  ASSERT_EQ(entries.size(), 2U) << "the metadata node is left out";
  EXPECT_EQ(entries[0].friendly_name, "Capture Box Video");
  EXPECT_EQ(entries[0].node, "/dev/video0");
  EXPECT_EQ(entries[0].device_path, "/dev/video0");
  EXPECT_EQ(entries[0].usb, (UsbInterfaceId{0xEB1A, 0x5125, 0, "1-2"}));
  EXPECT_EQ(entries[1].friendly_name, "vivid");
  EXPECT_EQ(entries[1].node, "/dev/video2");
  EXPECT_EQ(entries[1].device_path, "/dev/video2");
  EXPECT_FALSE(entries[1].usb) << "not on USB";

  const auto bda = video_service_.list_category(video_category::kBdaReceiver);
  ASSERT_TRUE(bda);
  EXPECT_TRUE(bda->empty());
  EXPECT_FALSE(video_service_.bind(video_category::kBdaReceiver, entries[0]));
  EXPECT_TRUE(video_service_.bind(video_category::kVideoInput, entries[0]))
      << "kept its own listing";
  FilterEntry unknown = entries[0];
  unknown.node = "/dev/video9";
  EXPECT_EQ(kind_of(video_service_.bind(video_category::kVideoInput, unknown)),
            ErrorKind::kNoDevice);
}

// The node goes before udev forgets the device (the kernel removes it first on unplug): an
// open of a node listed a moment ago that fails for want of it is an absent device, as is
// the node of a device whose driver let go of it. The same errno from a request on an open
// node keeps its own meaning (no such control).
TEST_F(UdevBackends, ANodeThatVanishedAfterTheListingIsNoDevice) {
  const FilterEntry video = listed(0);
  ASSERT_TRUE(hid_.enumerate());
  bed_.remove_node("/dev/video0");
  bed_.remove_node("/dev/hidraw0");
  ASSERT_EQ(hid_.enumerate()->size(), 2U) << "udev still lists the node";

  const auto bound = video_service_.bind(video_category::kVideoInput, video);
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().kind, ErrorKind::kNoDevice) << bound.error().describe();
  EXPECT_EQ(bound.error().os_code, ENOENT);
  const auto opened = hid_.open("/dev/hidraw0", HidAccess::kReadWrite);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, ErrorKind::kNoDevice) << opened.error().describe();
  EXPECT_EQ(opened.error().os_code, ENOENT);

  struct Case {
    int error;
    ErrnoCall call;
    ErrorKind kind;
  };
  const Case cases[] = {
      {ENOENT, ErrnoCall::kDeviceOpen, ErrorKind::kNoDevice},
      {ENODEV, ErrnoCall::kDeviceOpen, ErrorKind::kNoDevice},
      {ENXIO, ErrnoCall::kDeviceOpen, ErrorKind::kNoDevice},
      {EACCES, ErrnoCall::kDeviceOpen, ErrorKind::kAccessDenied},
      {ENOENT, ErrnoCall::kDeviceRequest, ErrorKind::kNotSupported},
      {ENODEV, ErrnoCall::kDeviceRequest, ErrorKind::kNoDevice},
      {ENOENT, ErrnoCall::kFile, ErrorKind::kFailed},
      {EACCES, ErrnoCall::kFile, ErrorKind::kAccessDenied},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_kind_of_errno(c.error, c.call), c.kind)
        << c.error << " from call kind " << static_cast<int>(c.call);
  }
}

TEST_F(UdevBackends, TopologyNodesAreTheUnitsOfTheVideoControlInterface) {
  std::optional<std::vector<Guid>> types;
  auto control = bound_control(&types);
  ASSERT_TRUE(control);
  ASSERT_TRUE(types);
  ASSERT_EQ(types->size(), 3U);
  EXPECT_NE((*types)[0], kNodeTypeDevSpecific);
  EXPECT_EQ((*types)[1], kNodeTypeDevSpecific);
  EXPECT_EQ((*types)[2], kNodeTypeDevSpecific);

  // The set-support probe answers from the descriptors alone.
  struct Probe {
    std::uint32_t node;
    Guid set;
    std::optional<ErrorKind> expected;  // nullopt: success
  };
  const Probe probes[] = {
      {1, kVendorUnit, std::nullopt},
      {2, kAudioUnit, std::nullopt},
      {1, kAudioUnit, ErrorKind::kNotSupported},
      {0, kVendorUnit, ErrorKind::kNotSupported},
      {3, kVendorUnit, ErrorKind::kInvalidRequest},
  };
  for (const auto& p : probes) {
    const auto answer =
        control->property({p.set, 0, kPropertySupportQuery | kPropertyOnNode, p.node}, {});
    EXPECT_EQ(kind_of(answer), p.expected) << p.node;
    EXPECT_EQ(answer.value_or(99), p.expected ? 99U : 0U) << p.node;
  }
  EXPECT_TRUE(video_.queries().empty());
  auto filter = video_service_.bind(video_category::kVideoInput, listed(0));
  ASSERT_TRUE(filter);
  EXPECT_TRUE((*filter)->create_node_instance(2));
  EXPECT_FALSE((*filter)->create_node_instance(3));
}

TEST_F(UdevBackends, PropertyRequestsBecomeUvcControlQueries) {
  auto control = bound_control();
  ASSERT_TRUE(control);
  Bytes data(32, 0);
  const PropertyRequest get{kVendorUnit, 2, kPropertyGet | kPropertyOnNode, 1};
  const auto got = control->property(get, data);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 32U);
  EXPECT_EQ(data, Bytes(32, 0x11));
  auto queries = video_.queries();
  ASSERT_EQ(queries.size(), 3U);
  EXPECT_EQ(queries[0].query, 0x85);  // GET_LEN first, as the driver needs
  EXPECT_EQ(queries[1].query, 0x86);  // GET_INFO
  EXPECT_EQ(queries[2].query, 0x81);  // GET_CUR
  for (const auto& q : queries) {
    EXPECT_EQ(q.unit, 3) << "node 1 is unit 3";
    EXPECT_EQ(q.selector, 2);
  }

  Bytes command(32, 0);
  command[0] = 0xA0;
  command[1] = 0x01;
  const PropertyRequest set{kVendorUnit, 2, kPropertySet | kPropertyOnNode, 1};
  ASSERT_TRUE(control->property(set, command));
  queries = video_.queries();
  ASSERT_EQ(queries.size(), 4U) << "length and info were kept from the first request";
  EXPECT_EQ(queries[3].query, 0x01);
  EXPECT_EQ(queries[3].data, command);

  Bytes audio(6, 0);
  ASSERT_TRUE(control->property({kAudioUnit, 22, kPropertyGet | kPropertyOnNode, 2}, audio));
  EXPECT_EQ(audio, Bytes(6, 0x22));
  Bytes volume = {0x10, 0x07};
  ASSERT_TRUE(control->property({kAudioUnit, 21, kPropertySet | kPropertyOnNode, 2}, volume));
  EXPECT_EQ(video_.control(4, 21).current, volume);
}

TEST_F(UdevBackends, PropertyFailuresAreTranslatedOnce) {
  auto control = bound_control();
  ASSERT_TRUE(control);
  Bytes wrong(31, 0);
  const PropertyRequest get{kVendorUnit, 2, kPropertyGet | kPropertyOnNode, 1};
  EXPECT_EQ(kind_of(control->property(get, wrong)), ErrorKind::kInvalidRequest)
      << "length mismatch";
  Bytes six(6, 0);
  EXPECT_EQ(kind_of(control->property({kAudioUnit, 22, kPropertySet | kPropertyOnNode, 2}, six)),
            ErrorKind::kNotSupported)
      << "a read-only control refuses SET";
  Bytes two(2, 0);
  EXPECT_EQ(kind_of(control->property({kAudioUnit, 21, kPropertyGet | kPropertyOnNode, 2}, two)),
            ErrorKind::kNotSupported)
      << "a write-only control refuses GET";
  // A buffer that carries its own property header is never a unit control's data.
  Bytes whole(32, 0);
  PropertyRequest carried = get;
  carried.header_in_data = true;
  EXPECT_EQ(kind_of(control->property(carried, whole)), ErrorKind::kNotSupported);
  Bytes short_of_header(kPropertyHeaderLength - 1, 0);
  EXPECT_EQ(kind_of(control->property(carried, short_of_header)), ErrorKind::kInvalidRequest);
  for (const auto& q : video_.queries()) {
    EXPECT_NE(q.query, 0x81) << "no GET_CUR after a refusal";
    EXPECT_NE(q.query, 0x01) << "no SET_CUR after a refusal";
  }
  EXPECT_EQ(kind_of(control->property({kVendorUnit, 9, kPropertyGet | kPropertyOnNode, 1}, two)),
            ErrorKind::kNotSupported)
      << "a control the unit lacks";
  EXPECT_EQ(kind_of(control->property({kVendorUnit, 2, kPropertyGet, 1}, wrong)),
            ErrorKind::kNotSupported)
      << "filter-level requests";

  Bytes data(32, 0);
  video_.fail_with(EACCES);
  const auto denied = control->property({kVendorUnit, 3, kPropertyGet | kPropertyOnNode, 1}, data);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().kind, ErrorKind::kAccessDenied);
  EXPECT_EQ(denied.error().os_code, EACCES);
  // An unplug during the transfer: the driver's ENODEV, kept as the code.
  video_.fail_with(ENODEV);
  const auto gone = control->property(get, data);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, ErrorKind::kNoDevice);
  EXPECT_EQ(gone.error().os_code, ENODEV);
  EXPECT_NE(gone.error().context.find("UVCIOC_CTRL_QUERY"), std::string::npos)
      << gone.error().context;
}

// uvcvideo hands a short device answer back as a positive byte count, not as an error; the
// bytes past it are not the device's.
TEST_F(UdevBackends, AShortControlReplyIsAFailure) {
  video_.add_control(3, 5, {Bytes(32, 0x33), 0x03, 16});
  auto control = bound_control();
  ASSERT_TRUE(control);
  Bytes data(32, 0);
  EXPECT_EQ(kind_of(control->property({kVendorUnit, 5, kPropertyGet | kPropertyOnNode, 1}, data)),
            ErrorKind::kDeviceRefused);
  ASSERT_FALSE(video_.queries().empty());
  EXPECT_EQ(video_.queries().back().query, 0x81) << "the GET_CUR went out";
}

TEST_F(UdevBackends, AVanishedOrBrokenVideoDeviceBindsCleanly) {
  const FilterEntry box = listed(0);
  // A node without USB descriptors has no topology.
  auto platform = video_service_.bind(video_category::kVideoInput, listed(1));
  ASSERT_TRUE(platform);
  EXPECT_FALSE((*platform)->topology_node_types());

  // Malformed descriptors (the last unit runs past the end): no topology either.
  Bytes broken = testing_linux::capture_box_descriptors(0xEB1A, 0x5125, kVendorUnit, kAudioUnit);
  broken.push_back(0x40);
  broken.push_back(0x24);
  bed_.set_attribute_binary(box_, "descriptors", broken);
  auto filter = video_service_.bind(video_category::kVideoInput, box);
  ASSERT_TRUE(filter);
  EXPECT_FALSE((*filter)->topology_node_types());
  EXPECT_FALSE((*filter)->control()->property(
      {kVendorUnit, 0, kPropertySupportQuery | kPropertyOnNode, 1}, {}));

  bed_.remove(box_);
  EXPECT_EQ(kind_of(video_service_.bind(video_category::kVideoInput, box)), ErrorKind::kNoDevice)
      << "the node is gone";
}

// Collects events from the monitor thread.
class EventLog {
 public:
  void add(const DeviceEvent& e) {
    std::lock_guard lock(mutex_);
    events_.push_back(e);
    cv_.notify_all();
  }
  // Waits (bounded, for the asynchronous delivery only) until `n` events arrived.
  std::vector<DeviceEvent> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= n; });
    return events_;
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<DeviceEvent> events_;
};

TEST_F(UdevBackends, PlugAndUnplugAreDeliveredForTheDeviceAndItsNodes) {
  UdevNotifier notifier;
  EventLog log;
  auto subscription = notifier.subscribe([&](const DeviceEvent& e) { log.add(e); });

  bed_.uevent(box_, "add");
  bed_.uevent(box_hidraw_, "add");
  bed_.uevent(video_path_, "add");
  bed_.uevent(video_path_, "change");  // neither arrival nor removal
  bed_.uevent(box_hidraw_, "remove");
  bed_.uevent(box_, "remove");
  const auto events = log.wait_for(5);
  ASSERT_EQ(events.size(), 5U);
  const DeviceEventKind kinds[] = {DeviceEventKind::kArrival, DeviceEventKind::kArrival,
                                   DeviceEventKind::kArrival, DeviceEventKind::kRemoval,
                                   DeviceEventKind::kRemoval};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(events[i].kind, kinds[i]) << i;
    EXPECT_EQ(events[i].vendor_id, 0xEB1A) << i;
    EXPECT_EQ(events[i].product_id, 0x5125) << i;
  }
  EXPECT_EQ(events[1].path, "/dev/hidraw0");
  EXPECT_EQ(events[2].path, "/dev/video0");
}

TEST_F(UdevBackends, NoCallAfterTheSubscriptionEndsEvenFromWithinTheHandler) {
  UdevNotifier notifier;
  EventLog first;
  EventLog own_end;
  std::unique_ptr<DeviceNotifier::Subscription> ending;
  ending = notifier.subscribe([&](const DeviceEvent& e) {
    ending.reset();  // ends itself on the monitor thread: must not deadlock
    own_end.add(e);  // and the handler still runs to its end
  });
  auto stopped = notifier.subscribe([&](const DeviceEvent& e) { first.add(e); });
  bed_.uevent(box_, "add");
  ASSERT_EQ(first.wait_for(1).size(), 1U);
  ASSERT_EQ(own_end.wait_for(1).size(), 1U);
  stopped.reset();

  // A later subscriber sees the next event; by then the ended ones would have too.
  EventLog witness;
  auto later = notifier.subscribe([&](const DeviceEvent& e) { witness.add(e); });
  bed_.uevent(box_, "remove");
  ASSERT_EQ(witness.wait_for(1).size(), 1U);
  later.reset();
  EXPECT_EQ(first.size(), 1U);
  EXPECT_EQ(own_end.size(), 1U);
}

}  // namespace
}  // namespace qorvane::linux_platform
