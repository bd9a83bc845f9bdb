/*
 * Gives the units of a new video-class opening their slots, first by saved path and then from the
 * free ones. Stored and found paths both pass through slot_path, so they compare in the same cut
 * form. The saved count is overwritten last, since the matching needs the old one.
 */
#include "bridge/device_table.h"

#include <algorithm>

namespace qorvane::bridge {

std::shared_ptr<Transport> make_unit_transport(Variant variant,
                                               std::shared_ptr<PropertyControl> control,
                                               std::uint32_t node) {
  // A null result leaves the slot closed, because DeviceSlot::open() tests the transport.
  if (!control) {
    return nullptr;
  }
  switch (variant) {
    case Variant::kVireo:
      return make_vireo_transport(std::move(control), node);
    case Variant::kKite:
      return make_kite_transport(std::move(control), node);
    case Variant::kOsprey:
      return make_osprey_transport(std::move(control), node);
  }
  return nullptr;
}

std::string slot_path(const std::string& path) { return path.substr(0, kMaxSlotPath); }

void place_found_units(DeviceTable& table, int& saved_count, std::vector<FoundUnit> found) {
  const std::size_t count = std::min(found.size(), table.size());
  found.resize(count);
  std::vector<int> slot_of(count, -1);
  std::array<bool, kMaxSlots> taken{};

  if (saved_count > 0) {
    // With A, B, C saved and C, A found, only slots 0 and 1 are searched: A keeps slot 0 and C
    // moves to slot 1.
    const std::size_t keepable = std::min(static_cast<std::size_t>(saved_count), count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string path = slot_path(found[i].path);
      for (std::size_t s = 0; s < keepable; ++s) {
        // A claimed slot is skipped, so two units with equal paths never share one.
        if (!taken[s] && table[s].path == path) {
          slot_of[i] = static_cast<int>(s);
          taken[s] = true;
          break;
        }
      }
    }
  }

  const bool all_found_again =
      saved_count > 0 && static_cast<std::size_t>(saved_count) == count &&
      std::all_of(slot_of.begin(), slot_of.end(), [](int s) { return s >= 0; });

  std::size_t next_free = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (slot_of[i] < 0) {
      // While a unit is still unplaced, fewer than count slots are taken, so this search ends
      // below count.
      while (taken[next_free]) {
        ++next_free;
      }
      slot_of[i] = static_cast<int>(next_free);
      taken[next_free] = true;
    }
    DeviceSlot& slot = table[static_cast<std::size_t>(slot_of[i])];
    FoundUnit& unit = found[i];
    slot.hid.reset();
    slot.control = std::move(unit.control);
    slot.node = unit.node;
    if (!all_found_again) {
      slot.path = slot_path(unit.path);
      slot.place = std::move(unit.place);
      slot.variant = unit.variant;
      slot.wide = unit.wide;
    }
    slot.transport = make_unit_transport(slot.variant, slot.control, slot.node);
  }
  saved_count = static_cast<int>(count);
}

}  // namespace qorvane::bridge
