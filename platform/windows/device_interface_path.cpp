#include "platform/windows/device_interface_path.h"

#include <cctype>
#include <string>

namespace qorvane::windows_platform {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

std::optional<std::uint16_t> hex4_after(const std::string& path, std::string_view tag) {
  const auto at = path.find(tag);
  if (at == std::string::npos || at + tag.size() + 4 > path.size()) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (std::size_t i = at + tag.size(); i < at + tag.size() + 4; ++i) {
    const char c = path[i];
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value << 4U | digit;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<UsbIdentity> usb_identity_of_path(std::string_view path) {
  // Only the device identifier: the interface class GUID after it holds no identity.
  const std::string id = upper(path.substr(0, path.find('{')));
  const auto vendor = hex4_after(id, "VID_");
  const auto product = hex4_after(id, "PID_");
  if (!vendor || !product) {
    return std::nullopt;
  }
  return UsbIdentity{*vendor, *product};
}

}  // namespace qorvane::windows_platform
