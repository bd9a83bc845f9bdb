#pragma once

#include <string>

#include "platform/error.h"

namespace qorvane::linux_platform {

// The one place where an errno value becomes an Error. Nothing above the Linux backend sees
// errno except as an Error's os_code.
//   ENODEV, ENXIO, ESHUTDOWN (node gone)                   -> kNoDevice
//   EACCES, EPERM                                          -> kAccessDenied
//   ETIMEDOUT                                              -> kTimedOut
//   EBUSY                                                  -> kBusy
//   EPIPE (stalled control), EPROTO, EILSEQ                -> kDeviceRefused
//   ENOENT (no such control, no such unit)                 -> kNotSupported
//   EINVAL, ERANGE, EOVERFLOW, ENOBUFS                     -> kInvalidRequest
//   anything else (EIO, ...)                               -> kFailed
ErrorKind error_kind_of_errno(int error);

// An Error for `error`: os_code = errno, context "<what>: <strerror>".
Error error_from_errno(int error, const std::string& what);

// Whether `error` means that the device node is no longer there.
bool device_gone(int error);

}  // namespace qorvane::linux_platform
