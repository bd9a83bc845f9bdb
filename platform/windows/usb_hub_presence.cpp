/*
 * Looks for a USB device by its identifiers, asking the present hubs port by port until one
 * matches. Failures along the way count as no match, so false means either that no such device was
 * seen or that a hub or port could not be asked.
 */
#include "platform/windows/usb_hub_presence.h"

#include <array>

#include "platform/windows/usb_hub_layout.h"
#include "platform/windows/win_util.h"

namespace qorvane::windows_platform {
namespace {

// The USB hub device interface class.
const Guid kUsbHubInterface = guid_literal("F18A0E88-C30C-11D0-8815-00A0C906BED8");

// One buffer serves as the control's input and output.
bool query(HANDLE hub, std::uint32_t code, std::span<std::uint8_t> buffer) {
  DWORD returned = 0;
  const auto size = static_cast<DWORD>(buffer.size());
  return DeviceIoControl(hub, code, buffer.data(), size, buffer.data(), size, &returned, nullptr) !=
         FALSE;
}

bool hub_has(HANDLE hub, std::uint16_t vendor_id, std::uint16_t product_id) {
  std::array<std::uint8_t, usb_hub::kNodeInformationSize> node{};
  if (!query(hub, usb_hub::kIoctlGetNodeInformation, node)) {
    return false;
  }
  const std::uint8_t ports = usb_hub::port_count(node);
  std::array<std::uint8_t, usb_hub::kConnectionInformationSize> connection{};
  // Ports are numbered from 1. The 32-bit counter can pass the 8-bit count even at 255, so the
  // loop ends.
  for (std::uint32_t port = 1; port <= ports; ++port) {
    // The buffer still holds the previous port's answer, so it is rebuilt before each query.
    usb_hub::prepare_connection_query(connection, port);
    if (query(hub, usb_hub::kIoctlGetNodeConnectionInformation, connection) &&
        usb_hub::shows_device(connection, vendor_id, product_id)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool UsbHubPresence::present(std::uint16_t vendor_id, std::uint16_t product_id) {
  const auto hubs = present_interface_paths(to_win(kUsbHubInterface));
  if (!hubs) {
    return false;
  }
  for (const auto& path : *hubs) {
    // Bits 14 and 15 of both control codes are zero, so they need no access rights on the handle.
    const UniqueHandle hub = open_device(path, 0, FILE_ATTRIBUTE_NORMAL);
    if (hub.valid() && hub_has(hub.get(), vendor_id, product_id)) {
      return true;
    }
  }
  return false;
}

}  // namespace qorvane::windows_platform
