#pragma once

#include <cstdint>

#include "bridge/requests.h"
#include "platform/error.h"
#include "platform/guid.h"
#include "platform/video.h"

namespace qorvane::bridge {

// Register and I2C access through the vendor video and BDA property sets: one property
// request per transfer, the buffer (header included) carrying both request and answer and
// sent whole as the property (PropertyRequest::header_in_data).
inline const Guid kVendorVideoSet = guid_literal("85548EFB-86C8-4E57-B2FA-802B1B86C2AA");
inline const Guid kBdaSet = guid_literal("846A4C4E-76D8-42EC-A333-121F365A4DA8");

namespace vendor_prop {
inline constexpr std::uint32_t kRegSelect = 0x1005;
inline constexpr std::uint32_t kRegValue = 0x1006;
inline constexpr std::uint32_t kVideoI2cRequest = 0x1029;
inline constexpr std::uint32_t kVideoI2cData = 0x102A;
inline constexpr std::uint32_t kBdaI2c = 0x1036;
inline constexpr std::uint32_t kGet = 1;
inline constexpr std::uint32_t kSet = 2;

inline constexpr std::size_t kHeaderLength = kPropertyHeaderLength;  // set, id, flags
inline constexpr std::size_t kShortLength = 32;                      // header, value, 0
inline constexpr std::size_t kI2cLength = 104;  // header, slave, two counts, 68 data bytes
inline constexpr std::size_t kI2cSlaveOffset = 24;
inline constexpr std::size_t kI2cCount1Offset = 28;
inline constexpr std::size_t kI2cCount2Offset = 32;
inline constexpr std::size_t kI2cDataOffset = 36;
inline constexpr std::size_t kI2cDataLength = 68;
inline constexpr std::size_t kShortValueOffset = 24;

// Bridge register access over the BDA I2C property goes to this pseudo slave.
inline constexpr std::uint32_t kRegisterSlave = 0xFF;
// BDA chips whose register 0x0A reads at least this use the 16-bit register form.
inline constexpr std::uint32_t kWideRevision = 0xA0;
inline constexpr std::uint16_t kRegRevision = 0x0A;
}  // namespace vendor_prop

// A failed platform call passes its error up unchanged (the first one of an exchange wins);
// a request beyond the property buffers is kInvalidRequest.
Result<std::uint32_t> vendor_read_register(PropertyControl& control, std::uint16_t address,
                                           std::uint8_t length);
Result<void> vendor_write_register(PropertyControl& control, const RegisterRequest& request);
// The answer replaces the first `data_length` bytes of `request.data`.
Result<void> vendor_read_i2c(PropertyControl& control, I2cRequest& request);
Result<void> vendor_write_i2c(PropertyControl& control, const I2cRequest& request);

// The BDA forms first read the revision register to pick the register form; a failed
// revision read means the narrow form.
Result<std::uint32_t> bda_read_register(PropertyControl& control, std::uint16_t address,
                                        std::uint8_t length);
Result<void> bda_write_register(PropertyControl& control, const RegisterRequest& request);
Result<void> bda_read_i2c(PropertyControl& control, I2cRequest& request);
Result<void> bda_write_i2c(PropertyControl& control, const I2cRequest& request);

}  // namespace qorvane::bridge
