/*
 * Maps an errno value to a platform status, testing for a vanished node first; no call kind is
 * taken, so ENOENT gives kE_NOTFOUND whatever failed.
 */
#include "platform/linux/errno_status.h"

#include <cerrno>

namespace qorvane::linux_platform {

bool device_gone(int error) { return error == ENODEV || error == ENXIO || error == ESHUTDOWN; }

HResult status_from_errno(int error) {
  if (device_gone(error)) {
    return kE_DEVICE_GONE;
  }
  switch (error) {
    case ENOENT:
      return kE_NOTFOUND;
    case EACCES:
    case EPERM:
      return kE_ACCESSDENIED;
    case EINVAL:
    case ERANGE:
    case EOVERFLOW:
      return kE_INVALIDARG;
    default:
      return kE_FAIL;
  }
}

}  // namespace qorvane::linux_platform
