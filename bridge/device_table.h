#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge_library.h"
#include "bridge/transport.h"
#include "platform/hid.h"
#include "platform/video.h"

namespace qorvane::bridge {

inline constexpr std::size_t kMaxSlotPath = 256;

// One slot of the device table. The handle is the HID device (HID class) or the unit's
// control interface (the other classes), and the transport the wire form that reaches it;
// all are shared so that a transfer still running on another thread keeps them alive after
// the table lets go of them.
struct DeviceSlot {
  std::string path;   // video class only; kept across close for the next opening
  DevicePlace place;  // where the device is; kept with the path
  std::shared_ptr<HidDevice> hid;
  std::shared_ptr<PropertyControl> control;
  std::uint32_t node = 0;  // the unit's node (per slot rather than per variant)
  Variant variant = Variant::kVireo;
  bool wide = false;
  std::shared_ptr<Transport> transport;

  bool open() const { return transport != nullptr; }
  void release_handle() {
    hid.reset();
    control.reset();
    transport.reset();
  }
};

// The transport of a video-class unit of `variant`.
std::shared_ptr<Transport> make_unit_transport(Variant variant,
                                               std::shared_ptr<PropertyControl> control,
                                               std::uint32_t node);

using DeviceTable = std::array<DeviceSlot, kMaxSlots>;

// A video-class device found by an opening, before it is placed into the table.
struct FoundUnit {
  std::string path;
  std::shared_ptr<PropertyControl> control;
  std::uint32_t node = 0;
  Variant variant = Variant::kVireo;
  bool wide = false;
  DevicePlace place;
};

// Places the devices of a video-class opening into the table and updates the saved slot
// count: a device keeps the slot below the new count whose saved path equals its own; when
// the count is unchanged and every path is found again only the handles are renewed; the
// rest fill the free slots below the new count in discovery order.
void place_found_units(DeviceTable& table, int& saved_count, std::vector<FoundUnit> found);

// The first 256 characters of a path, as the table keeps it.
std::string slot_path(const std::string& path);

}  // namespace qorvane::bridge
