#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qorvane::app {

// The number conversions of the settings file, with the C library's rules for the text
// they accept but without its locale and with fixed 32-bit widths.

// Leading white space, an optional sign, decimal digits up to the first other character.
// nullopt when no digit follows; values beyond the 32-bit signed range give the nearest
// limit (`clamped` tells when that happened).
struct DecimalResult {
  std::int32_t value = 0;
  bool clamped = false;
};
std::optional<DecimalResult> parse_decimal(std::string_view text);

// Leading white space, an optional sign, an optional "0x"/"0X", hexadecimal digits up to the
// first other character; 0 when there are none. A "-" negates modulo 2^32, as an unsigned
// long of 32 bits does.
std::uint32_t parse_hex_unsigned(std::string_view text);

bool is_c_space(char c);

}  // namespace qorvane::app
