#pragma once

#include <cstdint>

#include "bridge/requests.h"
#include "bridge/xu_control.h"
#include "platform/error.h"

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
XuUnit vireo_unit(PropertyControl& control, std::uint32_t node);

// A failed platform call passes its error up unchanged (the first one of an exchange wins);
// an I2C status that reports a failed transfer is kDeviceRefused and a request beyond the
// controls kInvalidRequest.
Result<void> vireo_set_data_length(const XuUnit& unit, std::uint32_t n);
// Through the extended control, then the XDATA and register controls.
Result<std::uint32_t> vireo_read_register(const XuUnit& unit, std::uint16_t address,
                                          std::uint8_t length);
// Through the XDATA control only (16-bit address).
Result<std::uint32_t> vireo_read_xdata_register(const XuUnit& unit, std::uint16_t address,
                                                std::uint8_t length);
Result<void> vireo_write_register(const XuUnit& unit, const RegisterRequest& request);
// The answer replaces the first `data_length` bytes of `request.data`.
Result<void> vireo_read_i2c(const XuUnit& unit, I2cRequest& request);
Result<void> vireo_write_i2c(const XuUnit& unit, const I2cRequest& request);
// Video-class wide-chip test: the chip identifier through the XDATA control (a 3-byte
// request, then a 4-byte answer of the same control); where that control refuses the second
// length, through the extended control. Only 0xB_ identifiers count; a failed read means
// narrow.
bool vireo_wide_chip(const XuUnit& unit);

// Custom commands on selectors 29 and 30: the 32 data bytes unchanged. A read replaces the
// request's data with the answer only when both transfers succeed; otherwise the request
// keeps the bytes it came with.
Result<void> vireo_read_custom(const XuUnit& unit, CustomRequest& request);
Result<void> vireo_write_custom(const XuUnit& unit, const CustomRequest& request);

}  // namespace qorvane::bridge
