/*
 * Picks the port count, connection status and device identifiers out of raw hub answers by byte
 * offset, little-endian, and builds the query for one port. The two byte readers do no bounds
 * check, so their caller has to test the buffer's size first.
 */
#include "platform/windows/usb_hub_layout.h"

#include <algorithm>

namespace qorvane::windows_platform::usb_hub {
namespace {

std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8U);
}

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return le16(b, at) | le16(b, at + 2) << 16U;
}

}  // namespace

std::uint8_t port_count(std::span<const std::uint8_t> node_information) {
  return node_information.size() > kPortCountOffset ? node_information[kPortCountOffset] : 0;
}

void prepare_connection_query(std::span<std::uint8_t> buffer, std::uint32_t port) {
  std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
  for (std::size_t i = 0; i < 4 && i < buffer.size(); ++i) {
    buffer[i] = static_cast<std::uint8_t>(port >> (8U * i));
  }
}

bool shows_device(std::span<const std::uint8_t> info, std::uint16_t vendor_id,
                  std::uint16_t product_id) {
  // The status field ends at byte 35, beyond the identifiers at 12 to 15, so this one test covers
  // all three reads.
  if (info.size() < kConnectionStatusOffset + 4) {
    return false;
  }
  return le32(info, kConnectionStatusOffset) == kDeviceConnected &&
         le16(info, kVendorIdOffset) == vendor_id && le16(info, kProductIdOffset) == product_id;
}

}  // namespace qorvane::windows_platform::usb_hub
