#include "bridge/xu_control.h"

#include "bridge/wire_status.h"

namespace qorvane::bridge {
namespace {

int xu_request(const XuUnit& unit, std::uint32_t flags, std::uint32_t selector,
               std::span<std::uint8_t> buffer) {
  const KsProperty request{unit.set, selector, flags, unit.node};
  const auto result = unit.control.property(request, buffer);
  note_wire(result);
  return result.ok() ? 1 : 0;
}

}  // namespace

int vidxu_XuGet(const XuUnit& unit, std::uint32_t selector, std::span<std::uint8_t> buffer) {
  return xu_request(unit, kXuGetFlags, selector, buffer);
}

int vidxu_XuSet(const XuUnit& unit, std::uint32_t selector, std::span<std::uint8_t> buffer) {
  return xu_request(unit, kXuSetFlags, selector, buffer);
}

int vidxu_XuGetExact(const XuUnit& unit, std::uint32_t selector, std::span<std::uint8_t> buffer) {
  return xu_request(unit, kXuGetFlags, selector, buffer);
}

int vidxu_XuSetExact(const XuUnit& unit, std::uint32_t selector, std::span<std::uint8_t> buffer) {
  return xu_request(unit, kXuSetFlags, selector, buffer);
}

}  // namespace qorvane::bridge
