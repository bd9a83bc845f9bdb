#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"

namespace qorvane::linux_platform {

// What kind of call gave an errno, where that decides what the value means.
enum class ErrnoCall : std::uint8_t {
  // A request on an open device node (ioctl, read, write): ENOENT is the driver's "no such
  // control" or "no such unit".
  kDeviceRequest,
  // An open of a device node found in a listing: ENOENT means the node went away since.
  kDeviceOpen,
  // Files and folders of the user's own: ENOENT is a missing file.
  kFile,
};

// The one place where an errno value becomes an Error. Nothing above the Linux backend sees
// errno except as an Error's os_code.
//   ENODEV, ENXIO, ESHUTDOWN (node gone)                   -> kNoDevice
//   EACCES, EPERM                                          -> kAccessDenied
//   ETIMEDOUT                                              -> kTimedOut
//   EBUSY                                                  -> kBusy
//   EPIPE (stalled control), EPROTO, EILSEQ                -> kDeviceRefused
//   ENOENT: a device request's missing control or unit     -> kNotSupported
//           a device open's vanished node                  -> kNoDevice
//           a missing file                                 -> kFailed
//   EINVAL, ERANGE, EOVERFLOW, ENOBUFS                     -> kInvalidRequest
//   anything else (EIO, ...)                               -> kFailed
ErrorKind error_kind_of_errno(int error, ErrnoCall call);

// An Error for `error` given by a call of kind `call`: os_code = errno, context
// "<what>: <strerror>".
Error error_from_errno(int error, const std::string& what, ErrnoCall call);

// Whether `error` means that the device node is no longer there.
bool device_gone(int error);

}  // namespace qorvane::linux_platform
