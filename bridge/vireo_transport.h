#pragma once

#include <cstdint>

#include "bridge/requests.h"
#include "bridge/xu_control.h"

namespace qorvane::bridge {

// Register and I2C access through the Vireo extension unit. Extended 32-byte controls are
// tried first; the older variable-length controls follow, each framed by XU_DATA_LEN.
namespace vireo {
inline constexpr std::uint32_t kDataLen = 1;
inline constexpr std::uint32_t kRegRead = 2;
inline constexpr std::uint32_t kRegWrite = 3;
inline constexpr std::uint32_t kI2cRead = 4;
inline constexpr std::uint32_t kI2cWrite = 5;
inline constexpr std::uint32_t kXdataRead = 10;
inline constexpr std::uint32_t kXdataWrite = 11;
inline constexpr std::uint32_t kI2cReadEx = 20;
inline constexpr std::uint32_t kI2cWriteEx = 21;
inline constexpr std::uint32_t kXdataExRead = 26;
inline constexpr std::uint32_t kXdataExWrite = 27;
inline constexpr std::uint32_t kCustomRead = 29;
inline constexpr std::uint32_t kCustomWrite = 30;
inline constexpr std::size_t kExControlLength = 32;
}  // namespace vireo

// The Vireo unit of a slot (property set and node filled in).
XuUnit vireo_unit(KsControl& control, std::uint32_t node);

int vidxu_SetDataLen(const XuUnit& unit, std::uint32_t n);
int vidxu_RegRead(const XuUnit& unit, RegisterRequest& request);
int vidxu_RegRead_Ex(const XuUnit& unit, RegisterRequest& request);
int vidxu_RegWrite(const XuUnit& unit, const RegisterRequest& request);
int vidxu_I2cRead(const XuUnit& unit, I2cRequest& request);
int vidxu_I2cWrite(const XuUnit& unit, const I2cRequest& request);
std::uint32_t vidxu_I2cStatus(const XuUnit& unit);
// Video-class wide-chip test: only 0xB_ identifiers count; a failed read means narrow.
bool vidxu_CheckWideChip(const XuUnit& unit);

// Custom commands on selectors 29 and 30: the 32 data bytes unchanged.
int vireo_custom_read(const XuUnit& unit, CustomRequest& request);
int vireo_custom_write(const XuUnit& unit, const CustomRequest& request);

}  // namespace qorvane::bridge
