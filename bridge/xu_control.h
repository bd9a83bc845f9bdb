#pragma once

#include <cstdint>
#include <span>

#include "platform/guid.h"
#include "platform/video.h"

namespace qorvane::bridge {

// One extension unit of a capture filter: the control interface, the unit's property set
// and its topology node.
struct XuUnit {
  KsControl& control;
  const Guid& set;
  std::uint32_t node;
};

// One GET or SET of a unit control. vidxu_XuGet/Set report 1 when the platform call
// succeeds; the exact forms demand kS_OK itself (the 2595 memory node and the unit probe).
int vidxu_XuGet(const XuUnit& unit, std::uint32_t selector, std::span<std::uint8_t> buffer);
int vidxu_XuSet(const XuUnit& unit, std::uint32_t selector, std::span<std::uint8_t> buffer);
int vidxu_XuGetExact(const XuUnit& unit, std::uint32_t selector, std::span<std::uint8_t> buffer);
int vidxu_XuSetExact(const XuUnit& unit, std::uint32_t selector, std::span<std::uint8_t> buffer);

inline constexpr std::uint32_t kXuGetFlags = kKsPropertyTopology | kKsPropertyGet;
inline constexpr std::uint32_t kXuSetFlags = kKsPropertyTopology | kKsPropertySet;
inline constexpr std::uint32_t kXuSupportFlags = kKsPropertyTopology | kKsPropertySetSupport;

}  // namespace qorvane::bridge
