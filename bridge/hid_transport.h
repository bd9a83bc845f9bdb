#pragma once

#include <cstdint>
#include <span>

#include "bridge/requests.h"
#include "platform/hid.h"

namespace qorvane::bridge {

// Register and I2C access to a bridge chip opened as a HID device, through three feature
// reports: a 4-byte command report, a 40-byte data report and a 40-byte report that carries
// a whole I2C transfer ("extended"). Every operation returns 1 on success and 0 on failure;
// the caller holds the library lock.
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

int hid_SetFeatureReport(HidDevice& dev, std::uint8_t report_id,
                         std::span<const std::uint8_t> payload);
int hid_GetFeatureReport(HidDevice& dev, std::uint8_t report_id, std::span<std::uint8_t> result);

int hidreg_CheckWideChip(HidDevice& dev, bool& wide);
int hidreg_RegRead(HidDevice& dev, RegisterRequest& request);
int hidreg_RegWrite(HidDevice& dev, const RegisterRequest& request);
int hidreg_I2cRead(HidDevice& dev, I2cRequest& request);
int hidreg_I2cWrite(HidDevice& dev, const I2cRequest& request);
std::uint32_t hidreg_I2cStatus(HidDevice& dev);

}  // namespace qorvane::bridge
