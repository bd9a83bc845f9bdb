#pragma once

#include <cstdint>
#include <span>

#include "bridge/requests.h"
#include "platform/error.h"
#include "platform/hid.h"

namespace qorvane::bridge {

// Register and I2C access to a bridge chip opened as a HID device, through three feature
// reports: a 4-byte command report, a 40-byte data report and a 40-byte report that carries
// a whole I2C transfer ("extended"). A failed platform call passes its error up unchanged
// (the first one of an exchange wins); an answer that says no is kDeviceRefused and a
// request beyond the reports kInvalidRequest. The caller holds the library lock.
namespace hid_wire {
inline constexpr std::uint8_t kReportCmd = 0x87;
inline constexpr std::uint8_t kReportData = 0x93;
inline constexpr std::uint8_t kReportI2cEx = 0x97;
inline constexpr std::size_t kCmdPayload = 4;
inline constexpr std::size_t kDataPayload = 40;
inline constexpr std::size_t kI2cExPayload = 40;
inline constexpr std::size_t kMaxPayload = 64;

inline constexpr std::uint8_t kCmdRegRead = 0x00;
inline constexpr std::uint8_t kCmdRegWrite = 0x01;
inline constexpr std::uint8_t kCmdI2cRead = 0x02;
inline constexpr std::uint8_t kCmdI2cWrite = 0x03;
inline constexpr std::uint8_t kCmdRegRead16 = 0x08;
inline constexpr std::uint8_t kCmdRegWrite16 = 0x09;
inline constexpr std::uint8_t kCmdI2cReadEx = 0x0C;
inline constexpr std::uint8_t kCmdI2cWriteEx = 0x0D;

// Extended read-back: byte 0 counts the bytes the chip delivered; 1 to 38 is an answer.
inline constexpr std::uint8_t kExReadBackMin = 1;
inline constexpr std::uint8_t kExReadBackMax = 38;
}  // namespace hid_wire

// Bridge register 0x05 carries the I2C status: bit 4 set = the last I2C transfer failed.
inline constexpr std::uint16_t kRegI2cStatus = 0x05;
inline constexpr std::uint32_t kI2cStatusFailBit = 0x10;
// The chip identifier lives at register 0x0000.
inline constexpr std::uint16_t kRegChipId = 0x0000;

// One feature report of at most 64 payload bytes; the report id goes out in front of them.
Result<void> set_feature_report(HidDevice& dev, std::uint8_t report_id,
                                std::span<const std::uint8_t> payload);
// The answer lands in `answer` from its byte 0, where the report id went out.
Result<void> get_feature_report(HidDevice& dev, std::uint8_t report_id,
                                std::span<std::uint8_t> answer);

// The wide-chip test (a 0xB_ or 0xC_ chip identifier); a failed test counts as narrow.
bool hid_wide_chip(HidDevice& dev);

// All four register bytes come back, whatever the length.
Result<std::uint32_t> hid_read_register(HidDevice& dev, std::uint16_t address, std::uint8_t length);
Result<void> hid_write_register(HidDevice& dev, const RegisterRequest& request);
// The answer replaces the first `data_length` bytes of `request.data`.
Result<void> hid_read_i2c(HidDevice& dev, I2cRequest& request);
Result<void> hid_write_i2c(HidDevice& dev, const I2cRequest& request);

}  // namespace qorvane::bridge
