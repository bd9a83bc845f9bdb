/*
 * Lists video4linux capture nodes and binds one of them as a capture filter. list_category gathers
 * the nodes from udev, probes them by opening them, and keeps in listed_ what bind needs later;
 * bind looks the entry up there by node, so a listing has to come first. bind then opens the node
 * and turns the USB descriptors into units, which the filter presents as its topology. The filter
 * and the controls it hands out share ownership of one UvcNodeDevice. mutex_ guards listed_ and is
 * held for neither probing nor opening.
 */
#include "platform/linux/v4l2_video_service.h"

#include <fcntl.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/errno_error.h"
#include "platform/linux/udev_util.h"
#include "platform/linux/uvc_descriptors.h"
#include "platform/linux/uvc_property_control.h"

namespace qorvane::linux_platform {
namespace {

// The raw descriptors of a USB device are a few kilobytes; anything far beyond is not read.
constexpr std::size_t kMaxDescriptorsSize = std::size_t{64} * 1024;

struct Capabilities {
  bool capture = true;  // unknown counts as capture
  std::string card;
};

// A node that cannot be opened or does not answer keeps the defaults, so it still appears in the
// listing, only without a card name.
Capabilities query_capabilities(const char* devnode) {
  Capabilities caps;
  const UniqueFd fd(::open(devnode, O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    return caps;
  }
  v4l2_capability cap{};
  if (ioctl_retry(fd.get(), VIDIOC_QUERYCAP, &cap) < 0) {
    return caps;
  }
  const std::uint32_t mask = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE;
  // capabilities describes the whole device, device_caps this node alone. A camera's metadata node
  // may show capture in the first but not in the second, so the per-node value wins when the
  // driver gives it.
  const std::uint32_t node_caps =
      (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
  caps.capture = (node_caps & mask) != 0;
  const auto* card = reinterpret_cast<const char*>(cap.card);
  // Bounded by the field size in case the name fills it without a terminator.
  caps.card.assign(card, strnlen(card, sizeof(cap.card)));
  return caps;
}

// The active configuration value (decimal in sysfs); 0 when unknown.
std::uint8_t parse_configuration(const std::optional<std::string>& text) {
  // Three digits cover 255 and keep the sum below small: at most 999, which the final check turns
  // into 0. parse_uvc_units takes 0 as the first configuration.
  if (!text || text->empty() || text->size() > 3) {
    return 0;
  }
  unsigned value = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') {
      return 0;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 0xFF ? static_cast<std::uint8_t>(value) : std::uint8_t{0};
}

class UvcCaptureFilter final : public CaptureFilter {
 public:
  UvcCaptureFilter(std::string devnode, std::shared_ptr<UvcNodeDevice> device, bool has_topology)
      : devnode_(std::move(devnode)), device_(std::move(device)), has_topology_(has_topology) {}

  Result<std::vector<Guid>> topology_node_types() override {
    // Missing topology is an error, while a VideoControl interface that has no units gives an
    // empty list.
    if (!has_topology_) {
      return make_error(ErrorKind::kNotSupported, "no UVC topology for " + devnode_);
    }
    std::vector<Guid> types;
    for (const UvcUnit& unit : device_->units()) {
      types.push_back(unit.node_type());
    }
    return types;
  }
  std::shared_ptr<PropertyControl> control() override {
    return std::make_shared<UvcPropertyControl>(device_);
  }
  // The node id is only checked for existence. The control returned is not tied to it; each
  // request names its own node.
  Result<std::shared_ptr<PropertyControl>> create_node_instance(std::uint32_t node_id) override {
    if (node_id >= device_->units().size()) {
      return make_error(ErrorKind::kInvalidRequest,
                        "no node " + std::to_string(node_id) + " on " + devnode_);
    }
    return std::shared_ptr<PropertyControl>(std::make_shared<UvcPropertyControl>(device_));
  }

 private:
  std::string devnode_;
  std::shared_ptr<UvcNodeDevice> device_;
  bool has_topology_;
};

}  // namespace

Result<std::vector<FilterEntry>> V4l2VideoService::list_category(const Guid& category) {
  std::vector<FilterEntry> entries;
  if (category != video_category::kVideoInput) {
    return entries;  // nothing else is listed on Linux
  }
  const Udev u = new_udev();
  const auto devices = list_devices(u.get(), "video4linux");
  if (!devices) {
    return make_error(ErrorKind::kFailed, "udev: cannot list the video4linux devices");
  }
  std::vector<Listed> listed;
  for (const auto& dev : *devices) {
    const char* devnode = udev_device_get_devnode(dev.get());
    const char* sysname = udev_device_get_sysname(dev.get());
    if (devnode == nullptr || sysname == nullptr || std::strncmp(sysname, "video", 5) != 0) {
      continue;  // radio, vbi, sub-device nodes
    }
    const Capabilities caps = query_capabilities(devnode);
    if (!caps.capture) {
      continue;  // a metadata node of a capture device
    }
    FilterEntry entry;
    entry.node = devnode;
    entry.device_path = devnode;
    Listed item;
    item.devnode = devnode;
    const auto usb = usb_identity(dev.get());
    udev_device* interface =
        udev_device_get_parent_with_subsystem_devtype(dev.get(), "usb", "usb_interface");
    const auto number = sysattr_hex16(interface, "bInterfaceNumber");
    // A wider number would be cut by the cast. If any part is missing, usb_syspath stays empty and
    // a later bind yields a filter without topology.
    if (usb && number && *number <= 0xFF) {
      item.usb_syspath = udev_device_get_syspath(usb->usb_device);
      item.interface_number = static_cast<std::uint8_t>(*number);
      item.configuration = parse_configuration(sysattr(usb->usb_device, "bConfigurationValue"));
      const char* bus = udev_device_get_sysname(usb->usb_device);
      entry.usb = UsbInterfaceId{usb->vendor_id, usb->product_id, item.interface_number,
                                 bus != nullptr ? bus : ""};
    }
    // The sysfs name comes first, then the card name from the probe, then the USB product string,
    // which may be absent too.
    if (auto name = sysattr(dev.get(), "name"); name && !name->empty()) {
      entry.friendly_name = std::move(name);
    } else if (!caps.card.empty()) {
      entry.friendly_name = caps.card;
    } else if (usb) {
      entry.friendly_name = sysattr(usb->usb_device, "product");
    }
    entries.push_back(std::move(entry));
    listed.push_back(std::move(item));
  }
  // Replaced in one step after the walk, so a failed listing or another category leaves the
  // previous one usable for bind.
  std::lock_guard lock(mutex_);
  listed_ = std::move(listed);
  return entries;
}

Result<std::shared_ptr<CaptureFilter>> V4l2VideoService::bind(const Guid& category,
                                                              const FilterEntry& entry) {
  if (category != video_category::kVideoInput) {
    return make_error(ErrorKind::kNoDevice, "no filters of that category on Linux");
  }
  Listed item;
  {
    // The entry is copied out under the lock, since another listing may replace the vector while
    // the device is being opened.
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(listed_.begin(), listed_.end(),
                                 [&](const Listed& l) { return l.devnode == entry.node; });
    if (entry.node.empty() || it == listed_.end()) {
      return make_error(ErrorKind::kNoDevice,
                        "no video input " + entry.node + " in the last listing");
    }
    item = *it;
  }
  UniqueFd fd(::open(item.devnode.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    return error_from_errno(errno, "open " + item.devnode, ErrnoCall::kDeviceOpen);
  }
  // Stays empty for a node not on USB, for unreadable descriptors and for ones the parser rejects.
  // Binding still succeeds then, and topology_node_types reports the lack.
  std::optional<std::vector<UvcUnit>> units;
  if (!item.usb_syspath.empty()) {
    if (const auto raw = read_bounded(item.usb_syspath + "/descriptors", kMaxDescriptorsSize)) {
      units = parse_uvc_units(*raw, item.interface_number, item.configuration);
    }
  }
  const bool has_topology = units.has_value();
  auto device = std::make_shared<UvcNodeDevice>(item.devnode, std::move(fd),
                                                units ? std::move(*units) : std::vector<UvcUnit>{});
  return std::shared_ptr<CaptureFilter>(
      std::make_shared<UvcCaptureFilter>(item.devnode, std::move(device), has_topology));
}

}  // namespace qorvane::linux_platform
