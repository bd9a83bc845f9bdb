#include "platform/linux/usb_presence.h"

#include "platform/linux/udev_util.h"

namespace qorvane::linux_platform {

bool UdevUsbPresence::present(std::uint16_t vendor_id, std::uint16_t product_id) {
  const Udev u = new_udev();
  const auto devices = list_devices(u.get(), "usb", "usb_device");
  if (!devices) {
    return false;
  }
  for (const auto& dev : *devices) {
    if (sysattr_hex16(dev.get(), "idVendor") == vendor_id &&
        sysattr_hex16(dev.get(), "idProduct") == product_id) {
      return true;
    }
  }
  return false;
}

}  // namespace qorvane::linux_platform
