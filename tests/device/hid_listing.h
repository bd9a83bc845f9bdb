#pragma once

#include <cstddef>
#include <vector>

#include "device/hid_enumeration.h"

namespace qorvane::device {

// One enumeration, its records and count moved into the test's variables; false (with an
// empty list) when the interface list could not be had.
inline bool find(HidEnumerator& enumerator, std::vector<HidDeviceRecord>& list,
                 std::size_t& count) {
  auto found = enumerator.find_device();
  list.clear();
  count = 0;
  if (!found) {
    return false;
  }
  list = std::move(found->records);
  count = found->count;
  return true;
}

}  // namespace qorvane::device
