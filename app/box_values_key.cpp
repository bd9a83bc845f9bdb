/*
 * Turns a box's identity, and its serial number or bus position when known, into the name its
 * stored values are kept under.
 */
#include "app/box_values_key.h"

#include <array>
#include <cstdio>

namespace qorvane::app {
namespace {

constexpr std::size_t kMaxPart = 64;

bool plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Letters, digits and '-' as they are, every other byte as '_', at most kMaxPart of them.
std::string tidy(const std::string& text) {
  std::string out;
  for (const char c : text.substr(0, kMaxPart)) {
    // An underscore is not plain either, but its replacement is itself; "1-4.2" becomes "1-4_2".
    out += plain(c) ? c : '_';
  }
  return out;
}

}  // namespace

std::string box_values_key(std::uint16_t vendor_id, std::uint16_t product_id) {
  // Four digits, a dash, four digits and the closing zero fill the 10 characters exactly.
  std::array<char, 10> text{};
  std::snprintf(text.data(), text.size(), "%04x-%04x", static_cast<unsigned>(vendor_id),
                static_cast<unsigned>(product_id));
  return text.data();
}

std::string box_values_key(const UsbDeviceInfo& box) {
  std::string key = box_values_key(box.vendor_id, box.product_id);
  // An empty serial number counts as none, so the bus position is used instead.
  if (box.serial && !box.serial->empty()) {
    return key + "-serial-" + tidy(*box.serial);
  }
  if (!box.bus.empty()) {
    return key + "-at-" + tidy(box.bus);
  }
  return key;
}

}  // namespace qorvane::app
