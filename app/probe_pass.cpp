#include "app/probe_pass.h"

namespace qorvane::app {
namespace {

// How much a failed open tells the user: an absent box least, a box this user may not open
// most.
int weight(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kNoDevice:
      return 0;
    case ErrorKind::kAccessDenied:
      return 3;
    case ErrorKind::kBusy:
      return 2;
    default:
      return 1;  // on the bus, but not recognised
  }
}

}  // namespace

void keep_most_telling(std::optional<Error>& kept, const Error& candidate) {
  if (!kept || weight(candidate.kind) > weight(kept->kind)) {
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
