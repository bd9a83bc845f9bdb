/*
 * Builds a Windows-style device path for a USB video node and finds the node again from such a
 * path. The node name is the last part, which lets video_node_of_path recover it without parsing
 * the rest.
 */
#include "platform/linux/video_device_path.h"

#include <array>
#include <cstdio>

namespace qorvane::linux_platform {
namespace {

// Accepts one to five digits after the prefix: video12 passes, video and video123456 do not.
bool is_video_node_name(std::string_view name) {
  constexpr std::string_view kPrefix = "video";
  if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
      name.size() > kPrefix.size() + 5) {
    return false;
  }
  for (const char c : name.substr(kPrefix.size())) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string usb_video_path(std::uint16_t vendor_id, std::uint16_t product_id,
                           std::uint8_t interface_number, std::string_view port,
                           std::string_view node_name) {
  // Vendor 0x1234, product 0x00ab and interface 0 give vid_1234&pid_00ab&mi_00. The fields are
  // zero-padded to fixed widths, so the head is always 32 characters and fits.
  std::array<char, 48> head{};
  std::snprintf(head.data(), head.size(), "\\\\?\\usb#vid_%04x&pid_%04x&mi_%02x#",
                static_cast<unsigned>(vendor_id), static_cast<unsigned>(product_id),
                static_cast<unsigned>(interface_number));
  std::string path(head.data());
  path.append(port);
  path.push_back('#');
  path.append(node_name);
  return path;
}

std::optional<std::string> video_node_of_path(std::string_view path) {
  constexpr std::string_view kDev = "/dev/";
  if (path.substr(0, kDev.size()) == kDev) {
    const auto name = path.substr(kDev.size());
    return is_video_node_name(name) ? std::optional<std::string>(std::string(path)) : std::nullopt;
  }
  // The last separator counts, so a # inside the port does not change the result.
  const auto hash = path.rfind('#');
  if (hash == std::string_view::npos) {
    return std::nullopt;
  }
  const auto name = path.substr(hash + 1);
  if (!is_video_node_name(name)) {
    return std::nullopt;
  }
  return std::string(kDev) + std::string(name);
}

}  // namespace qorvane::linux_platform
