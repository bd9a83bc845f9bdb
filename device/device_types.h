#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "device/audio_channel.h"

namespace qorvane::device {

// How the connected box takes its commands. The numbers are the ones users see (the command
// line prints them, simulated boxes are chosen by them).
enum class DeviceType : std::uint8_t {
  kBridgeCustom = 0,     // bridge chip, custom commands with command byte 0x0A
  kVideoAudio = 1,       // video-class audio extension unit
  kBridgeCodec = 2,      // bridge chip 0xB_, AC97 codec and an HDMI receiver on I2C
  kBridgeCompanion = 3,  // bridge chip 0xB_ beside the 0xEB1A:0x5125 companion
  kBridgeRevision2 = 4,  // bridge chip of revision 2
  kBridgeRevision3 = 5,  // bridge chip of revision 3, command byte 0x1A
  kHidOnly = 6,          // HID command reports only
};

inline constexpr int device_type_number(DeviceType type) { return static_cast<int>(type); }
// nullopt for a number outside 0 to 6.
std::optional<DeviceType> device_type_from_number(int number);

// The form in which a device type takes its commands.
enum class CommandForm : std::uint8_t {
  kCustom,          // custom commands in register form (types 0, 4, 5)
  kVideoAudio,      // audio extension-unit properties of a capture filter (type 1)
  kCodecAndI2c,     // bridge registers: AC97 codec port, HDMI receiver on I2C (type 2)
  kPrefixedCustom,  // custom commands in the four-byte prefixed form (type 3)
  kHidReports,      // HID command reports (type 6)
};

// What differs between the seven device types: transport, command byte and the commands
// each one supports.
struct DeviceTypeTraits {
  CommandForm form;
  std::uint8_t command_byte;                // custom command byte of the register form
  std::uint16_t hdcp_register;              // register-form HDCP register (custom transport only)
  std::optional<std::uint8_t> fixed_model;  // unset: the model code is the revision read now
  bool hdcp;
  bool audio;  // the six volume and mute operations
  bool headset_status;
  bool aux_status;
  bool aux_fallback_status;
  bool hid_commands;  // save and command-set check
};

const DeviceTypeTraits& traits_of(DeviceType type);

// The model code a box reports: fixed per device type, or its chip's revision. It picks the
// starting volumes; model code 6 is the HID-only box's, which keeps its own values.
struct ModelCode {
  std::uint8_t value = 0;
  friend bool operator==(const ModelCode&, const ModelCode&) = default;
};
inline constexpr ModelCode kHidOnlyModelCode{6};

// The starting volumes of a model code, in channel order; nullopt where the box is asked.
std::optional<std::array<Step, 3>> starting_volumes(ModelCode model);

// What a device type takes, as people and scripts ask for it; read from the traits above.
struct ChannelCapabilities {
  std::optional<VolumeRange> volume;  // unset: no volume reads or writes
  bool mute = false;
};
struct DeviceCapabilities {
  bool hdcp_read = false;
  bool hdcp_write = false;
  bool save = false;
  ChannelCapabilities headphone;
  ChannelCapabilities microphone;
  ChannelCapabilities aux;
  bool headset_jack = false;
  bool aux_jack = false;
  bool aux_fallback = false;

  const ChannelCapabilities& channel(AudioChannel c) const;
};
DeviceCapabilities capabilities_of(DeviceType type);

// Bridge and device register numbers shared by discovery and the commands.
inline constexpr std::uint16_t kChipIdRegister = 0x0000;
inline constexpr std::uint16_t kRevisionRegister = 0x01A0;
inline constexpr std::uint16_t kAuxFallbackRegister = 0x010C;
inline constexpr std::uint8_t kCommandByteLegacy = 0x0A;
inline constexpr std::uint8_t kCommandByteWide = 0x1A;
inline constexpr std::uint16_t kCompanionVendor = 0xEB1A;
inline constexpr std::uint16_t kCompanionProduct = 0x5125;

}  // namespace qorvane::device
