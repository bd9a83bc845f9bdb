#pragma once

#include "platform/usb.h"

namespace qorvane::linux_platform {

// USB presence from the connected usb_device entries that libudev lists. A device's bus
// position is its kernel name ("1-4.2", udev's %k), its nodes the hidraw and video4linux
// nodes of its interfaces, its paths those the hidraw and V4L2 services give them.
class UdevUsbPresence final : public UsbPresence {
 public:
  bool present(std::uint16_t vendor_id, std::uint16_t product_id) override;
  std::vector<UsbDeviceInfo> devices(std::uint16_t vendor_id, std::uint16_t product_id) override;
};

}  // namespace qorvane::linux_platform
