// Feeds arbitrary bytes to the UVC unit-descriptor parser: byte 0 names the interface,
// byte 1 the configuration, the rest are the raw USB descriptors. Units that come back must
// have distinct, non-zero ids.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>

#include "platform/linux/uvc_descriptors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const auto units = qorvane::parse_uvc_units(std::span(data + 2, size - 2), data[0], data[1]);
  if (!units) {
    return 0;
  }
  std::set<std::uint8_t> ids;
  for (const auto& unit : *units) {
    if (unit.unit_id == 0 || !ids.insert(unit.unit_id).second) {
      std::abort();
    }
  }
  return 0;
}
