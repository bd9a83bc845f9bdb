#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/status.h"

namespace qorvane {

// What went wrong, in the terms a caller acts on. A backend decides the kind once, where the
// operating system's answer arrives; every layer above passes the error on unchanged.
enum class ErrorKind : std::uint8_t {
  kNoDevice,        // the device is not there (never was, or was unplugged)
  kAccessDenied,    // the operating system refused this user access to the device
  kTimedOut,        // no answer within the wait
  kBusy,            // another holder kept the device or lock past the wait
  kDeviceRefused,   // the device refused the request or answered wrongly
  kNotSupported,    // this device (type) has no such operation
  kInvalidRequest,  // the request itself cannot be sent (size, range, missing argument)
  kFailed,          // any other failure
};

// A short, stable name of the kind ("no-device", "timed-out", ...), for logs and scripts.
std::string_view error_kind_name(ErrorKind kind);

struct Error {
  ErrorKind kind = ErrorKind::kFailed;
  // The operating system's own code as it came (errno, HRESULT or Win32 error); 0 if none.
  std::int64_t os_code = 0;
  // Where and what, briefly ("HIDIOCSFEATURE on /dev/hidraw3: Broken pipe").
  std::string context;

  // "<context> (<kind name>)", or the kind name alone.
  std::string describe() const;
};

inline Error make_error(ErrorKind kind, std::string context = {}, std::int64_t os_code = 0) {
  return Error{kind, os_code, std::move(context)};
}

// Of two reasons why devices could not be opened, the one that tells the user more: one
// this user may not open tells most, then one another holder kept busy, then one that failed
// or answered wrongly, then one that is there but is not the kind looked for
// (kNotSupported), and an absent one least. On a tie, the first.
const Error& more_telling(const Error& first, const Error& second);

// The kind that a platform status stands for (kE_DEVICE_GONE: no device, ...).
ErrorKind error_kind_of_status(HResult status);
// An error from a failed platform status, keeping the status as the operating system's code.
Error error_from_status(HResult status, std::string context = {});

// A value or the error that kept it from being made. Errors are returned, never thrown
// across layers; Result<void> says only whether an operation succeeded.
template <typename T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::decay_t<T>, Error>, "a Result cannot hold an Error value");

 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

  // Only when !ok().
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT: implicit

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // Only when !ok().
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

// The success value of Result<void>, for `return ok();`.
inline Result<void> ok() { return {}; }

// A read whose value is handed on even when the transfer failed, because the caller uses
// whatever the buffer held (for example the first answer byte of a request that timed out).
template <typename T>
struct Reading {
  T value{};
  Result<void> status;

  bool ok() const { return status.ok(); }
};

}  // namespace qorvane
