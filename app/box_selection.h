#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/device_identities.h"
#include "app/probe_pass.h"
#include "device/device_control.h"
#include "platform/usb.h"

namespace qorvane::app {

// One connected box of a configured identity, numbered as the listing gives it.
struct ConnectedBox {
  std::size_t index = 0;     // its place among every connected box, from 0
  std::size_t identity = 0;  // index into the identity list
  UsbDeviceInfo usb;
};

// Every connected box of every configured identity: identities in list order (one listed
// twice counts once), each identity's boxes in the platform's order.
std::vector<ConnectedBox> list_connected_boxes(const device::DeviceControl& device,
                                               const DeviceIdentityList& identities);

// Which box a person asked for: its place in the listing, the first box of an identity
// ("2e7a:0c01"), or a place (a bus position such as "1-4.2", or a device node, "/dev/video2"
// or the kernel's "video2").
struct BoxSelector {
  enum class Kind : std::uint8_t { kIndex, kIdentity, kPlace };
  Kind kind = Kind::kIndex;
  std::size_t index = 0;
  device::UsbId id;
  std::string place;
};

// nullopt when the text cannot name a box: empty, longer than 256 characters, with a blank
// or control character, an index beyond 999999, or up to 4 letters and digits on each side
// of one colon that are not two hexadecimal numbers ("2e7a:xyz", "2e7a:").
std::optional<BoxSelector> parse_box_selector(std::string_view text);

// The box the selector names; nullopt when no connected box matches.
std::optional<std::size_t> find_box(const std::vector<ConnectedBox>& boxes,
                                    const BoxSelector& selector);

// Opens exactly this box as the probe pass opens a box of an identity: the bridge and video
// paths first, then as the HID-only box. Sets `device_present` from the outcome.
ProbeResult open_connected_box(device::DeviceControl& device, const ConnectedBox& box,
                               std::atomic<bool>& device_present);

// Which listed box the open device is, by the interface it was reached through (a box the
// platform lists without paths stands for its identity); nullopt when none is.
std::optional<std::size_t> box_of_open_device(const device::DeviceControl& device,
                                              const std::vector<ConnectedBox>& boxes,
                                              const ProbeResult& probe);

// The name the open box's values are stored under (box_values_key.h): as the listed box it
// is, else as its configured identity; empty when no box is open.
std::string open_box_values_key(const device::DeviceControl& device,
                                const std::vector<ConnectedBox>& boxes,
                                const DeviceIdentityList& identities, const ProbeResult& probe);

}  // namespace qorvane::app
