/*
 * Walks a USB device's raw descriptors and collects the selector, processing and extension units
 * of one VideoControl interface. parse_uvc_units steps from descriptor to descriptor by length and
 * tracks two nested states, inside the wanted configuration and inside the wanted interface; a
 * unit counts only while both hold. read_unit then checks the unit's length against its variable
 * fields. Malformed input rejects the whole result, since a dropped unit would shift the node ids
 * of those after it.
 */
#include "platform/linux/uvc_descriptors.h"

#include <algorithm>

#include "platform/video.h"

namespace qorvane {
namespace {

constexpr std::uint8_t kDescConfiguration = 0x02;
constexpr std::uint8_t kDescInterface = 0x04;
constexpr std::uint8_t kDescCsInterface = 0x24;

constexpr std::uint8_t kClassVideo = 0x0E;
constexpr std::uint8_t kSubclassVideoControl = 0x01;

constexpr std::uint8_t kVcSelectorUnit = 0x04;
constexpr std::uint8_t kVcProcessingUnit = 0x05;
constexpr std::uint8_t kVcExtensionUnit = 0x06;

// Node types of the non-extension units, as capture topologies name them.
const Guid kNodeTypeVideoSelector = guid_literal("DFF229E4-F70F-11D0-B917-00A0C9223196");
const Guid kNodeTypeVideoProcessing = guid_literal("DFF229E5-F70F-11D0-B917-00A0C9223196");

// Reads one unit descriptor `d` (d.size() == bLength). nullopt when it is too short.
std::optional<UvcUnit> read_unit(std::span<const std::uint8_t> d) {
  // The unit id sits at offset 3, so four bytes are the least that can be read here.
  if (d.size() < 4) {
    return std::nullopt;
  }
  UvcUnit unit;
  unit.unit_id = d[3];
  // Each length check adds the counted array to the fixed bytes: a selector with 2 input pins
  // needs 6 + 2 = 8 bytes. The count byte must itself lie inside the descriptor before it is read,
  // hence the two-part tests.
  switch (d[2]) {
    case kVcSelectorUnit:
      // bUnitID, bNrInPins, baSourceID[p], iSelector
      if (d.size() < 6 || d.size() < std::size_t{6} + d[4]) {
        return std::nullopt;
      }
      unit.kind = UvcUnitKind::kSelector;
      return unit;
    case kVcProcessingUnit:
      // bUnitID, bSourceID, wMaxMultiplier, bControlSize, bmControls[n], iProcessing
      if (d.size() < 8 || d.size() < std::size_t{9} + d[7]) {
        return std::nullopt;
      }
      unit.kind = UvcUnitKind::kProcessing;
      return unit;
    default:
      break;
  }
  // Extension unit: bUnitID, guidExtensionCode[16], bNumControls, bNrInPins,
  // baSourceID[p], bControlSize, bmControls[n], iExtension.
  if (d.size() < 24) {
    return std::nullopt;
  }
  const std::size_t pins = d[21];
  if (d.size() < 24 + pins) {
    return std::nullopt;
  }
  // The pin array moves everything after it. With 1 pin the control size is at offset 23, and 2
  // bytes of control bits then make the minimum 24 + 1 + 2 = 27.
  const std::size_t control_size = d[22 + pins];
  if (d.size() < 24 + pins + control_size) {
    return std::nullopt;
  }
  unit.kind = UvcUnitKind::kExtension;
  unit.extension_code = Guid::from_bytes(d.data() + 4);
  unit.num_controls = d[20];
  return unit;
}

}  // namespace

Guid UvcUnit::node_type() const {
  switch (kind) {
    case UvcUnitKind::kSelector:
      return kNodeTypeVideoSelector;
    case UvcUnitKind::kProcessing:
      return kNodeTypeVideoProcessing;
    case UvcUnitKind::kExtension:
      break;
  }
  return kNodeTypeDevSpecific;
}

std::optional<std::vector<UvcUnit>> parse_uvc_units(std::span<const std::uint8_t> descriptors,
                                                    std::uint8_t interface_number,
                                                    std::uint8_t configuration) {
  std::vector<UvcUnit> units;
  bool found = false;
  bool in_config = false;
  bool config_seen = false;
  bool in_interface = false;  // inside the wanted VideoControl interface

  std::size_t pos = 0;
  while (pos < descriptors.size()) {
    const std::size_t length = descriptors[pos];
    // A length below 2 has no type byte, and 0 would keep the loop in place forever. Comparing
    // with the bytes left keeps subspan in range.
    if (length < 2 || descriptors.size() - pos < length) {
      return std::nullopt;
    }
    const auto d = descriptors.subspan(pos, length);
    pos += length;
    const std::uint8_t type = d[1];

    if (type == kDescConfiguration) {
      if (length < 6) {
        return std::nullopt;
      }
      // The first configuration when none was named; otherwise the one with that value.
      in_config = configuration == 0 ? !config_seen : d[5] == configuration;
      config_seen = true;
      // Interfaces belong to the configuration before them, so a new configuration ends the
      // current interface.
      in_interface = false;
      continue;
    }
    // Also passes over the device descriptor, which comes before any configuration.
    if (!in_config) {
      continue;
    }
    if (type == kDescInterface) {
      if (length < 9) {
        return std::nullopt;
      }
      // Alternate setting 0 of the VideoControl interface carries the unit descriptors.
      in_interface = d[2] == interface_number && d[3] == 0 && d[5] == kClassVideo &&
                     d[6] == kSubclassVideoControl;
      // Stays true once set, so an interface with no units gives an empty list and not nullopt.
      found = found || in_interface;
      continue;
    }
    if (!in_interface || type != kDescCsInterface || length < 3) {
      continue;
    }
    const std::uint8_t subtype = d[2];
    if (subtype != kVcSelectorUnit && subtype != kVcProcessingUnit && subtype != kVcExtensionUnit) {
      continue;  // header, terminals, encoding units
    }
    const auto unit = read_unit(d);
    if (!unit || unit->unit_id == 0) {
      return std::nullopt;
    }
    const bool repeated = std::any_of(units.begin(), units.end(),
                                      [&](const UvcUnit& u) { return u.unit_id == unit->unit_id; });
    if (repeated) {
      return std::nullopt;
    }
    units.push_back(*unit);
  }
  if (!found) {
    return std::nullopt;
  }
  return units;
}

}  // namespace qorvane
