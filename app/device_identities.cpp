#include "app/device_identities.h"

#include <string>

#include "app/c_number_text.h"

namespace qorvane::app {

std::uint16_t parse_identity_field(std::string_view text, std::string_view marker) {
  const auto at = text.find(marker);
  if (at == std::string_view::npos) {
    return 0;
  }
  const auto field = text.substr(at + marker.size(), 4);
  return static_cast<std::uint16_t>(parse_hex_unsigned(field) & 0xFFFFU);
}

void DeviceIdentityList::load_device_identities(const Settings& settings) {
  const std::string count_text = settings.get_setting("DevIDNum");
  if (!count_text.empty()) {
    const auto n = parse_decimal(count_text);
    count_ = n ? n->value : 0;
    if (count_ > kSlots) {
      count_ = kSlots;
    }
  }
  for (std::size_t i = 0; i < size(); ++i) {
    const std::string id = settings.get_setting("DevDrvID" + std::to_string(i));
    slots_.at(i) =
        DeviceIdentity{parse_identity_field(id, "VID_"), parse_identity_field(id, "PID_")};
  }
}

}  // namespace qorvane::app
