/*
 * Reads and writes the vendor and product identifiers of boxes. load_device_identities fills the
 * list from the settings with the lenient parse_identity_field, which gives 0 for what it cannot
 * read. parse_identity_words is the strict counterpart for text a person types and refuses
 * anything that is not a complete identity. identity_setting_text writes the form that both of
 * them read.
 */
#include "app/device_identities.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "app/c_number_text.h"

namespace qorvane::app {

std::uint16_t parse_identity_field(std::string_view text, std::string_view marker) {
  const auto at = text.find(marker);
  if (at == std::string_view::npos) {
    return 0;
  }
  // In "USB\VID_1B3F&PID_2248" the marker "VID_" is at 4, so the field is the four characters from
  // 8, "1B3F". A shorter field ends at its first non-digit: "12&P" gives 0x12.
  const auto field = text.substr(at + marker.size(), 4);
  return static_cast<std::uint16_t>(parse_hex_unsigned(field) & 0xFFFFU);
}

namespace {

// One to four hexadecimal digits, any case.
std::optional<std::uint16_t> hex_field(std::string_view text) {
  if (text.empty() || text.size() > 4) {
    return std::nullopt;
  }
  for (const char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
      return std::nullopt;
    }
  }
  // With digits only and at most four of them, no sign, prefix or overflow can reach the
  // conversion, and the result fits 16 bits.
  return static_cast<std::uint16_t>(parse_hex_unsigned(text));
}

bool starts_with_word(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) {
    return false;
  }
  for (std::size_t i = 0; i < word.size(); ++i) {
    // Only the text is raised to upper case, so word must be given in upper case, as in "0X".
    if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) {
      return false;
    }
  }
  return true;
}

std::string_view without_prefix(std::string_view text, std::string_view word) {
  return starts_with_word(text, word) ? text.substr(word.size()) : text;
}

}  // namespace

std::optional<DeviceIdentity> parse_identity_words(std::string_view text) {
  std::optional<std::uint16_t> vendor;
  std::optional<std::uint16_t> product;
  if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    vendor = hex_field(without_prefix(text.substr(0, colon), "0X"));
    product = hex_field(without_prefix(text.substr(colon + 1), "0X"));
  } else {
    const std::string_view rest = without_prefix(text, "USB\\");
    const auto amp = rest.find('&');
    if (amp != std::string_view::npos && starts_with_word(rest, "VID_") &&
        starts_with_word(rest.substr(amp + 1), "PID_")) {
      // The "VID_" test ensures that amp is at least 4. For "VID_1b3f&PID_2248" amp is 8, which
      // gives "1b3f" and, from 13, "2248"; anything after the product makes it too long and is
      // refused.
      vendor = hex_field(rest.substr(4, amp - 4));
      product = hex_field(rest.substr(amp + 5));
    }
  }
  if (!vendor || !product || *vendor == 0 || *product == 0) {
    return std::nullopt;
  }
  return DeviceIdentity{*vendor, *product};
}

std::string identity_setting_text(const DeviceIdentity& id) {
  char text[32];
  std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X", static_cast<unsigned>(id.vendor_id),
                static_cast<unsigned>(id.product_id));
  return text;
}

void DeviceIdentityList::load_device_identities(const Settings& settings) {
  const std::string count_text = settings.get_setting("DevIDNum");
  // An empty count keeps the current count_, 1 at start, while text without a number sets it to 0.
  // A negative count is kept, but size() reads it as 0.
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
