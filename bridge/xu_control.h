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

// One GET or SET of a unit control; 1 when the platform call succeeds. The platform counts
// only its plain success as success, so the exact forms (the 2595 memory node and the unit
// probe) and the plain forms are one and the same now; both names stay for the call sites.
int vidxu_XuGet(const XuUnit& unit, std::uint32_t selector, std::span<std::uint8_t> buffer);
int vidxu_XuSet(const XuUnit& unit, std::uint32_t selector, std::span<std::uint8_t> buffer);
int vidxu_XuGetExact(const XuUnit& unit, std::uint32_t selector, std::span<std::uint8_t> buffer);
int vidxu_XuSetExact(const XuUnit& unit, std::uint32_t selector, std::span<std::uint8_t> buffer);

inline constexpr std::uint32_t kXuGetFlags = kKsPropertyTopology | kKsPropertyGet;
inline constexpr std::uint32_t kXuSetFlags = kKsPropertyTopology | kKsPropertySet;
inline constexpr std::uint32_t kXuSupportFlags = kKsPropertyTopology | kKsPropertySetSupport;

}  // namespace qorvane::bridge
