/*
 * Converts the leading number of a text to a fixed 32-bit value. Both parsers first let
 * skip_space_and_sign step over blanks and one sign, then read digits up to the first other
 * character and ignore the rest. They differ at the edges: parse_decimal tells a missing number
 * from 0, parse_hex_unsigned does not.
 */
#include "app/c_number_text.h"

#include <limits>

namespace qorvane::app {

bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

namespace {

std::size_t skip_space_and_sign(std::string_view text, bool& negative) {
  std::size_t i = 0;
  while (i < text.size() && is_c_space(text[i])) {
    ++i;
  }
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  return i;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace

std::optional<DecimalResult> parse_decimal(std::string_view text) {
  bool negative = false;
  std::size_t i = skip_space_and_sign(text, negative);
  if (i >= text.size() || text[i] < '0' || text[i] > '9') {
    return std::nullopt;
  }
  // Accumulate the magnitude, stopping once it is beyond any 32-bit value.
  constexpr std::int64_t kLimit = std::int64_t{1} << 32;
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (magnitude < kLimit) {
      magnitude = magnitude * 10 + (text[i] - '0');
    }
  }
  const std::int64_t signed_value = negative ? -magnitude : magnitude;
  DecimalResult r;
  if (signed_value > std::numeric_limits<std::int32_t>::max()) {
    r.value = std::numeric_limits<std::int32_t>::max();
    r.clamped = true;
  } else if (signed_value < std::numeric_limits<std::int32_t>::min()) {
    r.value = std::numeric_limits<std::int32_t>::min();
    r.clamped = true;
  } else {
    r.value = static_cast<std::int32_t>(signed_value);
  }
  return r;
}

std::uint32_t parse_hex_unsigned(std::string_view text) {
  bool negative = false;
  std::size_t i = skip_space_and_sign(text, negative);
  // The prefix is skipped only when a hexadecimal digit follows; in "0xg" the 0 is the number and
  // reading stops at the x.
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      i + 2 < text.size() && hex_digit(text[i + 2]) >= 0) {
    i += 2;
  }
  std::uint32_t value = 0;
  bool overflow = false;
  for (; i < text.size() && hex_digit(text[i]) >= 0; ++i) {
    // A value above 0x0FFFFFFF would lose its top digit in the shift, so the ninth digit of
    // "123456789" sets overflow, while leading zeros never do. Overflow gives the maximum whatever
    // the sign.
    if (value > (std::numeric_limits<std::uint32_t>::max() >> 4U)) {
      overflow = true;
    }
    value = (value << 4U) | static_cast<std::uint32_t>(hex_digit(text[i]));
  }
  if (overflow) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return negative ? 0U - value : value;
}

}  // namespace qorvane::app
