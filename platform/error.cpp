/*
 * Sorts platform status codes into error kinds, gives each kind a printable name, and ranks two
 * failures by how much they tell. error_from_status keeps the raw code beside the kind, so
 * different codes that all map to kFailed can still be told apart.
 */
#include "platform/error.h"

namespace qorvane {
namespace {

constexpr HResult kE_ACCESSDENIED = static_cast<HResult>(0x80070005U);
constexpr HResult kE_TIMEOUT = static_cast<HResult>(0x800705B4U);  // ERROR_TIMEOUT
constexpr HResult kE_BUSY = static_cast<HResult>(0x800700AAU);     // ERROR_BUSY
constexpr HResult kE_NOTSUPPORTED = static_cast<HResult>(0x80070032U);
constexpr HResult kE_NOTIMPL = static_cast<HResult>(0x80004001U);
constexpr HResult kE_NOT_FOUND_FILE = static_cast<HResult>(0x80070002U);  // ERROR_FILE_NOT_FOUND

// How much a failed open tells the user; see more_telling.
int weight(ErrorKind kind) {
  // Only the order of the weights matters. Kinds without a case, such as kTimedOut, get 2 and so
  // rank above kNotSupported but below kBusy.
  switch (kind) {
    case ErrorKind::kNoDevice:
      return 0;
    case ErrorKind::kNotSupported:
      return 1;
    case ErrorKind::kBusy:
      return 3;
    case ErrorKind::kAccessDenied:
      return 4;
    default:
      return 2;
  }
}

}  // namespace

// The comparison is strict, so equal weights keep `first`. The result refers to one of the
// arguments, so it must be copied or used while both still exist.
const Error& more_telling(const Error& first, const Error& second) {
  return weight(second.kind) > weight(first.kind) ? second : first;
}

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kNoDevice:
      return "no-device";
    case ErrorKind::kAccessDenied:
      return "access-denied";
    case ErrorKind::kTimedOut:
      return "timed-out";
    case ErrorKind::kBusy:
      return "busy";
    case ErrorKind::kDeviceRefused:
      return "device-refused";
    case ErrorKind::kNotSupported:
      return "not-supported";
    case ErrorKind::kInvalidRequest:
      return "invalid-request";
    // kFailed leaves the switch to share the final return, which also covers a value outside the
    // enumeration.
    case ErrorKind::kFailed:
      break;
  }
  return "failed";
}

std::string Error::describe() const {
  std::string text;
  if (!context.empty()) {
    // A context of "open" with kBusy gives "open (busy)"; without a context the kind's name stands
    // alone.
    text = context;
    text += " (";
    text += error_kind_name(kind);
    text += ')';
  } else {
    text = error_kind_name(kind);
  }
  return text;
}

ErrorKind error_kind_of_status(HResult status) {
  switch (status) {
    case kE_DEVICE_GONE:
    case kE_NOT_FOUND_FILE:
      return ErrorKind::kNoDevice;
    case kE_ACCESSDENIED:
      return ErrorKind::kAccessDenied;
    case kE_TIMEOUT:
      return ErrorKind::kTimedOut;
    case kE_BUSY:
      return ErrorKind::kBusy;
    case kE_INVALIDARG:
      return ErrorKind::kInvalidRequest;
    case kE_NOTFOUND:
    case kE_NOTSUPPORTED:
    case kE_NOTIMPL:
    case kE_NOINTERFACE:
      return ErrorKind::kNotSupported;
    default:
      return ErrorKind::kFailed;
  }
}

Error error_from_status(HResult status, std::string context) {
  return Error{error_kind_of_status(status), static_cast<std::uint32_t>(status),
               std::move(context)};
}

}  // namespace qorvane
