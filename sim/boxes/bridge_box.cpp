/*
 * Presents a bridge chip as a capture box and translates between chip registers and BoxState.
 * Transfers pass through property() to the chip's filter; state() composes its result from the
 * registers, and apply_locked writes a BoxState back into them, so the settings live in the chip
 * and not in a second copy here. The type decides which registers hold a setting, and reading and
 * writing must agree on that choice. apply_locked and sync_receiver expect the caller to hold
 * mutex_.
 */
#include "sim/boxes/bridge_box.h"

#include <optional>

namespace qorvane::sim {
namespace {

constexpr std::uint32_t kUnitNode = 1;

// Box controller registers (custom commands, 0x01nn).
constexpr std::uint16_t kHdcp = 0x010E;
constexpr std::uint16_t kHdcpRevision2 = 0x010B;
constexpr std::uint16_t kHeadphoneVolume = 0x0110;
constexpr std::uint16_t kMicVolume = 0x0111;
constexpr std::uint16_t kAuxVolume = 0x0112;
constexpr std::uint16_t kHeadphoneMute = 0x0113;
constexpr std::uint16_t kMicMute = 0x0114;
constexpr std::uint16_t kAuxMute = 0x0115;
constexpr std::uint16_t kHeadset = 0x0116;
constexpr std::uint16_t kAux = 0x0117;
constexpr std::uint16_t kAuxFallback = 0x010C;
constexpr std::uint16_t kRevision = 0x01A0;

// AC97 codec registers: two attenuation fields (stereo) or one (mono), mute in bit 15.
constexpr std::uint8_t kCodecHeadphone = 0x04;
constexpr std::uint8_t kCodecMic = 0x0E;
constexpr std::uint8_t kCodecAux = 0x16;
constexpr std::uint16_t kCodecMute = 0x8000;

// HDMI receiver: control 0x11 bit 0, status 0x12 bit 0 and 0x65 bit 3 (key not in use).
constexpr std::uint8_t kReceiverControl = 0x11;
constexpr std::uint8_t kReceiverStatus = 0x12;
constexpr std::uint8_t kReceiverStatusB = 0x65;
constexpr std::uint8_t kReceiverRegs[] = {kReceiverControl, kReceiverStatus, kReceiverStatusB};

// The codec stores attenuation, so a louder step gives a smaller number: step 9 becomes 31 - 9 =
// 22 (0x16), or 0x1616 in stereo. The masks keep the bits outside the level fields, mute bit 15
// among them. Steps above 31 wrap, because just the low five bits count.
std::uint16_t encode_volume(std::uint16_t old, std::uint8_t step, bool stereo) {
  const auto attenuation = static_cast<std::uint16_t>(31 - (step & 0x1F));
  return stereo ? static_cast<std::uint16_t>((old & 0xE0E0) | (attenuation * 0x0101))
                : static_cast<std::uint16_t>((old & 0xFFE0) | attenuation);
}

// The step of the right (or only) channel.
std::uint8_t decode_volume(std::uint16_t reg) {
  // Reverses encode_volume for steps 0 to 31: 0x1616 gives 31 - 22 = 9.
  return static_cast<std::uint8_t>(31 - (reg & 0x1F));
}

std::uint8_t chip_id_for(int type) { return type == 2 || type == 3 ? 0xB7 : 0x15; }

}  // namespace

BridgeBox::BridgeBox(int device_type)
    : type_(device_type),
      chip_(std::make_shared<bridge_chip::BridgeChip>(chip_id_for(device_type))),
      filter_(std::make_shared<bridge_chip::ChipFilter>()) {
  chip_->set_opener(opener());
  if (type_ == 4 || type_ == 5) {
    filter_->add(std::make_shared<bridge_chip::OspreyUnit>(chip_, kUnitNode));
    // The old command byte answers 0xFF; the new one gives the revision.
    chip_->set_controller_answer(0x0A, kRevision, 0xFF);
    chip_->set_controller_answer(0x1A, kRevision, type_ == 4 ? 0x02 : 0x03);
  } else {
    filter_->add(std::make_shared<bridge_chip::VireoUnit>(chip_, kUnitNode));
    chip_->set_controller_register(kRevision, 0x81);  // revision 1, top bit set
  }
  // Comes after the front-end setup. A default BoxState has chip id 0 and empty register maps, so
  // this writes the starting settings and leaves the chip id and the revision register alone.
  std::lock_guard lock(mutex_);
  apply_locked(BoxState{});
}

VirtualVideoFunction BridgeBox::function() {
  VirtualVideoFunction fn;
  fn.friendly_name = "Simulated capture box";
  fn.node_types = filter_->node_types();
  return fn;
}

BoxState BridgeBox::state() const {
  std::lock_guard lock(mutex_);
  BoxState s;
  auto& raw = s.bridge;
  raw.chip_id = chip_->chip_id();
  for (std::size_t i = 0; i < raw.codec.size(); ++i) {
    // Codec registers have even addresses, so entry i stands for register i * 2; the headphone
    // register 0x04 is entry 2.
    raw.codec[i] = chip_->codec_register(static_cast<std::uint8_t>(i * 2));
  }
  for (const auto reg : kReceiverRegs) {
    raw.receiver[reg] = chip_->i2c_register(bridge_chip::BridgeChip::kReceiverSlave, reg);
  }
  // The upper bound is kRevision, so the revision is part of the snapshot. Registers that read
  // zero get no map entry.
  for (std::uint16_t reg = 0x0100; reg <= 0x01A0; ++reg) {
    if (const auto v = chip_->controller_register(reg); v != 0) {
      raw.controller[reg] = v;
    }
  }
  const auto ctl = [&](std::uint16_t reg) { return chip_->controller_register(reg); };
  // The plain settings are decoded from the same places apply_locked writes them to. For the codec
  // box that means the codec words just read and bit 0 of the receiver control register.
  if (codec_box()) {
    s.hdcp = raw.receiver[kReceiverControl] & 0x01;
    s.headphone_volume = decode_volume(raw.codec[kCodecHeadphone / 2]);
    s.mic_volume = decode_volume(raw.codec[kCodecMic / 2]);
    s.aux_volume = decode_volume(raw.codec[kCodecAux / 2]);
    s.headphone_mute = (raw.codec[kCodecHeadphone / 2] & kCodecMute) != 0 ? 1 : 0;
    s.mic_mute = (raw.codec[kCodecMic / 2] & kCodecMute) != 0 ? 1 : 0;
    s.aux_mute = (raw.codec[kCodecAux / 2] & kCodecMute) != 0 ? 1 : 0;
  } else {
    // Type 4 keeps its HDCP setting at 0x010B, the other controller boxes at 0x010E.
    s.hdcp = ctl(type_ == 4 ? kHdcpRevision2 : kHdcp);
    s.headphone_volume = ctl(kHeadphoneVolume);
    s.mic_volume = ctl(kMicVolume);
    s.aux_volume = ctl(kAuxVolume);
    s.headphone_mute = ctl(kHeadphoneMute);
    s.mic_mute = ctl(kMicMute);
    s.aux_mute = ctl(kAuxMute);
  }
  // Jack states and the aux fallback come from the controller registers for every type, the codec
  // box included.
  s.headset = ctl(kHeadset);
  s.aux = ctl(kAux);
  s.aux_fallback = ctl(kAuxFallback);
  raw.codec_port = chip_->codec_port();
  s.exchange.interleaved = chip_->interleaved();
  return s;
}

void BridgeBox::set_state(const BoxState& state) {
  std::lock_guard lock(mutex_);
  apply_locked(state);
}

void BridgeBox::restore(const BoxState& state) {
  std::lock_guard lock(mutex_);
  apply_locked(state);
  // apply_locked writes neither of these two, which is how set_state can share it and still leave
  // a codec access in flight alone.
  chip_->set_codec_port(state.bridge.codec_port);
  chip_->set_interleaved(state.exchange.interleaved);
}

// The raw values go first; the plain settings then win where both say something.
void BridgeBox::apply_locked(const BoxState& s) {
  const auto& raw = s.bridge;
  // Zero means the state names no chip id, as in a default BoxState, and the chip keeps its own.
  if (raw.chip_id != 0) {
    chip_->set_chip_id(static_cast<std::uint8_t>(raw.chip_id));
  }
  for (const auto& [address, value] : raw.registers) {
    chip_->set_register32(address, value);
  }
  for (const auto& [reg, value] : raw.controller) {
    chip_->set_controller_register(reg, value);
  }
  for (std::size_t i = 0; i < raw.codec.size(); ++i) {
    // A default BoxState carries 64 zero words, so zero is taken as "not given" here; writing them
    // would wipe the codec on a plain settings change.
    if (raw.codec[i] != 0) {
      chip_->set_codec_register(static_cast<std::uint8_t>(i * 2), raw.codec[i]);
    }
  }
  for (const auto& [reg, value] : raw.receiver) {
    chip_->set_i2c_register(bridge_chip::BridgeChip::kReceiverSlave, reg, value);
  }

  if (codec_box()) {
    // Works on the register's present value, so raw bits outside level and mute survive. With
    // those bits clear, headphone step 9 gives 0x1616 unmuted and 0x9616 muted.
    const auto codec = [&](std::uint8_t reg, std::uint8_t step, std::uint8_t mute, bool stereo) {
      auto v = encode_volume(chip_->codec_register(reg), step, stereo);
      v = static_cast<std::uint16_t>(mute != 0 ? v | kCodecMute : v & ~kCodecMute);
      chip_->set_codec_register(reg, v);
    };
    codec(kCodecHeadphone, s.headphone_volume, s.headphone_mute, true);
    codec(kCodecMic, s.mic_volume, s.mic_mute, false);
    codec(kCodecAux, s.aux_volume, s.aux_mute, true);
    const auto slave = bridge_chip::BridgeChip::kReceiverSlave;
    const auto with_bit0 = [&](std::uint8_t reg) {
      const std::uint8_t old = chip_->i2c_register(slave, reg);
      chip_->set_i2c_register(slave, reg,
                              static_cast<std::uint8_t>(s.hdcp != 0 ? old | 1U : old & 0xFEU));
    };
    // Control and status are set together, so the receiver reports the new key state at once,
    // without a transfer to trigger sync_receiver.
    with_bit0(kReceiverControl);
    with_bit0(kReceiverStatus);
    // Remembered so that the next sync_receiver does not mistake this edit for a control change
    // made by a transfer.
    last_control_ = chip_->i2c_register(slave, kReceiverControl);
  } else {
    chip_->set_controller_register(type_ == 4 ? kHdcpRevision2 : kHdcp, s.hdcp);
    chip_->set_controller_register(kHeadphoneVolume, s.headphone_volume);
    chip_->set_controller_register(kMicVolume, s.mic_volume);
    chip_->set_controller_register(kAuxVolume, s.aux_volume);
    chip_->set_controller_register(kHeadphoneMute, s.headphone_mute);
    chip_->set_controller_register(kMicMute, s.mic_mute);
    chip_->set_controller_register(kAuxMute, s.aux_mute);
  }
  chip_->set_controller_register(kHeadset, s.headset);
  chip_->set_controller_register(kAux, s.aux);
  chip_->set_controller_register(kAuxFallback, s.aux_fallback);
}

// The receiver reports the key in its status register once the control bit changed.
void BridgeBox::sync_receiver() {
  const auto slave = bridge_chip::BridgeChip::kReceiverSlave;
  const std::uint8_t control = chip_->i2c_register(slave, kReceiverControl);
  // XOR leaves bit 0 set just when the key bit flipped: last 0x01 and now 0x00 gives 1, and the
  // status bit is then cleared below. Changes in other control bits are remembered but do not
  // touch the status.
  if (((control ^ last_control_) & 0x01U) == 0) {
    last_control_ = control;
    return;
  }
  last_control_ = control;
  const std::uint8_t status = chip_->i2c_register(slave, kReceiverStatus);
  chip_->set_i2c_register(slave, kReceiverStatus,
                          static_cast<std::uint8_t>((status & 0xFEU) | (control & 0x01U)));
}

HResult BridgeBox::property(const PropertyRequest& request, std::span<std::uint8_t> data,
                            std::uint32_t& bytes_returned) {
  // Forwarded without mutex_, since the chip does its own locking; the mutex is needed below for
  // last_control_, which apply_locked also writes.
  const HResult hr = filter_->property(request, data, bytes_returned);
  // Runs whatever hr says, by comparing registers instead of parsing the request, so the
  // transfer's form does not matter. The other types keep HDCP in the controller and need no sync.
  if (codec_box()) {
    std::lock_guard lock(mutex_);
    sync_receiver();
  }
  return hr;
}

}  // namespace qorvane::sim
