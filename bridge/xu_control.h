#pragma once

#include <cstdint>
#include <span>

#include "platform/error.h"
#include "platform/guid.h"
#include "platform/video.h"

namespace qorvane::bridge {

// One extension unit of a capture filter: the control interface, the unit's property set
// and its topology node.
struct XuUnit {
  PropertyControl& control;
  const Guid& set;
  std::uint32_t node;
};

// One GET or SET of a unit control, with the platform's error when it fails. The platform
// counts only its plain success as success, which the 2595 memory node and the unit probe
// rely on.
Result<void> unit_get(const XuUnit& unit, std::uint32_t selector, std::span<std::uint8_t> buffer);
Result<void> unit_set(const XuUnit& unit, std::uint32_t selector, std::span<std::uint8_t> buffer);

inline constexpr std::uint32_t kXuGetFlags = kPropertyOnNode | kPropertyGet;
inline constexpr std::uint32_t kXuSetFlags = kPropertyOnNode | kPropertySet;
inline constexpr std::uint32_t kXuSupportFlags = kPropertyOnNode | kPropertySupportQuery;

}  // namespace qorvane::bridge
