#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qorvane::windows_platform::usb_hub {

// The hub I/O controls and the byte layouts of their buffers, which are packed structures:
// the node information (node type, then the hub descriptor) and the connection information
// of one port (port number, device descriptor, ..., connection status, pipe list).
inline constexpr std::uint32_t kIoctlGetNodeInformation = 0x220408;
inline constexpr std::uint32_t kIoctlGetNodeConnectionInformation = 0x22040C;

inline constexpr std::size_t kNodeInformationSize = 76;
inline constexpr std::size_t kPortCountOffset = 6;  // bNumberOfPorts of the hub descriptor

// The fixed 35-byte part plus room for 30 pipe entries of 11 bytes.
inline constexpr std::size_t kConnectionInformationSize = 365;
inline constexpr std::size_t kVendorIdOffset = 12;
inline constexpr std::size_t kProductIdOffset = 14;
inline constexpr std::size_t kConnectionStatusOffset = 31;
inline constexpr std::uint32_t kDeviceConnected = 1;

// The number of downstream ports in a node information answer.
std::uint8_t port_count(std::span<const std::uint8_t> node_information);

// Writes the port number into a zeroed connection information buffer.
void prepare_connection_query(std::span<std::uint8_t> buffer, std::uint32_t port);

// Whether a connection information answer shows a connected device with exactly these
// identifiers.
bool shows_device(std::span<const std::uint8_t> connection_information, std::uint16_t vendor_id,
                  std::uint16_t product_id);

}  // namespace qorvane::windows_platform::usb_hub
