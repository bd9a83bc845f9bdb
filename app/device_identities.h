#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings_file.h"

namespace qorvane::app {

struct DeviceIdentity {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  bool operator==(const DeviceIdentity&) const = default;
};

// The configured boxes, in the order the probes try them: a count (1 at start) and 20
// slots of vendor and product identifiers.
class DeviceIdentityList {
 public:
  static constexpr int kSlots = 20;

  // The number of slots in use: 0 for a count of 0 or less.
  std::size_t size() const { return count_ <= 0 ? 0 : static_cast<std::size_t>(count_); }
  int count() const { return count_; }
  const DeviceIdentity& operator[](std::size_t i) const { return slots_.at(i); }

  // Builds the list from the table. Called once per run. A DevIDNum above 20 keeps the first
  // 20 identities and ignores the rest.
  void load_device_identities(const Settings& settings);

 private:
  int count_ = 1;
  std::array<DeviceIdentity, kSlots> slots_{};
};

// The identifier after `marker` ("VID_" or "PID_") in an identity text: up to four characters
// converted as hexadecimal, low 16 bits; 0 when the marker is absent.
std::uint16_t parse_identity_field(std::string_view text, std::string_view marker);

// An identity as people write it: "1b3f:2248" (as lsusb prints it), "0x1b3f:0x2248",
// "VID_1b3f&PID_2248" or "USB\VID_1B3F&PID_2248", hexadecimal of one to four digits in any
// case. Nothing for any other text, and for a vendor or product of 0, which matches no box.
std::optional<DeviceIdentity> parse_identity_words(std::string_view text);

// The identity in the settings file's form: "USB\VID_1B3F&PID_2248".
std::string identity_setting_text(const DeviceIdentity& id);

}  // namespace qorvane::app
