/*
 * Remembers the latest wire error per thread, so that a later zero status can be reported with its
 * cause; note_wire must therefore run on the same thread before wire_result.
 */
#include "bridge/wire_status.h"

namespace qorvane::bridge {
namespace {

thread_local std::optional<Error> last_wire_error;

}  // namespace

void note_wire(const Result<void>& outcome) {
  if (outcome.ok()) {
    last_wire_error.reset();
  } else {
    last_wire_error = outcome.error();
  }
}

void reset_wire() { last_wire_error.reset(); }

Error wire_failure(const std::string& what) {
  if (last_wire_error) {
    return *last_wire_error;
  }
  return make_error(ErrorKind::kDeviceRefused, what + ": the device's answer did not do");
}

Result<void> wire_result(int status, const std::string& what) {
  // Zero means failure here; any other status is success.
  if (status != 0) {
    return ok();
  }
  return wire_failure(what);
}

}  // namespace qorvane::bridge
