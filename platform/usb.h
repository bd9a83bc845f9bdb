#pragma once

#include <cstdint>

namespace qorvane {

// Whether a USB device with exactly this vendor and product identifier is connected to a
// port of any hub of the system.
class UsbPresence {
 public:
  UsbPresence() = default;
  UsbPresence(const UsbPresence&) = delete;
  UsbPresence& operator=(const UsbPresence&) = delete;
  virtual ~UsbPresence() = default;

  virtual bool present(std::uint16_t vendor_id, std::uint16_t product_id) = 0;
};

}  // namespace qorvane
