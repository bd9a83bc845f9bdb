#pragma once

#include <array>
#include <cstdint>

#include "bridge/requests.h"
#include "bridge/xu_control.h"
#include "platform/error.h"

namespace qorvane::bridge {

// The Osprey unit takes a 37-byte command block: a 30-byte command control describes the
// exchange and a 256-byte data control carries the payload.
namespace osprey {
inline constexpr std::uint32_t kCmdSelector = 1;
inline constexpr std::uint32_t kDataSelector = 2;
inline constexpr std::size_t kCmdLength = 30;
inline constexpr std::size_t kDataLength = 256;
inline constexpr std::uint8_t kCmdMagic = 0xD4;
inline constexpr std::uint8_t kCmdRead = 0xD0;
inline constexpr std::uint8_t kCmdWrite = 0xD1;
inline constexpr std::uint8_t kCmdKind = 0x08;
}  // namespace osprey

// OspreyDataBuf: [0] command, [1] 1, [2] d0, [3] 0, [4] count, [5..36] payload.
struct OspreyBlock {
  static constexpr std::size_t kCmd = 0;
  static constexpr std::size_t kOne = 1;
  static constexpr std::size_t kD0 = 2;
  static constexpr std::size_t kZero = 3;
  static constexpr std::size_t kCount = 4;
  static constexpr std::size_t kPayload = 5;
  static constexpr std::size_t kPayloadLength = 32;
  std::array<std::uint8_t, kPayload + kPayloadLength> bytes{};
};

XuUnit osprey_unit(PropertyControl& control, std::uint32_t node);

// A failed platform call passes its error up unchanged (the first one of an exchange wins,
// also when the other transfer of the exchange goes through); a count beyond the block is
// kInvalidRequest.

// The command, then the data control's answer into the block's payload.
Result<void> osprey_read_block(const XuUnit& unit, OspreyBlock& block);
// The payload into the data control, then the command.
Result<void> osprey_write_block(const XuUnit& unit, const OspreyBlock& block);

// A read replaces the request's data with the answer only when it succeeds; otherwise the
// request keeps the bytes it came with.
Result<void> osprey_read_custom(const XuUnit& unit, CustomRequest& request);
Result<void> osprey_write_custom(const XuUnit& unit, const CustomRequest& request);
bool osprey_custom_fits(const CustomRequest& request, bool write);

}  // namespace qorvane::bridge
