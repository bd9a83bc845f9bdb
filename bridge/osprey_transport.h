#pragma once

#include <array>
#include <cstdint>

#include "bridge/requests.h"
#include "bridge/xu_control.h"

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

XuUnit osprey_unit(KsControl& control, std::uint32_t node);

int vidxu_Osprey_RegRead(const XuUnit& unit, OspreyBlock& block);
int vidxu_Osprey_RegWrite(const XuUnit& unit, const OspreyBlock& block);

int osprey_custom_read(const XuUnit& unit, CustomRequest& request);
int osprey_custom_write(const XuUnit& unit, const CustomRequest& request);
bool osprey_custom_fits(const CustomRequest& request, bool write);

}  // namespace qorvane::bridge
