#include "app/probe_pass.h"

namespace qorvane::app {

bool probe_configured_devices(device::DeviceControl& device, const DeviceIdentityList& identities,
                              std::atomic<bool>& device_present,
                              std::optional<std::size_t>* found_slot) {
  if (found_slot != nullptr) {
    found_slot->reset();
  }
  for (std::size_t i = 0; i < identities.size(); ++i) {
    const device::UsbId id{identities[i].vendor_id, identities[i].product_id};
    if (device.open_bridge_box(id).ok() || device.open_hid_box(id).ok()) {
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
