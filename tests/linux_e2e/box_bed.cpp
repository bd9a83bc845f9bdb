/*
 * Puts simulated capture boxes into a umockdev testbed so that programs can find and drive them as
 * USB hardware. plug picks a model by transport and device type, wraps it in a node that answers
 * for it, then adds the USB device, its interface and the /dev node, in that order because each is
 * the parent of the next. It also records the paths that announce and unplug walk later, so both
 * act on all boxes plugged so far, not just the last.
 */
#include "tests/linux_e2e/box_bed.h"

#include <cerrno>
#include <stdexcept>
#include <string_view>

#include "sim/boxes/boxes.h"
#include "sim/boxes/bridge_box.h"
#include "sim/boxes/hid_only_box.h"
#include "sim/boxes/hid_presentation.h"
#include "tests/linux/usb_descriptor_builder.h"

namespace qorvane::testing_e2e {
namespace {

using Bytes = std::vector<std::uint8_t>;

// plug gives kAudio to type 1, kOsprey to types 4 and 5, and kVireo to the other UVC types. The
// same value goes into the USB descriptors and the node's unit, so the two agree.
const Guid kVireo = guid_literal("5A215226-3289-4156-894A-5C557CDF9664");
const Guid kOsprey = guid_literal("C66D125B-0480-0844-8C26-B8363A84DE63");
const Guid kAudio = guid_literal("63610682-5070-49AB-B8CC-B3855E8D221D");

// The boxes' models know their extension unit as topology node 1: the processing unit
// (unit 2) is node 0, the extension unit (unit 3) node 1.
constexpr std::uint8_t kUnitId = 3;
constexpr std::uint32_t kUnitNode = 1;

// The unit's descriptor declares the selectors the box answers, as the driver admits no
// others.
Bytes uvc_descriptors(const ExtensionUnit& unit, bool broken_unit) {
  // Selector n sets bit n - 1, so the loop starts at 1 and 32 fills the top bit. Only the presence
  // of a length counts, not its size. For type 1, selectors 21, 22, 23 and 27 give 0x04700000.
  std::uint32_t selectors = 0;
  for (std::uint8_t selector = 1; selector <= 32; ++selector) {
    if (unit.length(selector)) {
      selectors |= 1U << (selector - 1);
    }
  }
  testing_linux::UsbDescriptorBuilder b(kVendor, kProduct);
  b.configuration(1).video_control(0).camera_terminal(1).processing_unit(2, 1).extension_unit_with(
      kUnitId, unit.set, 2, selectors);
  // The extension unit must be the last descriptor here: dropping 4 bytes then cuts into it while
  // its length byte still counts them. With the terminal and streaming interface behind it, the
  // cut would land in those instead.
  if (broken_unit) {
    Bytes bytes = b.build();
    bytes.resize(bytes.size() - 4);
    return bytes;
  }
  return b.output_terminal(4, kUnitId).video_streaming(1).build();
}

Bytes hid_descriptors() {
  return testing_linux::UsbDescriptorBuilder(kVendor, kProduct)
      .configuration(1)
      .hid_interface(0)
      .build();
}

// Bus 0003 is USB; the other two fields are kVendor and kProduct as eight hex digits. They are
// written out by hand, so a change to either constant must be repeated here.
std::string hid_id() { return "0003:00002E7A:00000C01"; }

}  // namespace

void BoxBed::plug(BoxKind kind, const Options& options) {
  // Thrown before any member changes, so a refused plug leaves the bed as it was.
  if (kind.type == 3 && box_) {
    throw std::logic_error("a box with a companion is the only box of its testbed");
  }
  // Each box's nodes are numbered by its place: hidraw0 or video0 for the first.
  const int minor = static_cast<int>(boxes_.size());
  Bytes descriptors;
  switch (kind.transport) {
    case Transport::kHidOnly:
    case Transport::kHidOnlyWithoutIds: {
      auto box = std::make_shared<sim::HidOnlyBox>(
          sim::HidOnlyBoxOptions{.report_ids = kind.transport == Transport::kHidOnly});
      // An override changes only the descriptor the node hands out. The box is built from the
      // transport alone and keeps its own report format, which lets a test pair a working box with
      // a malformed descriptor.
      nodes_.push_back(std::make_unique<ModelHidraw>(
          options.report_descriptor.value_or(box->report_descriptor()), box));
      box_ = box;
      descriptors = hid_descriptors();
      break;
    }
    case Transport::kHidBridge: {
      auto box = std::make_shared<sim::BridgeBox>(kind.type);
      // The node talks to the bridge chip wrapper, while box_ below keeps the box itself, so tests
      // read the state behind the wrapper.
      nodes_.push_back(std::make_unique<ModelHidraw>(
          options.report_descriptor.value_or(sim::hid_bridge_report_descriptor()),
          std::make_shared<sim::BridgeChipOverHid>(box)));
      box_ = box;
      descriptors = hid_descriptors();
      break;
    }
    case Transport::kUvc: {
      // The same box the simulator plugs; its capture function's model answers the unit.
      sim::BoxKit kit = sim::make_box(kind.type, kVendor, kProduct);
      // Starts with kVireo and no handlers; the branches below fill in what their type needs. A
      // length of nullopt means the box does not answer that selector, which also keeps it out of
      // the descriptors.
      ExtensionUnit unit{kUnitId, kUnitNode, kVireo, {}, {}};
      if (kind.type == 1) {
        unit.set = kAudio;
        unit.length = [](std::uint8_t selector) -> std::optional<std::uint16_t> {
          switch (selector) {
            case 21:  // {control id, value}
              return 2;
            case 22:  // the six state bytes
              return 6;
            case 23:  // apply
            case 27:  // headset
              return 1;
            default:
              return std::nullopt;
          }
        };
      } else if (kind.type == 4 || kind.type == 5) {
        unit.set = kOsprey;
        unit.length = [](std::uint8_t selector) -> std::optional<std::uint16_t> {
          if (selector == 1 || selector == 2) {
            return selector == 1 ? 30 : 256;
          }
          return std::nullopt;
        };
      } else {
        // The variable-length controls are as long as the last XU_DATA_LEN said.
        unit.length = [this](std::uint8_t selector) -> std::optional<std::uint16_t> {
          switch (selector) {
            case 1:
              return 1;
            case 2:
            case 3:
            case 4:
            case 5:
            case 10:
            case 11:
              return vireo_data_len_.load();
            case 20:
            case 21:
            case 26:
            case 27:
            case 29:
            case 30:
              return 32;
            default:
              return std::nullopt;
          }
        };
        unit.on_set = [this](std::uint8_t selector, std::span<const std::uint8_t> data) {
          if (selector == 1 && data.size() == 1) {
            vireo_data_len_ = data[0];
          }
        };
      }
      // The node gets a copy of the unit, so its handlers must be set by now; the local one is
      // still needed for the descriptors below.
      nodes_.push_back(std::make_unique<ModelUvcNode>("Capture box", std::vector{unit},
                                                      kit.devices.at(0).video.at(0).model));
      box_ = kit.box;
      descriptors = uvc_descriptors(unit, options.broken_unit);
      // Recorded before the box itself, so the companion is announced first on plug and last on
      // removal. It gets no interface or /dev node.
      if (kit.devices.size() > 1) {  // the companion device of type 3
        const auto& companion = kit.devices[1];
        usb_devices_.push_back(bed_.add_usb_device(
            "1-3", companion.vendor_id, companion.product_id, 0x0100, companion.name,
            testing_linux::UsbDescriptorBuilder(companion.vendor_id, companion.product_id)
                .configuration(1)
                .build()));
        announced_.push_back(usb_devices_.back());
      }
      break;
    }
  }
  const std::string usb =
      bed_.add_usb_device(options.port, kVendor, kProduct, 0x0100, "Capture box", descriptors);
  if (!options.serial.empty()) {
    const std::vector<std::uint8_t> serial(options.serial.begin(), options.serial.end());
    bed_.set_attribute_binary(usb, "serial", serial);
  }
  usb_devices_.push_back(usb);
  announced_.push_back(usb);
  // 0x0E and 0x03 are the USB class codes for video and HID. The testbed gets a bare pointer to
  // the node, which stays valid when nodes_ grows, as the vector holds unique_ptrs.
  if (kind.transport == Transport::kUvc) {
    const auto vc = bed_.add_usb_interface(usb, 0, 0x0E);
    announced_.push_back(bed_.add_video(vc, minor, "Capture box", nodes_.back().get()));
    devnode_ = "/dev/video" + std::to_string(minor);
  } else {
    const auto hid = bed_.add_usb_interface(usb, 0, 0x03);
    announced_.push_back(bed_.add_hidraw(hid, minor, hid_id(), nodes_.back().get()));
    devnode_ = "/dev/hidraw" + std::to_string(minor);
  }
  // Added last, since the size of boxes_ gave this box its number. Index i thus fits both lists
  // and the /dev name: a HID box plugged after one UVC box is hidraw1, not hidraw0.
  boxes_.push_back(box_);
  devnodes_.push_back(devnode_);
}

void BoxBed::announce(const char* action) {
  // Parents come first on plug, children first on unplug.
  if (std::string_view(action) == "remove") {
    for (auto it = announced_.rbegin(); it != announced_.rend(); ++it) {
      bed_.uevent(*it, action);
    }
    return;
  }
  for (const auto& path : announced_) {
    bed_.uevent(path, action);
  }
}

void BoxBed::unplug() {
  // Descriptors still open on the nodes get ENODEV from now on, as from the kernel.
  for (const auto& node : nodes_) {
    node->fail_with(ENODEV);
  }
  for (const auto& usb : usb_devices_) {
    bed_.remove(usb);
  }
  // Keeps a second call from removing the same devices again. The nodes stay in nodes_ and go on
  // failing.
  usb_devices_.clear();
}

}  // namespace qorvane::testing_e2e
