#include "app/probe_pass.h"

namespace qorvane::app {

bool ProbeConfiguredDevices(device::DeviceControl& device, const DeviceIdentityList& identities,
                            std::atomic<bool>& device_present,
                            std::optional<std::size_t>* found_slot) {
  if (found_slot != nullptr) {
    found_slot->reset();
  }
  for (std::size_t i = 0; i < identities.size(); ++i) {
    std::uint16_t vendor = identities[i].vendor_id;
    std::uint16_t product = identities[i].product_id;
    if (device.BRISK_Device_Open(vendor, product) != 0 ||
        device.BRISK_Device_Open_Hid(vendor, product) != 0) {
      device_present = true;
      if (found_slot != nullptr) {
        *found_slot = i;
      }
      break;
    }
    device_present = false;
  }
  return device_present;
}

}  // namespace qorvane::app
