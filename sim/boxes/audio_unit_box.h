#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "sim/boxes/box_state.h"
#include "sim/device_models.h"
#include "sim/virtual_device.h"

namespace qorvane::sim {

// The video-class audio box (device type 1): a capture filter whose extension unit (the
// second topology node) answers the audio property set. Selector 21 stages a control
// {id, value}, 23 with 0x01 applies the staged controls, 22 reads the six state bytes
// (aux, headphone, mic volume; aux, headphone, mic mute) and 27 the headset state.
class AudioUnitBox final : public SimBox, public PropertyModel {
 public:
  static constexpr std::uint32_t kUnitNode = 1;

  AudioUnitBox() = default;

  VirtualVideoFunction function();

  int device_type() const override { return 1; }
  BoxState state() const override;
  void set_state(const BoxState& state) override;

  HResult property(const PropertyRequest& request, std::span<std::uint8_t> data,
                   std::uint32_t& bytes_returned) override;

 private:
  std::array<std::uint8_t, 6> controls() const;

  mutable std::mutex mutex_;
  BoxState state_;
  std::array<std::optional<std::uint8_t>, 6> staged_{};
};

}  // namespace qorvane::sim
