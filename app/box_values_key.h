#pragma once

#include <cstdint>
#include <string>

#include "platform/usb.h"

namespace qorvane::app {

// The name one box's stored values are kept under, made only of letters, digits, '-' and '_'
// so that it reads the same as a file name and a registry key:
//   "2e7a-0c01-serial-A1B2C3" when the box reports a serial number;
//   "2e7a-0c01-at-1-4_2"      else by its bus position ("1-4.2");
//   "2e7a-0c01"               when the platform tells neither.
// A serial number's other bytes become '_' and it is cut at 64 characters.
std::string box_values_key(const UsbDeviceInfo& box);

// The name for a box known only by its identity.
std::string box_values_key(std::uint16_t vendor_id, std::uint16_t product_id);

}  // namespace qorvane::app
