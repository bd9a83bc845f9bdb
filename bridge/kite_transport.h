#pragma once

#include <cstdint>
#include <span>

#include "bridge/requests.h"
#include "bridge/xu_control.h"
#include "platform/clock.h"
#include "platform/error.h"

namespace qorvane::bridge {

// The Kite unit (the 2595 chip): register, I2C and custom commands all go through one 32-byte
// command control; command 0xEE reaches the chip's external memory through a second node.
namespace kite {
inline constexpr std::uint32_t kCmdSelector = 2;
inline constexpr std::size_t kCmdLength = 32;

inline constexpr std::uint8_t kCodeCustomAddress = 0x00;
inline constexpr std::uint8_t kCodeRegAddress = 0x01;
inline constexpr std::uint8_t kCodeCustomData = 0x02;
inline constexpr std::uint8_t kCodeRegData = 0x03;
inline constexpr std::uint8_t kCodeI2cWrite = 0x05;
inline constexpr std::uint8_t kCodeI2cRead = 0xE0;
inline constexpr std::uint8_t kCodeF0 = 0xF0;

inline constexpr std::uint8_t kCustomF0 = 0xF0;
inline constexpr std::uint8_t kCustomMemory = 0xEE;

// The memory node: a fixed node of the Kite property set, 33 bytes per transfer.
inline constexpr std::uint32_t kMemNode = 3;
inline constexpr std::uint32_t kMemCtl = 1;
inline constexpr std::uint32_t kMemData = 2;
inline constexpr std::size_t kMemLength = 33;
inline constexpr std::uint8_t kMemCtlAddress = 0x00;
inline constexpr std::uint8_t kMemCtlData = 0x01;
inline constexpr std::uint8_t kMemCtlCount = 0x02;
inline constexpr std::uint8_t kMemCtlStart = 0x10;
inline constexpr std::uint8_t kMemCtlSelect = 0xF0;
inline constexpr std::uint8_t kMemCtlWriteSelected = 0xF1;
inline constexpr std::uint8_t kMemCtlRead = 0xF2;
inline constexpr std::uint8_t kMemModeQuery = 0x07;
inline constexpr std::uint8_t kMemByteRead = 0x04;
inline constexpr std::uint8_t kCtlFill = 0xFF;

// Control registers that gate programming of the memory.
inline constexpr std::uint16_t kCtlRegUnlock = 0xBF76;
inline constexpr std::uint16_t kCtlRegMode = 0x0109;
inline constexpr std::uint16_t kCtlRegProtect = 0x0107;
inline constexpr std::uint8_t kUnlockValue = 0x20;

inline constexpr int kMemWriteAttempts = 3;
inline constexpr Clock::Duration kRetryWait{50};
inline constexpr Clock::Duration kReplyWait{5};
}  // namespace kite

XuUnit kite_unit(PropertyControl& control, std::uint32_t node);
XuUnit kite_memory_unit(PropertyControl& control);

// A failed platform call passes its error up unchanged (the first one of an exchange wins);
// a request beyond the transfers it names is kInvalidRequest.

// 16 bits whatever the length asked for.
Result<std::uint32_t> kite_read_register(const XuUnit& unit, std::uint16_t address);
Result<void> kite_write_register(const XuUnit& unit, const RegisterRequest& request);
// One data byte: the answer replaces `request.data[0]`.
Result<void> kite_read_i2c(const XuUnit& unit, I2cRequest& request);
Result<void> kite_write_i2c(const XuUnit& unit, const I2cRequest& request);

// External memory (memory node). Addresses are 16-bit; at most 32 bytes.
Result<std::uint8_t> kite_read_control(const XuUnit& mem, std::uint16_t reg);
Result<void> kite_write_control(const XuUnit& mem, std::uint16_t reg, std::uint16_t value);
// Fills `out` byte by byte from `address`.
Result<void> kite_read_memory(const XuUnit& mem, std::uint16_t address,
                              std::span<std::uint8_t> out);
// Unlocks programming, programs (three attempts) and restores the control registers.
Result<void> kite_write_memory(const XuUnit& mem, Clock& clock, std::uint16_t address,
                               std::span<const std::uint8_t> bytes);

// Custom commands (command unit, and the memory node for 0xEE). A read replaces the
// request's data with the answer only when it succeeds; otherwise the request keeps the
// bytes it came with.
Result<void> kite_read_custom(PropertyControl& control, std::uint32_t node, Clock& clock,
                              CustomRequest& request);
Result<void> kite_write_custom(PropertyControl& control, std::uint32_t node, Clock& clock,
                               const CustomRequest& request);
// Whether a custom request fits the memory transfers it names (0xEE only).
bool kite_custom_fits(const CustomRequest& request, bool write);

}  // namespace qorvane::bridge
