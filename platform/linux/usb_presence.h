#pragma once

#include "platform/usb.h"

namespace qorvane::linux_platform {

// USB presence from the connected usb_device entries that libudev lists.
class UdevUsbPresence final : public UsbPresence {
 public:
  bool present(std::uint16_t vendor_id, std::uint16_t product_id) override;
};

}  // namespace qorvane::linux_platform
