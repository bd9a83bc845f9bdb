/*
 * Holds one table row per device type and derives from it what a box can do. A number from outside
 * is checked once, in device_type_from_number; after that the type itself is the row index, so the
 * row order must follow the enum values. Starting volumes depend on the model code instead, since
 * boxes of one type can report different revisions.
 */
#include "device/device_types.h"

#include <array>

namespace qorvane::device {
namespace {

constexpr bool kY = true;
constexpr bool kN = false;

// clang-format off
const std::array<DeviceTypeTraits, 7> kTraits{{
    //  command form                cmd   hdcp reg fixed model  hdcp audio head aux  fallb hid
    {CommandForm::kCustom,          0x0A, 0x010E, std::nullopt, kY,  kY,   kY,  kY,  kY,   kN},  // 0
    {CommandForm::kVideoAudio,      0x0A, 0,      5,            kN,  kY,   kY,  kN,  kN,   kN},  // 1
    {CommandForm::kCodecAndI2c,     0x0A, 0,      7,            kY,  kY,   kN,  kN,  kN,   kN},  // 2
    {CommandForm::kPrefixedCustom,  0x00, 0,      8,            kN,  kY,   kN,  kN,  kY,   kN},  // 3
    {CommandForm::kCustom,          0x1A, 0x010B, std::nullopt, kY,  kN,   kN,  kN,  kY,   kN},  // 4
    {CommandForm::kCustom,          0x1A, 0x010E, std::nullopt, kY,  kY,   kY,  kY,  kY,   kN},  // 5
    {CommandForm::kHidReports,      0x00, 0,      6,            kY,  kY,   kY,  kY,  kY,   kY},  // 6
}};
// clang-format on

}  // namespace

std::optional<DeviceType> device_type_from_number(int number) {
  // The table size sets the limit: with seven rows, 6 is accepted and 7 gives nullopt.
  if (number < 0 || number >= static_cast<int>(kTraits.size())) {
    return std::nullopt;
  }
  return static_cast<DeviceType>(number);
}

const DeviceTypeTraits& traits_of(DeviceType type) {
  // There is no range check here, so the type must be one of the enum's values.
  return kTraits[static_cast<std::size_t>(type)];
}

std::optional<std::array<Step, 3>> starting_volumes(ModelCode model) {
  switch (model.value) {
    case 0:
      return std::array<Step, 3>{18, 8, 2};
    case 1:
    case 2:
    case 3:
    case 4:
      return std::array<Step, 3>{9, 6, 6};
    case 5:
      return std::array<Step, 3>{9, 6, 5};
    default:
      // Fixed codes 6, 7 and 8 (device types 6, 2 and 3) end up here.
      return std::nullopt;
  }
}

const ChannelCapabilities& DeviceCapabilities::channel(AudioChannel c) const {
  switch (c) {
    case AudioChannel::kHeadphone:
      return headphone;
    case AudioChannel::kMicrophone:
      return microphone;
    case AudioChannel::kAux:
      break;
  }
  // Placed after the switch so that every path returns a reference to a member.
  return aux;
}

DeviceCapabilities capabilities_of(DeviceType type) {
  const DeviceTypeTraits& t = traits_of(type);
  DeviceCapabilities c;
  c.hdcp_read = t.hdcp;
  c.hdcp_write = t.hdcp;
  c.save = t.hid_commands;
  const auto channel = [&](AudioChannel ch) {
    // One audio flag decides volume and mute for all three channels: type 4 has it off, so its
    // ranges stay unset and mute stays false.
    return t.audio ? ChannelCapabilities{volume_range(ch), true} : ChannelCapabilities{};
  };
  c.headphone = channel(AudioChannel::kHeadphone);
  c.microphone = channel(AudioChannel::kMicrophone);
  c.aux = channel(AudioChannel::kAux);
  c.headset_jack = t.headset_status;
  c.aux_jack = t.aux_status;
  c.aux_fallback = t.aux_fallback_status;
  return c;
}

}  // namespace qorvane::device
