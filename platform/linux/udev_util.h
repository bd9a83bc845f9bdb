#pragma once

#include <libudev.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qorvane::linux_platform {

// Owning handles for libudev objects.
template <auto Unref>
struct UdevUnref {
  template <typename T>
  void operator()(T* p) const {
    Unref(p);
  }
};
using Udev = std::unique_ptr<udev, UdevUnref<udev_unref>>;
using UdevDevice = std::unique_ptr<udev_device, UdevUnref<udev_device_unref>>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, UdevUnref<udev_enumerate_unref>>;
using UdevMonitor = std::unique_ptr<udev_monitor, UdevUnref<udev_monitor_unref>>;

Udev new_udev();

// The devices of one subsystem (and, when given, one devtype) in libudev's order (sorted by
// sysfs path). nullopt when the enumeration itself fails.
std::optional<std::vector<UdevDevice>> list_devices(udev* u, const char* subsystem,
                                                    const char* devtype = nullptr);

// A sysfs attribute as text, cut at a sane length; nullopt when absent.
std::optional<std::string> sysattr(udev_device* dev, const char* name);

// A sysfs attribute that holds 1 to 4 hex digits (idVendor, bcdDevice, ...).
std::optional<std::uint16_t> sysattr_hex16(udev_device* dev, const char* name);

// Parses 1 to 4 hex digits (no prefix, no sign), nothing else.
std::optional<std::uint16_t> parse_hex16(const std::string& text);

// USB identity of a device or of its nearest usb_device ancestor. The returned parent
// pointer is borrowed from `dev` (libudev keeps parents alive with the child).
struct UsbIdentity {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::uint16_t bcd_device = 0;
  udev_device* usb_device = nullptr;
};
std::optional<UsbIdentity> usb_identity(udev_device* dev);

// Reads at most `limit` bytes of a file; nullopt when it cannot be opened or read, or when it
// is longer than `limit` (an untrusted file is never read whole).
std::optional<std::vector<std::uint8_t>> read_bounded(const std::string& path, std::size_t limit);

// A file descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// ioctl that retries on EINTR; returns the ioctl's result and leaves errno as it set it.
int ioctl_retry(int fd, unsigned long request, void* arg);

}  // namespace qorvane::linux_platform
