#include "bridge/xu_control.h"

namespace qorvane::bridge {
namespace {

HResult xu_request(const XuUnit& unit, std::uint32_t flags, std::uint32_t selector,
                   std::span<std::uint8_t> buffer) {
  const KsProperty request{unit.set, selector, flags, unit.node};
  std::uint32_t returned = 0;
  return unit.control.property(request, buffer, returned);
}

}  // namespace

int vidxu_XuGet(const XuUnit& unit, std::uint32_t selector, std::span<std::uint8_t> buffer) {
  return succeeded(xu_request(unit, kXuGetFlags, selector, buffer)) ? 1 : 0;
}

int vidxu_XuSet(const XuUnit& unit, std::uint32_t selector, std::span<std::uint8_t> buffer) {
  return succeeded(xu_request(unit, kXuSetFlags, selector, buffer)) ? 1 : 0;
}

int vidxu_XuGetExact(const XuUnit& unit, std::uint32_t selector, std::span<std::uint8_t> buffer) {
  return xu_request(unit, kXuGetFlags, selector, buffer) == kS_OK ? 1 : 0;
}

int vidxu_XuSetExact(const XuUnit& unit, std::uint32_t selector, std::span<std::uint8_t> buffer) {
  return xu_request(unit, kXuSetFlags, selector, buffer) == kS_OK ? 1 : 0;
}

}  // namespace qorvane::bridge
