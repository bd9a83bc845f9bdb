#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// What a USB device-interface path says of its interface: the identity as above, the
// interface number after "MI_" (two hex digits; 0 for a device of one interface, which has
// none) and the device's instance (the part between the second and third '#',
// "6&1a2b3c&0&0000"), which tells two devices of one identity apart while they stay on their
// ports. nullopt when the path has no identity or no instance.
struct UsbInterfacePath {
  UsbIdentity identity;
  std::uint8_t interface_number = 0;
  std::string instance;
};
std::optional<UsbInterfacePath> usb_interface_of_path(std::string_view path);

}  // namespace qorvane::windows_platform
