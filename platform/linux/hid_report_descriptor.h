#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/hid.h"

namespace qorvane {

// The capability tables of one HID interface, worked out from its report descriptor the
// way the Windows HID parser presents them, plus the length of every report. Portable: it
// knows no operating system, so every backend (and the simulator) can describe an interface
// from its descriptor bytes alone.
//
// What callers can rely on:
// - Caps of one report type are listed main item by main item. Within one variable main
//   item that declares several usages, the caps come last usage first: the last usage gets
//   the remaining report count, every earlier usage a count of 1. Within one array item the
//   caps also come last usage first, each with the item's whole report count.
// - A main item is a button cap when it is an array or its report size is 1 bit; otherwise
//   a value cap. Items without any usage (padding) take room in the report but give no cap.
// - Data indices count up per report type over buttons and values together, in the order
//   the usages were declared; a range takes one index per usage.
// - Report byte lengths count the report id byte (also when the interface uses no ids):
//   1 + the longest report of that type; 0 when the type has no report.
struct HidReportLayout {
  HidDescription description;
  // Bytes of the report `report_id` of `type`, id byte included; 0 when there is none.
  std::uint16_t report_length(HidReportType type, std::uint8_t report_id) const {
    return lengths[static_cast<std::size_t>(type)][report_id];
  }
  std::array<std::array<std::uint16_t, 256>, 3> lengths{};
};

// Parses a report descriptor. nullopt for a malformed one: a truncated item, an End
// Collection or Pop without its opening item, report id 0 or above 255, a report size or
// count that does not fit 16 bits, reports or tables beyond 16-bit sizes, nesting deeper than
// the parser allows, or no collection at all. Never reads outside `descriptor`.
std::optional<HidReportLayout> parse_hid_report_descriptor(
    std::span<const std::uint8_t> descriptor);

}  // namespace qorvane
