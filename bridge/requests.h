#pragma once

#include <array>
#include <cstdint>

namespace qorvane::bridge {

// A bridge register transfer: `length` (1 to 4) bytes at `address`; the register bytes are
// the low bytes of `value`, lowest first.
struct RegisterRequest {
  std::uint16_t address = 0;
  std::uint8_t length = 0;
  std::uint32_t value = 0;
};

// An I2C transfer behind the bridge. flags bit 0: a sub-address is sent; bits 2 and 5: adjust
// bridge register 0x06 first; bit 4: passed to the wire.
struct I2cRequest {
  std::uint16_t flags = 0;
  std::uint16_t slave = 0;  // the slave address byte as on the bus (0x90), low 8 bits
  std::array<std::uint8_t, 64> sub_address{};
  std::uint8_t sub_length = 0;
  std::array<std::uint8_t, 64> data{};
  std::uint8_t data_length = 0;
};

// A chip-specific command: a command byte and 32 data bytes; a reply replaces the data.
struct CustomRequest {
  std::uint8_t command = 0;
  std::array<std::uint8_t, 32> data{};
};

}  // namespace qorvane::bridge
