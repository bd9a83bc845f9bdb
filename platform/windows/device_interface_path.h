#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qorvane::windows_platform {

struct UsbIdentity {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
};

// The vendor and product of a USB device interface path such as
// \\?\USB#VID_2E7A&PID_0C01#5&1a2b3c&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}: the four hex
// digits after "VID_" and after "PID_" in the path's device identifier (letters of either
// case). nullopt when either is missing or not four hex digits.
std::optional<UsbIdentity> usb_identity_of_path(std::string_view path);

}  // namespace qorvane::windows_platform
