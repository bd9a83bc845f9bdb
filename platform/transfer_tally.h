#pragma once

#include <optional>

#include "platform/error.h"

namespace qorvane {

// The outcome of several transfers that each go on whatever the others did (a restore, a
// status read): how many were tried, how many failed and the first failure. A command the
// box's type does not take (kNotSupported) sent nothing and is not counted.
class TransferTally {
 public:
  // Counts one transfer's status; whether it succeeded.
  bool count(const Result<void>& status) {
    if (!status && status.error().kind == ErrorKind::kNotSupported) {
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

 private:
  int transfers_ = 0;
  int failed_ = 0;
  std::optional<Error> first_failure_;
};

}  // namespace qorvane
