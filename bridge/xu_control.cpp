#include "bridge/xu_control.h"

namespace qorvane::bridge {
namespace {

Result<void> unit_request(const XuUnit& unit, std::uint32_t flags, std::uint32_t selector,
                          std::span<std::uint8_t> buffer) {
  const PropertyRequest request{unit.set, selector, flags, unit.node};
  if (auto result = unit.control.property(request, buffer); !result) {
    return result.error();
  }
  return ok();
}

}  // namespace

Result<void> unit_get(const XuUnit& unit, std::uint32_t selector, std::span<std::uint8_t> buffer) {
  return unit_request(unit, kXuGetFlags, selector, buffer);
}

Result<void> unit_set(const XuUnit& unit, std::uint32_t selector, std::span<std::uint8_t> buffer) {
  return unit_request(unit, kXuSetFlags, selector, buffer);
}

}  // namespace qorvane::bridge
