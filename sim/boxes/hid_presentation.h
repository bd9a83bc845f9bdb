#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/boxes/bridge_box.h"
#include "sim/bridge_chip/front_ends.h"
#include "sim/device_models.h"

namespace qorvane::sim {

// What a box shows a real HID stack: the report descriptors the boxes' HID interfaces carry,
// for testbeds that present a simulated box through a kernel or a faked one.

// The HID-only box: vendor page, a status (7 bytes), a raw (31) and a command (63) field,
// each as an output and an input. With report ids they are the reports 1, 2 and 3; without,
// the three fields make up the one output report and the one input report (101 bytes each,
// 102 with the id byte 0 the backends put in front).
const std::vector<std::uint8_t>& hid_only_report_descriptor(bool report_ids);

// A bridge box's HID interface: vendor page feature reports 0x87 (4 bytes), 0x93 (40) and
// 0x97 (40).
const std::vector<std::uint8_t>& hid_bridge_report_descriptor();

// The bridge chip of a box behind feature reports. The box keeps its HDMI receiver's status in
// step with the receiver's control register only for requests through its own units, so here
// it is put back into its own state after every report it takes, which does the same.
class BridgeChipOverHid final : public HidModel {
 public:
  explicit BridgeChipOverHid(std::shared_ptr<BridgeBox> box);

  bool set_feature(std::span<const std::uint8_t> report) override;
  bool get_feature(std::span<std::uint8_t> report) override;

 private:
  std::shared_ptr<BridgeBox> box_;
  bridge_chip::HidFrontEnd front_end_;
};

}  // namespace qorvane::sim
