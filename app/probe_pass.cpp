/*
 * Tries each identity until a box opens, folding the errors of failed attempts into one reason
 * that a success clears again.
 */
#include "app/probe_pass.h"

namespace qorvane::app {

void keep_most_telling(std::optional<Error>& kept, const Error& candidate) {
  // The result refers to one of the two arguments, so comparing addresses tells whether the
  // candidate won.
  if (!kept || &more_telling(*kept, candidate) == &candidate) {
    kept = candidate;
  }
}

ProbeResult probe_configured_devices(device::DeviceControl& device,
                                     const DeviceIdentityList& identities,
                                     std::atomic<bool>& device_present) {
  ProbeResult result;
  for (std::size_t i = 0; i < identities.size(); ++i) {
    const device::UsbId id{identities[i].vendor_id, identities[i].product_id};
    const auto bridge = device.open_bridge_box(id);
    const auto hid = bridge ? bridge : device.open_hid_box(id);
    if (hid) {
      device_present = true;
      result.slot = i;
      // Drops what earlier identities left: if identity 0 fails and 1 opens, slot is 1 and why_not
      // is unset.
      result.why_not.reset();
      break;
    }
    keep_most_telling(result.why_not, bridge.error());
    keep_most_telling(result.why_not, hid.error());
    device_present = false;
  }
  return result;
}

}  // namespace qorvane::app
