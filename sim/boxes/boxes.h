#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/boxes/box_state.h"
#include "sim/boxes/hid_only_box.h"
#include "sim/virtual_device.h"

namespace qorvane::sim {

inline constexpr std::uint16_t kCompanionVendor = 0xEB1A;
inline constexpr std::uint16_t kCompanionProduct = 0x5125;

struct BoxOptions {
  // Device type 3: also plug the 0xEB1A:0x5125 companion device that tells it apart.
  bool companion = true;
  // Device type 6.
  HidOnlyBoxOptions hid;
  // Where the box is plugged (names its paths); empty: a port of its own per plug.
  std::string port;
  // The serial number the box reports; none when unset.
  std::optional<std::string> serial;
};

// A complete simulated box: the USB devices to plug (the box itself first, then any
// companion) and the handle to its state.
struct BoxKit {
  std::vector<VirtualUsbDevice> devices;
  std::shared_ptr<SimBox> box;
};

// A box of device type 0 to 6 answering as `vendor`:`product`. Its state starts at the
// box's factory settings; read or replace it through `box` at any time.
BoxKit make_box(int device_type, std::uint16_t vendor_id, std::uint16_t product_id,
                const BoxOptions& options = {});

}  // namespace qorvane::sim
