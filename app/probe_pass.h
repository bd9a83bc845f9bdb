#pragma once

#include <atomic>
#include <cstddef>
#include <optional>

#include "app/device_identities.h"
#include "device/device_control.h"

namespace qorvane::app {

// Tries the configured identities in list order, each first on the bridge and video paths
// and then as the HID-only box, and stops at the first that is found. Sets `device_present`
// from the outcome (an empty list leaves it as it was) and returns it. `found_slot` receives
// the slot that was found, if any.
bool probe_configured_devices(device::DeviceControl& device, const DeviceIdentityList& identities,
                              std::atomic<bool>& device_present,
                              std::optional<std::size_t>* found_slot = nullptr);

}  // namespace qorvane::app
