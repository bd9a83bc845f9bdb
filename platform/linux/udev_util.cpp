/*
 * Wraps the libudev, file and ioctl calls the Linux backends share, with owning handles and
 * optionals in place of raw pointers. Attribute text is copied out of the device with a length
 * limit, and numeric attributes then go through the strict hex parser. usb_identity builds on both
 * to get from any node to the USB device above it.
 */
#include "platform/linux/udev_util.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qorvane::linux_platform {

namespace {
// Longer attribute values are cut to this many bytes, not refused.
constexpr std::size_t kMaxAttrLength = 512;
}

Udev new_udev() { return Udev(udev_new()); }

std::optional<std::vector<UdevDevice>> list_devices(udev* u, const char* subsystem,
                                                    const char* devtype) {
  if (u == nullptr) {
    return std::nullopt;
  }
  UdevEnumerate e(udev_enumerate_new(u));
  if (!e || udev_enumerate_add_match_subsystem(e.get(), subsystem) < 0 ||
      udev_enumerate_scan_devices(e.get()) < 0) {
    return std::nullopt;
  }
  // An empty list means the scan worked and found nothing, which callers can tell from nullopt.
  std::vector<UdevDevice> devices;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get())) {
    UdevDevice dev(udev_device_new_from_syspath(u, udev_list_entry_get_name(entry)));
    if (!dev) {
      continue;  // gone between the scan and now
    }
    // The scan filters by subsystem alone. For "usb" it yields interfaces as well as whole
    // devices, so the devtype is compared here; a device without one is dropped.
    if (devtype != nullptr) {
      const char* t = udev_device_get_devtype(dev.get());
      if (t == nullptr || std::strcmp(t, devtype) != 0) {
        continue;
      }
    }
    devices.push_back(std::move(dev));
  }
  return devices;
}

std::optional<std::string> sysattr(udev_device* dev, const char* name) {
  if (dev == nullptr) {
    return std::nullopt;
  }
  const char* value = udev_device_get_sysattr_value(dev, name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value, strnlen(value, kMaxAttrLength));
}

std::optional<std::uint16_t> parse_hex16(const std::string& text) {
  // Four digits at most keep the value within 16 bits: "ffff" is 65535, while "10000" is refused,
  // not truncated.
  if (text.empty() || text.size() > 4) {
    return std::nullopt;
  }
  std::uint32_t v = 0;
  for (const char c : text) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // "1a2b" runs through 1, 26 and 418 to 6699, which is 0x1a2b.
    v = v * 16 + digit;
  }
  return static_cast<std::uint16_t>(v);
}

std::optional<std::uint16_t> sysattr_hex16(udev_device* dev, const char* name) {
  const auto text = sysattr(dev, name);
  if (!text) {
    return std::nullopt;
  }
  return parse_hex16(*text);
}

std::optional<UsbIdentity> usb_identity(udev_device* dev) {
  if (dev == nullptr) {
    return std::nullopt;
  }
  udev_device* usb = nullptr;
  const char* devtype = udev_device_get_devtype(dev);
  const char* subsystem = udev_device_get_subsystem(dev);
  // The parent lookup below starts above dev, so a USB device has to be recognised itself first.
  // Otherwise a device plugged into a hub would be reported with the hub's identity.
  if (subsystem != nullptr && std::strcmp(subsystem, "usb") == 0 && devtype != nullptr &&
      std::strcmp(devtype, "usb_device") == 0) {
    usb = dev;
  } else {
    usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
  }
  if (usb == nullptr) {
    return std::nullopt;
  }
  const auto vendor = sysattr_hex16(usb, "idVendor");
  const auto product = sysattr_hex16(usb, "idProduct");
  if (!vendor || !product) {
    return std::nullopt;
  }
  // Vendor and product are required, but a missing or malformed bcdDevice only becomes 0. The usb
  // pointer must not be used once dev has been released.
  return UsbIdentity{*vendor, *product, sysattr_hex16(usb, "bcdDevice").value_or(0), usb};
}

std::optional<std::vector<std::uint8_t>> read_bounded(const std::string& path, std::size_t limit) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) {
    return std::nullopt;
  }
  // The extra byte tells a file of exactly `limit` bytes from a longer one. With limit 4 the
  // buffer holds 5: a 4-byte file ends with got at 4 and is returned, a longer one reaches 5 and
  // gives nullopt.
  std::vector<std::uint8_t> data(limit + 1);
  std::size_t got = 0;
  while (got < data.size()) {
    // A read may return less than asked for, so the loop goes on until end of file or a full
    // buffer.
    const ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) {
    return std::nullopt;
  }
  data.resize(got);
  return data;
}

// The source gives up its descriptor before the one held here is closed, so each descriptor keeps
// a single owner.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset(other.release());
  }
  return *this;
}

// Must not be given the descriptor already held: it would be closed and then stored again.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  fd_ = fd;
}

// Repeats with the same arg after a signal; other errors go to the caller at once.
int ioctl_retry(int fd, unsigned long request, void* arg) {
  int r = 0;
  do {
    r = ::ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace qorvane::linux_platform
