/*
 * Tells whether USB devices with a given vendor and product are attached, and which /dev nodes
 * belong to each. Both queries scan udev anew and keep nothing between calls. devices() first
 * collects the matching devices with their syspaths, then gives each hidraw and video node to the
 * device whose syspath equals that of the node's USB ancestor. Matching by syspath, not by ids,
 * keeps the nodes of two identical devices apart.
 */
#include "platform/linux/usb_presence.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/linux/udev_util.h"

namespace qorvane::linux_platform {
namespace {

// A missing or malformed attribute is an empty optional, which equals no number, not even 0.
bool is_identity(udev_device* dev, std::uint16_t vendor_id, std::uint16_t product_id) {
  return sysattr_hex16(dev, "idVendor") == vendor_id &&
         sysattr_hex16(dev, "idProduct") == product_id;
}

// The syspath of the USB device a node belongs to; empty when it is not on USB.
std::string usb_parent_syspath(udev_device* node) {
  const auto usb = usb_identity(node);
  if (!usb) {
    return {};
  }
  const char* syspath = udev_device_get_syspath(usb->usb_device);
  return syspath != nullptr ? syspath : "";
}

// When udev finished setting the device up (its USEC_INITIALIZED property: microseconds of
// CLOCK_MONOTONIC, which the steady clock counts on Linux); nullopt when udev does not say.
std::optional<Clock::TimePoint> initialised_at(udev_device* dev) {
  const char* text = udev_device_get_property_value(dev, "USEC_INITIALIZED");
  if (text == nullptr || *text == '\0') {
    return std::nullopt;
  }
  char* end = nullptr;
  // strtoull reports overflow only through errno and does not clear it on success, so an old value
  // would look like a failure.
  errno = 0;
  const unsigned long long usec = std::strtoull(text, &end, 10);
  // The whole text must be a number, and 0 counts as unknown. The upper bound leaves room for the
  // conversion: 2^53 microseconds are about 9.007e18 nanoseconds, just under the signed 64-bit
  // maximum of about 9.223e18.
  if (errno != 0 || end == nullptr || *end != '\0' || usec == 0 || usec > (1ULL << 53U)) {
    return std::nullopt;
  }
  return Clock::TimePoint(std::chrono::duration_cast<Clock::TimePoint::duration>(
      std::chrono::microseconds(static_cast<std::int64_t>(usec))));
}

}  // namespace

bool UdevUsbPresence::present(std::uint16_t vendor_id, std::uint16_t product_id) {
  const Udev u = new_udev();
  const auto devices = list_devices(u.get(), "usb", "usb_device");
  // A failed scan gives the same answer as no matching device.
  if (!devices) {
    return false;
  }
  for (const auto& dev : *devices) {
    if (is_identity(dev.get(), vendor_id, product_id)) {
      return true;
    }
  }
  return false;
}

std::vector<UsbDeviceInfo> UdevUsbPresence::devices(std::uint16_t vendor_id,
                                                    std::uint16_t product_id) {
  std::vector<UsbDeviceInfo> found;
  const Udev u = new_udev();
  const auto usb_devices = list_devices(u.get(), "usb", "usb_device");
  if (!usb_devices) {
    return found;
  }
  // Grows in step with found: syspaths[i] belongs to found[i], so an entry must be added to both
  // or to neither.
  std::vector<std::string> syspaths;
  for (const auto& dev : *usb_devices) {
    const char* sysname = udev_device_get_sysname(dev.get());
    const char* syspath = udev_device_get_syspath(dev.get());
    if (sysname == nullptr || syspath == nullptr ||
        !is_identity(dev.get(), vendor_id, product_id)) {
      continue;
    }
    UsbDeviceInfo info;
    info.vendor_id = vendor_id;
    info.product_id = product_id;
    // The kernel's name for the position on the bus, such as "1-4.2": bus 1, port 4, then port 2
    // of the hub there. It tells identical devices apart even when they have no serial.
    info.bus = sysname;
    info.product = sysattr(dev.get(), "product");
    info.serial = sysattr(dev.get(), "serial");
    info.connected_at = initialised_at(dev.get());
    found.push_back(std::move(info));
    syspaths.emplace_back(syspath);
  }
  if (found.empty()) {
    return found;
  }
  // The nodes, each given to the device it hangs under.
  const auto owner = [&](udev_device* node) -> UsbDeviceInfo* {
    // Empty for a node that is not on USB, which then has no owner. The returned pointer goes into
    // found, so found must not grow while nodes are being assigned.
    const std::string parent = usb_parent_syspath(node);
    for (std::size_t i = 0; i < syspaths.size(); ++i) {
      if (!parent.empty() && parent == syspaths[i]) {
        return &found[i];
      }
    }
    return nullptr;
  };
  // If this scan or the video one fails, the devices are still returned, only without those nodes.
  if (const auto hidraw = list_devices(u.get(), "hidraw")) {
    for (const auto& dev : *hidraw) {
      const char* node = udev_device_get_devnode(dev.get());
      if (UsbDeviceInfo* info = owner(dev.get()); info != nullptr && node != nullptr) {
        info->nodes.emplace_back(node);
        info->hid_paths.emplace_back(node);
      }
    }
  }
  if (const auto video = list_devices(u.get(), "video4linux")) {
    for (const auto& dev : *video) {
      const char* node = udev_device_get_devnode(dev.get());
      const char* sysname = udev_device_get_sysname(dev.get());
      UsbDeviceInfo* info = owner(dev.get());
      // The video4linux subsystem also holds nodes such as vbi0, radio0 and v4l-subdev0. The
      // prefix test keeps video0 and its like, and one device may contribute several of them.
      if (info == nullptr || node == nullptr || sysname == nullptr ||
          std::strncmp(sysname, "video", 5) != 0) {
        continue;
      }
      // The node is also the capture entry's path the V4L2 service lists.
      info->nodes.emplace_back(node);
      info->video_paths.emplace_back(node);
    }
  }
  return found;
}

}  // namespace qorvane::linux_platform
