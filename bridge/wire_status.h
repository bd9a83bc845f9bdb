#pragma once

#include <optional>
#include <string>

#include "platform/error.h"

namespace qorvane::bridge {

// The wire builders report 1 or 0, as each exchange step decides; the error behind a 0 is
// the one the platform gave for the last call of the transfer. Each platform call of the
// current thread notes its outcome here (a success clears it), and the transport that ran
// the transfer turns a 0 into that error, or into kDeviceRefused when every call went
// through but the answer did not do. A transfer runs on one thread from start to end.
void note_wire(const Result<void>& outcome);

template <typename T>
void note_wire(const Result<T>& outcome) {
  if (outcome.ok()) {
    note_wire(ok());
  } else {
    note_wire(Result<void>(outcome.error()));
  }
}

// Forgets the outcome noted last, before a transfer starts.
void reset_wire();

// The error of a failed transfer described by `what`.
Error wire_failure(const std::string& what);

// 1 -> success; 0 -> wire_failure(what).
Result<void> wire_result(int status, const std::string& what);

}  // namespace qorvane::bridge
