#pragma once

#include <atomic>
#include <cstddef>
#include <optional>

#include "app/device_identities.h"
#include "device/device_control.h"
#include "platform/error.h"

namespace qorvane::app {

// What a probe pass found: the configured identity whose box is open, or why none is.
struct ProbeResult {
  std::optional<std::size_t> slot;  // index into the identity list of the box found
  // Nothing found: the most telling reason over every identity tried (a box on the bus that
  // could not be opened or recognised tells more than one that is absent). Unset when the
  // list is empty.
  std::optional<Error> why_not;

  bool found() const { return slot.has_value(); }
};

// Keeps in `kept` whichever of the two failed opens tells the user more.
void keep_most_telling(std::optional<Error>& kept, const Error& candidate);

// Tries the configured identities in list order, each first on the bridge and video paths
// and then as the HID-only box, and stops at the first that is found. Sets `device_present`
// from the outcome (an empty list leaves it as it was).
ProbeResult probe_configured_devices(device::DeviceControl& device,
                                     const DeviceIdentityList& identities,
                                     std::atomic<bool>& device_present);

}  // namespace qorvane::app
