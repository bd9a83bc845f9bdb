#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorvane {

// A 128-bit identifier of a property set, node type or device category, laid out as the
// platform lays it out in memory (Data1 to Data3 little-endian, Data4 as bytes).
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  auto operator<=>(const Guid&) const = default;

  // Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces, either case.
  static std::optional<Guid> parse(std::string_view text);
  // Upper-case, with dashes, without braces: the form the wire log uses.
  std::string to_string() const;
  // The 16 bytes in memory order (as they appear in a UVC extension unit descriptor).
  std::array<std::uint8_t, 16> to_bytes() const;
  static Guid from_bytes(const std::uint8_t* bytes16);
};

// Parses a GUID literal that is known to be valid; for the constants of the protocols.
Guid guid_literal(std::string_view text);

}  // namespace qorvane
