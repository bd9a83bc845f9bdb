#pragma once

#include <string>
#include <utility>

#include "platform/error.h"

namespace qorvane::bridge {

// An answer that is well-formed on the wire but says no (or says nothing usable).
inline Error refused(std::string step) {
  return make_error(ErrorKind::kDeviceRefused, std::move(step));
}

// A request that cannot be sent in the form asked for.
inline Error invalid_request(std::string what) {
  return make_error(ErrorKind::kInvalidRequest, std::move(what));
}

}  // namespace qorvane::bridge
