#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace qorvane::sim {

// The bridge chip's AC97 codec port: its three registers and an access in flight. A codec
// access takes several transfers (address, status polls, data), so whoever touches the port
// in between changes what the first one gets, as on the real chip.
struct CodecPortState {
  std::uint8_t status = 0;         // 0x0908, bit 5 = done
  std::uint8_t command = 0;        // 0x0914, codec register | 0x80 for a read
  std::uint32_t data = 0;          // 0x0910..0x0913
  bool pending = false;            // an address was written, the done bit not yet given
  int polls = 0;                   // status reads since the address was written
  std::uint64_t addressed_by = 0;  // opener that wrote the address (0: none known)
  std::uint64_t data_by = 0;       // opener the data register holds data for (0: none known)

  bool operator==(const CodecPortState&) const = default;
};

// Raw values a bridge-chip box keeps besides its audio settings: what the chip and the
// devices behind it hold, so a box can be put back exactly as it was.
struct BridgeRawState {
  std::uint32_t chip_id = 0;
  std::map<std::uint16_t, std::uint32_t> registers;  // bridge register file
  std::array<std::uint16_t, 64> codec{};             // AC97 codec registers by index / 2
  std::map<std::uint8_t, std::uint8_t> receiver;     // HDMI receiver (I2C 0x90) registers
  std::map<std::uint16_t, std::uint8_t> controller;  // box controller registers (0x01nn)
  CodecPortState codec_port;

  bool operator==(const BridgeRawState&) const = default;
};

// What a box holds between the transfers of an exchange, and who started it. Openers are
// box objects (one per process): a transfer that takes another opener's exchange is answered
// as the real box would answer it, and counted.
struct ExchangeState {
  static constexpr std::size_t kMaxAnswer = 64;

  // HID-only box: the answer to the last command report until an input report takes it,
  // and the opener that sent that command.
  std::optional<std::vector<std::uint8_t>> answer;
  std::uint64_t answer_for = 0;
  // HID-only box: the HDCP key switch was prepared, by `armed_by`.
  bool hdcp_armed = false;
  std::uint64_t armed_by = 0;
  // Transfers that took another opener's exchange (an answer, a codec access, an arming).
  std::uint32_t interleaved = 0;

  bool operator==(const ExchangeState&) const = default;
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
  ExchangeState exchange;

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
  // Everything the box holds, an exchange in flight included.
  virtual BoxState state() const = 0;
  // Replaces the settings and raw values; an exchange in flight (and its count of
  // interleavings) is left as it is, so a state edit does not disturb a transfer.
  virtual void set_state(const BoxState& state) = 0;
  // Replaces everything, the exchange included: how a copy of the box that another process
  // left behind is taken over.
  virtual void restore(const BoxState& state) { set_state(state); }

  // This box object's identity towards the box: random, made when the object is built.
  std::uint64_t opener() const { return opener_; }

 private:
  const std::uint64_t opener_ = new_opener_id();
  static std::uint64_t new_opener_id();
};

}  // namespace qorvane::sim
