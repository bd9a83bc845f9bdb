/*
 * Extracts the USB identity, interface number and instance from a device interface path by text
 * search alone. The searched part is upper-cased first, because hex_after matches its tag exactly
 * and takes only capital hex digits. usb_interface_of_path starts from usb_identity_of_path and
 * then splits the path at its '#' marks.
 */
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

std::optional<std::uint16_t> hex_after(const std::string& path, std::string_view tag,
                                       std::size_t digits) {
  const auto at = path.find(tag);
  // Guarantees that all the digits lie inside the string before the loop indexes them.
  if (at == std::string::npos || at + tag.size() + digits > path.size()) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (std::size_t i = at + tag.size(); i < at + tag.size() + digits; ++i) {
    const char c = path[i];
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Each digit shifts the earlier ones up four bits: "2E7A" goes 0x2, 0x2E, 0x2E7, 0x2E7A.
    value = value << 4U | digit;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<UsbIdentity> usb_identity_of_path(std::string_view path) {
  // Only the device identifier: the interface class GUID after it holds no identity.
  const std::string id = upper(path.substr(0, path.find('{')));
  const auto vendor = hex_after(id, "VID_", 4);
  const auto product = hex_after(id, "PID_", 4);
  if (!vendor || !product) {
    return std::nullopt;
  }
  return UsbIdentity{*vendor, *product};
}

std::optional<UsbInterfacePath> usb_interface_of_path(std::string_view path) {
  const auto identity = usb_identity_of_path(path);
  if (!identity) {
    return std::nullopt;
  }
  // \\?\USB#<device>#<instance>#{class}
  const auto first = path.find('#');
  // A failed search is passed on as npos, since npos + 1 would wrap to 0 and search from the start
  // again.
  const auto second = first == std::string_view::npos ? first : path.find('#', first + 1);
  const auto third = second == std::string_view::npos ? second : path.find('#', second + 1);
  if (third == std::string_view::npos || third == second + 1) {
    return std::nullopt;
  }
  // The instance is cut from the original path, so it keeps its letter case.
  UsbInterfacePath result{*identity, 0, std::string(path.substr(second + 1, third - second - 1))};
  const std::string device = upper(path.substr(first + 1, second - first - 1));
  // A missing "MI_" leaves interface 0, while one without two hex digits after it rejects the
  // path.
  if (device.find("MI_") != std::string::npos) {
    const auto number = hex_after(device, "MI_", 2);
    if (!number) {
      return std::nullopt;
    }
    result.interface_number = static_cast<std::uint8_t>(*number);
  }
  return result;
}

}  // namespace qorvane::windows_platform
