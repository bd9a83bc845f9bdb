#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/error.h"

namespace qorvane::bridge {

// The outcome of an exchange of several transfers. The first platform call that fails is
// the one reported, unchanged, even when later calls of the exchange (a fallback form, the
// other half of a pair, a clean-up step) succeed or fail differently. Only a fallback form
// or retry that goes through replaces it: then that form's own outcome decides (success, or
// a status that says no).
class FirstFailure {
 public:
  // Whether `step` succeeded; keeps its error when it is the first failure.
  template <typename T>
  bool passed(const Result<T>& step) {
    if (step.ok()) {
      return true;
    }
    if (!first_) {
      first_ = step.error();
    }
    return false;
  }

  // The first failure kept. Only after a step failed.
  Error error() const { return *first_; }

 private:
  std::optional<Error> first_;
};

// An answer that is well-formed on the wire but says no (or says nothing usable).
inline Error refused(std::string step) {
  return make_error(ErrorKind::kDeviceRefused, std::move(step));
}

// A request that cannot be sent in the form asked for.
inline Error invalid_request(std::string what) {
  return make_error(ErrorKind::kInvalidRequest, std::move(what));
}

}  // namespace qorvane::bridge
