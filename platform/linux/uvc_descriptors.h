#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/guid.h"

namespace qorvane {

// The units of a USB Video Class function, read from the device's raw USB descriptors.
// Portable: it only reads bytes.
//
// They become the capture filter's topology nodes: node id N is the N-th unit of the
// VideoControl interface in descriptor order (selector, processing and extension units;
// terminals are the filter's pins, not nodes). Each node keeps its UVC unit id, which is
// what a control request on the node is addressed to.

enum class UvcUnitKind : std::uint8_t { kSelector, kProcessing, kExtension };

struct UvcUnit {
  std::uint8_t unit_id = 0;
  UvcUnitKind kind = UvcUnitKind::kExtension;
  Guid extension_code;  // extension units only: the unit's guidExtensionCode
  std::uint8_t num_controls = 0;

  // The node type the unit is presented with (kNodeTypeDevSpecific for extension units).
  Guid node_type() const;
};

// `descriptors` is a device descriptor followed by the raw configuration descriptors, as the
// kernel's sysfs `descriptors` attribute holds them. Returns the units of the VideoControl
// interface `interface_number` of configuration `configuration` (0: the first one found),
// in descriptor order. nullopt when the descriptors are malformed (a length of 0 or 1, a
// descriptor running past the end, a unit too short for its own fields, unit id 0 or a
// repeated unit id) or there is no such VideoControl interface. Never reads outside
// `descriptors`.
std::optional<std::vector<UvcUnit>> parse_uvc_units(std::span<const std::uint8_t> descriptors,
                                                    std::uint8_t interface_number,
                                                    std::uint8_t configuration = 0);

}  // namespace qorvane
