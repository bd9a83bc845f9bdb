#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorvane::linux_platform {

// Device paths of video capture entries. A node of a USB device gets
//   \\?\usb#vid_xxxx&pid_xxxx&mi_NN#<port>#videoN
// (lower-case hex; NN the VideoControl interface number in hex; <port> the kernel's name of
// the USB port chain, e.g. "1-2.3", stable while the box stays on that port; videoN the
// node's kernel name). The core matches vendor and product in it as on other platforms.
// A node that is not on USB keeps its /dev path, which does not start with that prefix.
std::string usb_video_path(std::uint16_t vendor_id, std::uint16_t product_id,
                           std::uint8_t interface_number, std::string_view port,
                           std::string_view node_name);

// The /dev node a device path names: "/dev/videoN" for either form; nullopt when the path
// names no video node.
std::optional<std::string> video_node_of_path(std::string_view path);

}  // namespace qorvane::linux_platform
