/*
 * Turns an errno value into an Error. device_gone settles the codes of a vanished node, a switch
 * sorts the rest, and error_from_errno adds the system's message text. Only ENOENT depends on the
 * kind of call that failed.
 */
#include "platform/linux/errno_error.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>

namespace qorvane::linux_platform {

bool device_gone(int error) { return error == ENODEV || error == ENXIO || error == ESHUTDOWN; }

ErrorKind error_kind_of_errno(int error, ErrnoCall call) {
  if (device_gone(error)) {
    return ErrorKind::kNoDevice;
  }
  // Zero has no case of its own and ends as kFailed, so call this only after a failure.
  switch (error) {
    case EACCES:
    case EPERM:
      return ErrorKind::kAccessDenied;
    case ETIMEDOUT:
      return ErrorKind::kTimedOut;
    case EBUSY:
      return ErrorKind::kBusy;
    case EPIPE:
    case EPROTO:
    case EILSEQ:
      return ErrorKind::kDeviceRefused;
    case ENOENT:
      switch (call) {
        case ErrnoCall::kDeviceRequest:
          return ErrorKind::kNotSupported;
        case ErrnoCall::kDeviceOpen:
          return ErrorKind::kNoDevice;
        case ErrnoCall::kFile:
          return ErrorKind::kFailed;
      }
      // Reached only when call holds none of the named enumerators.
      return ErrorKind::kFailed;
    case EINVAL:
    case ERANGE:
    case EOVERFLOW:
    case ENOBUFS:
      return ErrorKind::kInvalidRequest;
    default:
      return ErrorKind::kFailed;
  }
}

Error error_from_errno(int error, const std::string& what, ErrnoCall call) {
  char text[128] = {};
  // The GNU strerror_r returns the text (possibly a static string), the XSI one fills `text`.
  const auto message = [&]() -> std::string {
    if constexpr (std::is_same_v<decltype(strerror_r(error, text, sizeof text)), char*>) {
      return strerror_r(error, text, sizeof text);
    } else {
      // When no text can be had, the number stands in, as in "error 999".
      return strerror_r(error, text, sizeof text) == 0 ? text : "error " + std::to_string(error);
    }
  }();
  // The kind and os_code come from the error parameter, so an errno changed by strerror_r does not
  // matter.
  return Error{error_kind_of_errno(error, call), error, what + ": " + message};
}

}  // namespace qorvane::linux_platform
