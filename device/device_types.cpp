#include "device/device_types.h"

#include <array>

namespace qorvane::device {
namespace {

constexpr bool Y = true;
constexpr bool N = false;

// clang-format off
const std::array<DeviceTypeTraits, 7> kTraits{{
    //  transport                   cmd   hdcp reg fixed model  hdcp audio head aux  fallb hid
    {Transport::kCustom,          0x0A, 0x010E, std::nullopt, Y,   Y,    Y,   Y,   Y,    N},  // 0
    {Transport::kVideoAudio,      0x0A, 0,      5,            N,   Y,    Y,   N,   N,    N},  // 1
    {Transport::kCodecAndI2c,     0x0A, 0,      7,            Y,   Y,    N,   N,   N,    N},  // 2
    {Transport::kPrefixedCustom,  0x00, 0,      8,            N,   Y,    N,   N,   Y,    N},  // 3
    {Transport::kCustom,          0x1A, 0x010B, std::nullopt, Y,   N,    N,   N,   Y,    N},  // 4
    {Transport::kCustom,          0x1A, 0x010E, std::nullopt, Y,   Y,    Y,   Y,   Y,    N},  // 5
    {Transport::kHidReports,      0x00, 0,      6,            Y,   Y,    Y,   Y,   Y,    Y},  // 6
}};
// clang-format on

}  // namespace

std::optional<DeviceType> device_type_from_number(int number) {
  if (number < 0 || number >= static_cast<int>(kTraits.size())) {
    return std::nullopt;
  }
  return static_cast<DeviceType>(number);
}

const DeviceTypeTraits& traits_of(DeviceType type) {
  return kTraits[static_cast<std::size_t>(type)];
}

}  // namespace qorvane::device
