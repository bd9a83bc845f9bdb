/*
 * Converts a Guid to and from text and 16 raw bytes. Text shows data1 to data3 with the highest
 * digit first, while the bytes hold them lowest byte first; data4 keeps one order in both. Text is
 * checked strictly, and parse reports bad input as nullopt, which guid_literal turns into an
 * exception.
 */
#include "platform/guid.h"

#include <cstdio>
#include <stdexcept>

namespace qorvane {
namespace {

// A result of -1 marks a character that is no hex digit, which read_hex turns into nullopt.
int hex_value(char c) {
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

// Reads `digits` hex digits from text at pos; nullopt when any is not a hex digit.
std::optional<std::uint32_t> read_hex(std::string_view text, std::size_t pos, std::size_t digits) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    // There is no bounds check here: pos + digits must lie within text, which parse ensures by
    // fixing the length at 36 first.
    const int v = hex_value(text[pos + i]);
    if (v < 0) {
      return std::nullopt;
    }
    // Each digit moves the earlier ones up four bits: "1F" gives 1, then 0x10 | 0xF = 0x1F. Eight
    // digits just fill the 32 bits.
    value = (value << 4U) | static_cast<std::uint32_t>(v);
  }
  return value;
}

}  // namespace

std::optional<Guid> Guid::parse(std::string_view text) {
  // Braces come off only as a pair; with just one, the text is 37 long and fails the next check.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  // The length is tested first, so the dash positions exist when they are indexed.
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
      text[23] != '-') {
    return std::nullopt;
  }
  Guid g;
  const auto d1 = read_hex(text, 0, 8);
  const auto d2 = read_hex(text, 9, 4);
  const auto d3 = read_hex(text, 14, 4);
  if (!d1 || !d2 || !d3) {
    return std::nullopt;
  }
  g.data1 = *d1;
  g.data2 = static_cast<std::uint16_t>(*d2);
  g.data3 = static_cast<std::uint16_t>(*d3);
  // Where each data4 byte's two digits start; the step from 21 to 24 skips the dash at 23.
  static constexpr std::array<std::size_t, 8> kPos{19, 21, 24, 26, 28, 30, 32, 34};
  for (std::size_t i = 0; i < 8; ++i) {
    const auto b = read_hex(text, kPos[i], 2);
    if (!b) {
      return std::nullopt;
    }
    g.data4[i] = static_cast<std::uint8_t>(*b);
  }
  return g;
}

std::string Guid::to_string() const {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(data1), static_cast<unsigned>(data2),
                static_cast<unsigned>(data3), data4[0], data4[1], data4[2], data4[3], data4[4],
                data4[5], data4[6], data4[7]);
  return buf;
}

std::array<std::uint8_t, 16> Guid::to_bytes() const {
  std::array<std::uint8_t, 16> b{};
  for (unsigned i = 0; i < 4; ++i) {
    // Shifting makes the result independent of the host's byte order: 0x11223344 becomes 44 33 22
    // 11.
    b[i] = static_cast<std::uint8_t>(data1 >> (8U * i));
  }
  for (unsigned i = 0; i < 2; ++i) {
    b[4 + i] = static_cast<std::uint8_t>(data2 >> (8U * i));
    b[6 + i] = static_cast<std::uint8_t>(data3 >> (8U * i));
  }
  for (std::size_t i = 0; i < 8; ++i) {
    b[8 + i] = data4[i];
  }
  return b;
}

// Undoes to_bytes; bytes16 must point to at least 16 readable bytes.
Guid Guid::from_bytes(const std::uint8_t* bytes16) {
  Guid g;
  for (unsigned i = 0; i < 4; ++i) {
    g.data1 |= static_cast<std::uint32_t>(bytes16[i]) << (8U * i);
  }
  g.data2 = static_cast<std::uint16_t>(bytes16[4] | (bytes16[5] << 8U));
  g.data3 = static_cast<std::uint16_t>(bytes16[6] | (bytes16[7] << 8U));
  for (std::size_t i = 0; i < 8; ++i) {
    g.data4[i] = bytes16[8 + i];
  }
  return g;
}

Guid guid_literal(std::string_view text) {
  const auto g = Guid::parse(text);
  if (!g) {
    throw std::invalid_argument("bad GUID literal");
  }
  return *g;
}

}  // namespace qorvane
