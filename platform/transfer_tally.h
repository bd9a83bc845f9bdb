#pragma once

#include <cstdint>
#include <optional>

#include "platform/error.h"

namespace qorvane {

// The outcome of an exchange of several transfers: how many were tried, how many failed and
// the first failure, which is the one reported, unchanged, even when later transfers (a
// fallback form, the other half of a pair, a clean-up step, the next value of a restore)
// succeed or fail differently. Only a fallback form or retry that goes through replaces it
// (start a new tally): then that form's own outcome decides.
class TransferTally {
 public:
  // Whether a kNotSupported status counts. The device layer answers it for a command the
  // box's type does not take, without sending anything: the restore and `status` skip it.
  enum class Unsupported : std::uint8_t { kCounted, kSkipped };

  explicit TransferTally(Unsupported unsupported = Unsupported::kCounted)
      : unsupported_(unsupported) {}

  // Counts one transfer's status; whether it succeeded.
  bool count(const Result<void>& status) {
    if (!status && status.error().kind == ErrorKind::kNotSupported &&
        unsupported_ == Unsupported::kSkipped) {
      return false;
    }
    ++transfers_;
    if (status) {
      return true;
    }
    ++failed_;
    if (!first_failure_) {
      first_failure_ = status.error();
    }
    return false;
  }
  template <typename T>
  bool count(const Result<T>& result) {
    return count(result ? Result<void>(ok()) : Result<void>(result.error()));
  }

  int transfers() const { return transfers_; }
  int failed() const { return failed_; }
  const std::optional<Error>& first_failure() const { return first_failure_; }
  // The first failure kept. Only after a transfer failed.
  const Error& error() const { return *first_failure_; }

 private:
  Unsupported unsupported_;
  int transfers_ = 0;
  int failed_ = 0;
  std::optional<Error> first_failure_;
};

}  // namespace qorvane
