/*
 * Presents a simulated box to the kernel's host stack as a USB device: it builds the descriptors
 * the host reads and translates the control requests that arrive into calls on the box's model.
 * The constructor picks the model for the transport, and plug() hands the descriptors and a
 * handler to the gadget. From then on answer() deals with strings and alternate settings itself
 * and sends the rest to hid_request or, through uvc_request, to unit_request. control_length
 * serves both the descriptors and the answers, so the controls declared at plug time follow the
 * same table as the ones answered later. A request that no branch recognises is stalled.
 */
#include "tests/kernel/kernel_box.h"

#include <linux/usb/video.h>

#include <algorithm>

#include "sim/boxes/boxes.h"
#include "sim/boxes/bridge_box.h"
#include "sim/boxes/hid_only_box.h"
#include "sim/boxes/hid_presentation.h"

namespace qorvane::kernel_tests {
namespace {

const Guid kVireo = guid_literal("5A215226-3289-4156-894A-5C557CDF9664");
const Guid kOsprey = guid_literal("C66D125B-0480-0844-8C26-B8363A84DE63");
const Guid kAudio = guid_literal("63610682-5070-49AB-B8CC-B3855E8D221D");

// Bit 7 marks an IN endpoint and the low bits give its number, so 0x85 is IN 5 and 0x81 is IN 1.
// Both must agree with the endpoint file names that descriptors() hands to the gadget.
constexpr std::uint8_t kHidInterruptIn = 0x85;  // dummy_hcd's ep5in-int
constexpr std::uint8_t kVideoBulkIn = 0x81;     // dummy_hcd's ep1in-bulk
constexpr std::uint8_t kRequestErrorCodeControl = 0x02;
constexpr std::uint8_t kHidGetReport = 0x01;
constexpr std::uint8_t kHidSetReport = 0x09;
constexpr std::uint8_t kHidSetIdle = 0x0A;
constexpr std::uint8_t kHidReportDescriptor = 0x22;

const char* const kManufacturer = "Qorvane test";
const char* const kProduct = "Capture box";

Bytes interface_descriptor(std::uint8_t number, std::uint8_t endpoints, std::uint8_t cls,
                           std::uint8_t sub_class) {
  return {9, USB_DT_INTERFACE, number, 0, endpoints, cls, sub_class, 0, 0};
}

void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// The 26 bytes of a UVC 1.0 probe or commit control: format 1, frame 1, 30 frames a second.
Bytes streaming_parameters() {
  // The fields add up to 2 + 1 + 1 + 4 + 5 * 2 + 4 + 4 = 26 bytes. Their order is the wire layout,
  // so a field moved or left out shifts all that follow it.
  Bytes b;
  put16(b, 0);  // bmHint
  b.push_back(1);
  b.push_back(1);
  // The frame interval counts units of 100 ns: 333333 of them are about 1/30 s. It must match the
  // single interval in the frame descriptor, as must the 640 * 480 * 2 = 614400 byte frame size
  // below.
  put32(b, 333333);
  put16(b, 0);  // wKeyFrameRate
  put16(b, 0);  // wPFrameRate
  put16(b, 0);  // wCompQuality
  put16(b, 0);  // wCompWindowSize
  put16(b, 0);  // wDelay
  put32(b, 640 * 480 * 2);
  put32(b, 512);
  return b;
}

}  // namespace

// Sets up either hid_ with a report descriptor or property_model_ with unit_set_, never both. The
// request methods use the pointer of their own transport without a null check and rely on answer()
// to route by transport_.
KernelBox::KernelBox(Transport transport, int device_type, std::uint16_t vendor,
                     std::uint16_t product)
    : transport_(transport), device_type_(device_type), vendor_(vendor), product_(product) {
  switch (transport_) {
    case Transport::kHidOnly:
    case Transport::kHidOnlyWithoutIds: {
      auto box = std::make_shared<sim::HidOnlyBox>(
          sim::HidOnlyBoxOptions{.report_ids = transport_ == Transport::kHidOnly});
      box_ = box;
      hid_ = box;
      report_descriptor_ = box->report_descriptor();
      break;
    }
    case Transport::kHidBridge: {
      auto box = std::make_shared<sim::BridgeBox>(device_type_);
      box_ = box;
      hid_ = std::make_shared<sim::BridgeChipOverHid>(box);
      report_descriptor_ = sim::hid_bridge_report_descriptor();
      break;
    }
    case Transport::kUvc: {
      // The box the simulator plugs; its capture function's model answers the unit.
      sim::BoxKit kit = sim::make_box(device_type_, vendor_, product_);
      box_ = kit.box;
      property_model_ = kit.devices.at(0).video.at(0).model;
      unit_set_ = device_type_ == 1                        ? kAudio
                  : device_type_ == 4 || device_type_ == 5 ? kOsprey
                                                           : kVireo;
      break;
    }
  }
  // A UVC box leaves the report descriptor empty, so it gets no layout. hid_request also copes
  // with an unset layout and then sizes a report by the host's length alone.
  if (!report_descriptor_.empty()) {
    report_layout_ = parse_hid_report_descriptor(report_descriptor_);
  }
}

// The body runs before any member is destroyed, so the device is pulled while the models its
// handler calls still exist.
KernelBox::~KernelBox() { gadget_.unplug(); }

// A result of 0 means two things to the callers: descriptors() leaves the selector out of the
// unit's bitmap, and unit_request stalls whatever is asked of it.
std::uint16_t KernelBox::control_length(std::uint8_t selector) const {
  if (unit_set_ == kAudio) {
    switch (selector) {
      case 21:  // {control id, value}
        return 2;
      case 22:  // the six state bytes
        return 6;
      case 23:  // apply
      case 27:  // headset
        return 1;
      default:
        return 0;
    }
  }
  if (unit_set_ == kOsprey) {
    return selector == 1 ? 30 : selector == 2 ? 256 : 0;
  }
  switch (selector) {
    case 1:
      return 1;
    case 2:
    case 3:
    case 4:
    case 5:
    case 10:
    case 11:
      // Starts at 1, so these selectors count as present when the first descriptors are built. It
      // is atomic because requests read and change it on the gadget's thread while control_length
      // is open to other callers.
      return vireo_data_len_.load();  // as long as the last XU_DATA_LEN said
    case 20:
    case 21:
    case 26:
    case 27:
    case 29:
    case 30:
      return 32;
    default:
      return 0;
  }
}

GadgetDescriptors KernelBox::descriptors() const {
  GadgetDescriptors d;
  if (transport_ != Transport::kUvc) {
    d.device = device_descriptor(vendor_, product_, 0, 0, 0);
    // These seven bytes and the two length bytes appended next make the 9 in byte 0. The length
    // must be the real size of the report descriptor, which the host fetches afterwards through
    // hid_request.
    Bytes hid_class = {9, 0x21, 0x11, 0x01, 0x00, 0x01, kHidReportDescriptor};
    put16(hid_class, static_cast<std::uint16_t>(report_descriptor_.size()));
    for (const bool high : {false, true}) {
      Bytes body = interface_descriptor(0, 1, 0x03, 0x00);
      append(body, hid_class);
      // Both intervals mean 8 ms: full speed counts milliseconds, while high speed takes 2^(7-1) =
      // 64 microframes of 125 us.
      append(body, endpoint_descriptor(kHidInterruptIn, USB_ENDPOINT_XFER_INT, 64, high ? 7 : 8));
      (high ? d.high_speed_config : d.full_speed_config) = configuration(1, body);
    }
    d.endpoints.push_back({"ep5in-int",
                           endpoint_descriptor(kHidInterruptIn, USB_ENDPOINT_XFER_INT, 64, 8),
                           endpoint_descriptor(kHidInterruptIn, USB_ENDPOINT_XFER_INT, 64, 7)});
    return d;
  }
  // A UVC 1.0 function: camera terminal -> processing unit -> extension unit -> streaming
  // output terminal, and one bulk streaming interface with one uncompressed format.
  d.device = device_descriptor(vendor_, product_, 0xEF, 0x02, 0x01);
  // Camera terminal: no optics, bControlSize 3, no controls.
  Bytes units = {0x12, 0x24, 0x02, 1, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
  append(units, {0x0B, 0x24, 0x05, 2, 1, 0, 0, 2, 0, 0, 0});  // processing unit, no controls
  // Byte 0 is the descriptor's length, held at 0 until the unit is complete and then set from its
  // size: 4 + 16 + 4 + 4 + 1 = 29.
  Bytes unit = {0, 0x24, 0x06, kUnitId};
  const auto code = unit_set_.to_bytes();
  unit.insert(unit.end(), code.begin(), code.end());
  std::uint32_t controls = 0;
  std::uint8_t count = 0;
  for (std::uint8_t selector = 1; selector <= 32; ++selector) {
    if (control_length(selector) != 0) {
      // Selector n is bit n - 1. The audio unit's selectors 21, 22, 23 and 27 give 0x04700000 with
      // a count of 4.
      controls |= 1U << (selector - 1);
      ++count;
    }
  }
  // The control count, one input pin, its source (the processing unit, 2) and the size of the
  // bitmap, whose four bytes must follow at once.
  unit.insert(unit.end(), {count, 1, 2, 4});
  put32(unit, controls);
  unit.push_back(0);
  unit[0] = static_cast<std::uint8_t>(unit.size());
  append(units, unit);
  append(units, {0x09, 0x24, 0x03, 4, 0x01, 0x01, 0, kUnitId, 0});  // streaming output
  Bytes header = {0x0D, 0x24, 0x01, 0x00, 0x01};
  // The total covers this 13-byte header and the units but not the interface descriptor before
  // them: 13 + 18 + 11 + 29 + 9 = 80.
  put16(header, static_cast<std::uint16_t>(0x0D + units.size()));
  put32(header, 48000000);
  header.insert(header.end(), {1, 1});  // one streaming interface: 1

  Bytes streaming = {0x1B, 0x24, 0x04, 1, 1};  // uncompressed YUY2
  streaming.insert(streaming.end(), {0x59, 0x55, 0x59, 0x32, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                     0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
  streaming.insert(streaming.end(), {16, 1, 0, 0, 0, 0});
  Bytes frame = {0x1E, 0x24, 0x05, 1, 0};
  put16(frame, 640);
  put16(frame, 480);
  // Bits per second, 147456000. The lowest and highest rates are equal because the frame offers a
  // single interval.
  put32(frame, 640 * 480 * 16 * 30);
  put32(frame, 640 * 480 * 16 * 30);
  put32(frame, 640 * 480 * 2);
  put32(frame, 333333);
  frame.push_back(1);
  put32(frame, 333333);
  append(streaming, frame);
  Bytes input_header = {0x0E, 0x24, 0x01, 1};
  // The total is this 14-byte header plus the format (27) and frame (30) descriptors, 71 bytes, so
  // the streaming descriptors have to be complete by now.
  put16(input_header, static_cast<std::uint16_t>(0x0E + streaming.size()));
  input_header.insert(input_header.end(), {kVideoBulkIn, 0, 4, 0, 0, 0, 1, 0});

  for (const bool high : {false, true}) {
    Bytes body = {8, 0x0B, 0, 2, 0x0E, 0x03, 0, 0};  // interface association
    append(body, interface_descriptor(kVideoControlInterface, 0, 0x0E, 0x01));
    append(body, header);
    append(body, units);
    append(body, interface_descriptor(1, 1, 0x0E, 0x02));
    append(body, input_header);
    append(body, streaming);
    // Bulk packets are 64 bytes at full speed and 512 at high speed. The endpoint entry pushed
    // after the loop repeats these values and must change with them.
    append(body, endpoint_descriptor(kVideoBulkIn, USB_ENDPOINT_XFER_BULK, high ? 512 : 64, 0));
    (high ? d.high_speed_config : d.full_speed_config) = configuration(2, body);
  }
  d.endpoints.push_back({"ep1in-bulk",
                         endpoint_descriptor(kVideoBulkIn, USB_ENDPOINT_XFER_BULK, 64, 0),
                         endpoint_descriptor(kVideoBulkIn, USB_ENDPOINT_XFER_BULK, 512, 0)});
  return d;
}

// The handler holds a bare pointer to this object, which therefore has to stay in place and alive
// while the device is plugged.
bool KernelBox::plug(std::string& error) {
  return gadget_.plug(
      descriptors(),
      [this](const usb_ctrlrequest& setup, std::span<const std::uint8_t> out) {
        return answer(setup, out);
      },
      error);
}

SetupAnswer KernelBox::answer(const usb_ctrlrequest& setup, std::span<const std::uint8_t> out) {
  // The high byte of wValue is the descriptor type and the low byte the index, so 0x0302 asks for
  // string 2. Indexes 0 to 2 are answered, cut to the length the host asked for, and higher ones
  // stall.
  if (setup.bRequestType == USB_DIR_IN && setup.bRequest == USB_REQ_GET_DESCRIPTOR &&
      setup.wValue >> 8 == USB_DT_STRING) {
    const auto index = static_cast<std::uint8_t>(setup.wValue & 0xFF);
    Bytes s = string_descriptor(index, index == 1 ? kManufacturer : kProduct);
    s.resize(std::min<std::size_t>(s.size(), setup.wLength));
    return index <= 2 ? SetupAnswer::reply(s) : SetupAnswer::stall();
  }
  // The descriptors declare only alternate setting 0 on each interface, so a request for another
  // one stalls.
  if (setup.bRequestType == USB_RECIP_INTERFACE && setup.bRequest == USB_REQ_SET_INTERFACE) {
    return setup.wValue == 0 ? SetupAnswer::ack() : SetupAnswer::stall();
  }
  return transport_ == Transport::kUvc ? uvc_request(setup, out) : hid_request(setup, out);
}

SetupAnswer KernelBox::hid_request(const usb_ctrlrequest& setup,
                                   std::span<const std::uint8_t> out) {
  const std::uint8_t type = setup.bRequestType;
  if (type == (USB_DIR_IN | USB_RECIP_INTERFACE) && setup.bRequest == USB_REQ_GET_DESCRIPTOR &&
      setup.wValue >> 8 == kHidReportDescriptor) {
    Bytes d = report_descriptor_;
    d.resize(std::min<std::size_t>(d.size(), setup.wLength));
    return SetupAnswer::reply(d);
  }
  const auto class_out = static_cast<std::uint8_t>(USB_TYPE_CLASS | USB_RECIP_INTERFACE);
  if (type == class_out && setup.bRequest == kHidSetIdle) {
    return SetupAnswer::ack();
  }
  // wValue 0x0100 reads as report type 1 (input) with id 0; type 2 is output and 3 is feature. Id
  // 0 stands for a report without an id on the wire.
  const auto report_type = static_cast<std::uint8_t>(setup.wValue >> 8);
  const auto id = static_cast<std::uint8_t>(setup.wValue & 0xFF);
  if (type == (USB_DIR_IN | class_out) && setup.bRequest == kHidGetReport) {
    if (faults_.silent) {
      return SetupAnswer::ignore();
    }
    // The models take whole reports, id in byte 0; without ids that byte is not on the wire.
    // The box answers its report, cut to what the host asked for.
    std::size_t size = id != 0 ? setup.wLength : setup.wLength + 1u;
    // The layout counts report types from 0 and the wire from 1, hence the range check and the
    // subtraction. A length of 0 from the layout leaves the host's size as it is, and the model
    // then decides.
    if (report_layout_ && report_type >= 1 && report_type <= 3) {
      const std::size_t whole =
          report_layout_->report_length(static_cast<HidReportType>(report_type - 1), id);
      size = whole != 0 ? std::min(size, whole) : size;
    }
    // Reached when a report with an id is asked for with length 0. Without this check, writing the
    // id into byte 0 would run past an empty buffer.
    if (size == 0) {
      return SetupAnswer::stall();
    }
    Bytes report(size, 0);
    report[0] = id;
    const bool taken = report_type == 1   ? hid_->get_input(report)
                       : report_type == 3 ? hid_->get_feature(report)
                                          : false;
    if (!taken) {
      return SetupAnswer::stall();
    }
    if (id == 0) {
      report.erase(report.begin());
    }
    return SetupAnswer::reply(report);
  }
  if (type == class_out && setup.bRequest == kHidSetReport) {
    Bytes report(out.begin(), out.end());
    // The reverse of the GET_REPORT case: 101 bytes on the wire become 102 for the model, with a 0
    // in front. A report with an id already carries it in byte 0.
    if (id == 0) {
      report.insert(report.begin(), 0);
    }
    const bool taken = report_type == 2   ? hid_->set_output(report)
                       : report_type == 3 ? hid_->set_feature(report)
                                          : false;
    return taken ? SetupAnswer::ack() : SetupAnswer::stall();
  }
  return SetupAnswer::stall();
}

SetupAnswer KernelBox::uvc_request(const usb_ctrlrequest& setup,
                                   std::span<const std::uint8_t> out) {
  // The low byte of wIndex is the interface and the high byte the entity, so wIndex 0x0300 with
  // wValue 0x1D00 addresses selector 29 of unit 3.
  const auto interface = static_cast<std::uint8_t>(setup.wIndex & 0xFF);
  const auto entity = static_cast<std::uint8_t>(setup.wIndex >> 8);
  const auto selector = static_cast<std::uint8_t>(setup.wValue >> 8);
  if ((setup.bRequestType & USB_TYPE_MASK) != USB_TYPE_CLASS ||
      (setup.bRequestType & USB_RECIP_MASK) != USB_RECIP_INTERFACE) {
    return SetupAnswer::stall();
  }
  const bool get = (setup.bRequestType & USB_DIR_IN) != 0;
  if (interface == 1) {  // streaming: probe and commit controls
    // Settings written by the host are acknowledged but not stored; a later read returns the same
    // fixed parameters.
    if (!get) {
      return SetupAnswer::ack();
    }
    if (selector != UVC_VS_PROBE_CONTROL && selector != UVC_VS_COMMIT_CONTROL) {
      return SetupAnswer::stall();
    }
    Bytes p = streaming_parameters();
    p.resize(std::min<std::size_t>(p.size(), setup.wLength));
    return SetupAnswer::reply(p);
  }
  if (interface != kVideoControlInterface) {
    return SetupAnswer::stall();
  }
  // Entity 0 is the control interface itself. The host's driver reads this control after a stall
  // to learn the reason: with error_code at 4 the guest program expects ERANGE, and with -1 a
  // plain EPIPE.
  if (entity == 0 && selector == kRequestErrorCodeControl && get && setup.bRequest == UVC_GET_CUR) {
    const int code = faults_.error_code;
    return code < 0 ? SetupAnswer::stall() : SetupAnswer::reply({static_cast<std::uint8_t>(code)});
  }
  if (entity != kUnitId) {
    return SetupAnswer::stall();
  }
  return unit_request(setup, out);
}

SetupAnswer KernelBox::unit_request(const usb_ctrlrequest& setup,
                                    std::span<const std::uint8_t> out) {
  const auto selector = static_cast<std::uint8_t>(setup.wValue >> 8);
  const std::uint16_t length = control_length(selector);
  if (length == 0) {
    return SetupAnswer::stall();
  }
  switch (setup.bRequest) {
    case UVC_GET_LEN: {
      Bytes b;
      put16(b, length);
      return SetupAnswer::reply(b);
    }
    case UVC_GET_INFO:
      return SetupAnswer::reply({0x03});  // GET and SET
    case UVC_GET_MIN:
    case UVC_GET_MAX:
    case UVC_GET_RES:
    case UVC_GET_DEF:
      return SetupAnswer::reply(Bytes(setup.wLength, 0));
    case UVC_GET_CUR: {
      // Silence takes precedence over a stall, and both come before the model is called, so a
      // faulted read does not touch the box. The short reply is cut afterwards from real data, 32
      // bytes to 16.
      if (faults_.silent) {
        return SetupAnswer::ignore();
      }
      if (faults_.stall_selector == selector) {
        return SetupAnswer::stall();
      }
      Bytes data(setup.wLength, 0);
      const PropertyRequest property{unit_set_, selector, kPropertyGet | kPropertyOnNode,
                                     kUnitNode};
      std::uint32_t returned = 0;
      if (failed(property_model_->property(property, data, returned))) {
        return SetupAnswer::stall();
      }
      if (faults_.short_reply_selector == selector) {
        data.resize(data.size() / 2);
      }
      return SetupAnswer::reply(data);
    }
    case UVC_SET_CUR: {
      Bytes data(out.begin(), out.end());
      const PropertyRequest property{unit_set_, selector, kPropertySet | kPropertyOnNode,
                                     kUnitNode};
      std::uint32_t returned = 0;
      const bool taken = succeeded(property_model_->property(property, data, returned));
      // The length follows only a write the model accepted. After a one-byte 4, GET_LEN for
      // selector 10 answers 4, while the descriptors the host already holds stay as they were.
      if (taken && unit_set_ == kVireo && selector == 1 && data.size() == 1) {
        vireo_data_len_ = data[0];
      }
      return taken ? SetupAnswer::ack() : SetupAnswer::stall();
    }
    default:
      return SetupAnswer::stall();
  }
}

}  // namespace qorvane::kernel_tests
