#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>

namespace qorvane::sim {

// Raw values a bridge-chip box keeps besides its audio settings: what the chip and the
// devices behind it hold, so a box can be put back exactly as it was.
struct BridgeRawState {
  std::uint32_t chip_id = 0;
  std::map<std::uint16_t, std::uint32_t> registers;  // bridge register file
  std::array<std::uint16_t, 64> codec{};             // AC97 codec registers by index / 2
  std::map<std::uint8_t, std::uint8_t> receiver;     // HDMI receiver (I2C 0x90) registers
  std::map<std::uint16_t, std::uint8_t> controller;  // box controller registers (0x01nn)

  bool operator==(const BridgeRawState&) const = default;
};

// Everything a simulated box remembers. Volumes are steps, mutes 0 or 1 (non-zero = muted),
// jack states 0 or 1 (non-zero = plugged).
struct BoxState {
  std::uint8_t hdcp = 1;
  std::uint8_t headphone_volume = 9;
  std::uint8_t mic_volume = 6;
  std::uint8_t aux_volume = 6;
  std::uint8_t headphone_mute = 0;
  std::uint8_t mic_mute = 0;
  std::uint8_t aux_mute = 0;
  std::uint8_t headset = 1;
  std::uint8_t aux = 1;
  std::uint8_t aux_fallback = 0;
  BridgeRawState bridge;  // bridge-chip boxes only

  bool operator==(const BoxState&) const = default;
};

// A plugged (or pluggable) simulated box: its state can be read and replaced at any time,
// from any thread, also while the box is answering transfers.
class SimBox {
 public:
  SimBox() = default;
  SimBox(const SimBox&) = delete;
  SimBox& operator=(const SimBox&) = delete;
  virtual ~SimBox() = default;

  virtual int device_type() const = 0;
  virtual BoxState state() const = 0;
  virtual void set_state(const BoxState& state) = 0;
};

}  // namespace qorvane::sim
