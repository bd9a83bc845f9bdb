#pragma once

#include "platform/usb.h"

namespace qorvane::windows_platform {

// USB presence from the hubs themselves: every present USB hub interface is opened without
// access rights and asked for its port count, then each port for the device connected to it.
// A hub that cannot be opened or answers nothing is passed over, as is a port whose query
// fails.
class UsbHubPresence final : public UsbPresence {
 public:
  bool present(std::uint16_t vendor_id, std::uint16_t product_id) override;
};

}  // namespace qorvane::windows_platform
