#pragma once

#include "platform/status.h"

namespace qorvane::linux_platform {

// Access refused by the system (E_ACCESSDENIED).
inline constexpr HResult kE_ACCESSDENIED = static_cast<HResult>(0x80070005U);

// The one place where an errno value becomes a platform status. Nothing above the Linux
// backend sees errno.
//   ENODEV, ENXIO, ESHUTDOWN (node gone)           -> kE_DEVICE_GONE
//   ENOENT (no such control, no such node)         -> kE_NOTFOUND
//   EACCES, EPERM                                  -> kE_ACCESSDENIED
//   EINVAL, ERANGE, EOVERFLOW                      -> kE_INVALIDARG
//   anything else (EPIPE from a stalled control, EIO, ...) -> kE_FAIL
HResult status_from_errno(int error);

// Whether `error` means that the device node is no longer there.
bool device_gone(int error);

}  // namespace qorvane::linux_platform
