#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "sim/boxes/box_state.h"
#include "sim/bridge_chip/bridge_chip.h"
#include "sim/bridge_chip/front_ends.h"
#include "sim/device_models.h"
#include "sim/virtual_device.h"

namespace qorvane::sim {

// A capture box built on the bridge chip (device types 0, 2, 3, 4, 5). Types 0, 2 and 3
// put a Vireo unit on the capture filter, types 4 and 5 an Osprey unit (which carries the
// command byte, so the revision can answer 0xFF to 0x0A and the real revision to 0x1A).
// Types 0, 3, 4 and 5 keep their settings in the box controller's registers 0x01nn; type 2
// in the AC97 codec (volumes and mutes) and the HDMI receiver at I2C 0x90 (HDCP).
class BridgeBox final : public SimBox, public PropertyModel {
 public:
  explicit BridgeBox(int device_type);

  VirtualVideoFunction function();
  std::shared_ptr<bridge_chip::BridgeChip> chip() const { return chip_; }

  int device_type() const override { return type_; }
  BoxState state() const override;
  void set_state(const BoxState& state) override;
  void restore(const BoxState& state) override;

  // Forwards to the chip's filter; the HDMI receiver's status follows its control register.
  HResult property(const PropertyRequest& request, std::span<std::uint8_t> data,
                   std::uint32_t& bytes_returned) override;

 private:
  bool codec_box() const { return type_ == 2; }
  void apply_locked(const BoxState& state);
  void sync_receiver();

  const int type_;
  std::shared_ptr<bridge_chip::BridgeChip> chip_;
  std::shared_ptr<bridge_chip::ChipFilter> filter_;
  std::uint8_t last_control_ = 0;  // receiver control register as last seen
  mutable std::mutex mutex_;       // state replacement against itself; the chip locks itself
};

}  // namespace qorvane::sim
