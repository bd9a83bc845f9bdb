#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace qorvane {

// One connected USB device: where it is plugged, what it calls itself, and the interfaces the
// HID and video services reach it through.
struct UsbDeviceInfo {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  // Its place on the bus as the system names it (Linux: the kernel's name of the USB device,
  // "1-4.2"; Windows: the location SetupAPI gives); empty when the platform cannot tell.
  std::string bus;
  std::optional<std::string> product;  // the product string the device reports
  std::optional<std::string> serial;   // its serial number, when it has one
  // The device nodes a person knows it by ("/dev/hidraw3", "/dev/video2").
  std::vector<std::string> nodes;
  // Its interfaces' paths exactly as HidService::enumerate and VideoService::list_category
  // give them, so an opening can be held to this device.
  std::vector<std::string> hid_paths;
  std::vector<std::string> video_paths;
  // When the system finished setting the device up after it was plugged in, on the steady
  // clock (Clock::now()); nullopt when the platform cannot tell.
  std::optional<Clock::TimePoint> connected_at;
};

// Where an opened interface is: the bus position of its USB device (as UsbDeviceInfo::bus;
// empty when not known) and the node or path it was opened through. Two boxes of one
// identity never share one.
struct DevicePlace {
  std::string bus;
  std::string node;

  bool operator==(const DevicePlace&) const = default;
};

// Whether a USB device with exactly this vendor and product identifier is connected to a
// port of any hub of the system, and which devices of it are.
class UsbPresence {
 public:
  UsbPresence() = default;
  UsbPresence(const UsbPresence&) = delete;
  UsbPresence& operator=(const UsbPresence&) = delete;
  virtual ~UsbPresence() = default;

  virtual bool present(std::uint16_t vendor_id, std::uint16_t product_id) = 0;
  // The connected devices of the identity, in an order that stays while they stay plugged;
  // empty when there are none or the platform cannot tell them apart.
  virtual std::vector<UsbDeviceInfo> devices(std::uint16_t /*vendor_id*/,
                                             std::uint16_t /*product_id*/) {
    return {};
  }
};

}  // namespace qorvane
