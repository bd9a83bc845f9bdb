#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/box_selection.h"
#include "device/device_types.h"

namespace qorvane::cli {

// A USB identifier as the JSON output and the list show it: four lower-case hex digits.
std::string usb_id_text(std::uint16_t id);

// An identity of the JSON output: {"vid": "2e7a", "pid": "0c01"}.
nlohmann::ordered_json identity_json(std::uint16_t vendor_id, std::uint16_t product_id);

// The device object of the JSON output: {"index", "vid", "pid", "type", "product", "serial",
// "bus", "nodes"}, with null for what is not known (the type of a box that did not open).
nlohmann::ordered_json device_json(const app::ConnectedBox& box,
                                   std::optional<device::DeviceType> type);

// The capabilities object: {"hdcp": {"read", "write"}, "save", "channels": {"headphone":
// {"volume": {"min", "max"} or null, "mute"}, "mic", "aux"}, "jacks": {"headset", "aux",
// "aux_fallback"}}.
nlohmann::ordered_json capabilities_json(const device::DeviceCapabilities& caps);

}  // namespace qorvane::cli
