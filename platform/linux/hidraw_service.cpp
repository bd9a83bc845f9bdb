#include "platform/linux/hidraw_service.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/linux/errno_error.h"
#include "platform/linux/hid_report_descriptor.h"
#include "platform/linux/udev_util.h"

namespace qorvane::linux_platform {
namespace {

// The ioctl length field has 14 bits.
constexpr std::size_t kMaxIoctlLength = 0x3FFF;

std::optional<HidAttributes> identity_of(udev_device* hidraw) {
  if (const auto usb = usb_identity(hidraw)) {
    return HidAttributes{usb->vendor_id, usb->product_id, usb->bcd_device};
  }
  // Not on USB (Bluetooth, I2C): the HID device's HID_ID is "bus:vendor:product".
  udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
  const char* id = hid != nullptr ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
  if (id == nullptr || std::strlen(id) != 22 || id[4] != ':' || id[13] != ':') {
    return std::nullopt;
  }
  const std::string text(id);
  if (text.compare(5, 4, "0000") != 0 || text.compare(14, 4, "0000") != 0) {
    return std::nullopt;
  }
  const auto vendor = parse_hex16(text.substr(9, 4));
  const auto product = parse_hex16(text.substr(18, 4));
  if (!vendor || !product) {
    return std::nullopt;
  }
  return HidAttributes{*vendor, *product, 0};
}

Result<HidReportLayout> read_layout(int fd, const std::string& path) {
  int size = 0;
  if (ioctl_retry(fd, HIDIOCGRDESCSIZE, &size) < 0) {
    return error_from_errno(errno, "HIDIOCGRDESCSIZE on " + path, ErrnoCall::kDeviceRequest);
  }
  if (size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
    return make_error(ErrorKind::kDeviceRefused,
                      "report descriptor of " + path + " has size " + std::to_string(size));
  }
  auto rd = std::make_unique<hidraw_report_descriptor>();
  rd->size = static_cast<std::uint32_t>(size);
  if (ioctl_retry(fd, HIDIOCGRDESC, rd.get()) < 0) {
    return error_from_errno(errno, "HIDIOCGRDESC on " + path, ErrnoCall::kDeviceRequest);
  }
  auto layout = parse_hid_report_descriptor(
      std::span<const std::uint8_t>(rd->value, static_cast<std::size_t>(size)));
  if (!layout) {
    return make_error(ErrorKind::kDeviceRefused, "report descriptor of " + path + " not usable");
  }
  return std::move(*layout);
}

const char* request_name(HidReportType type, bool set) {
  if (type == HidReportType::kFeature) {
    return set ? "HIDIOCSFEATURE" : "HIDIOCGFEATURE";
  }
  return set ? "HIDIOCSOUTPUT" : "HIDIOCGINPUT";
}

class HidrawDevice final : public HidDevice {
 public:
  HidrawDevice(std::string path, UniqueFd fd, std::optional<HidAttributes> attributes)
      : path_(std::move(path)),
        fd_(std::move(fd)),
        attributes_(attributes),
        layout_(read_layout(fd_.get(), path_)) {}

  const std::string& path() const override { return path_; }
  Result<HidAttributes> attributes() override {
    if (!attributes_) {
      return make_error(ErrorKind::kNotSupported, "no vendor and product identity for " + path_);
    }
    return *attributes_;
  }
  Result<HidDescription> description() override {
    if (!layout_) {
      return layout_.error();
    }
    return layout_->description;
  }

  Result<void> set_feature(std::span<const std::uint8_t> report) override {
    return send(HidReportType::kFeature, report);
  }
  Result<void> get_feature(std::span<std::uint8_t> report) override {
    return fetch(HidReportType::kFeature, report);
  }
  Result<void> set_output(std::span<const std::uint8_t> report) override {
    return send(HidReportType::kOutput, report);
  }
  Result<void> get_input(std::span<std::uint8_t> report) override {
    return fetch(HidReportType::kInput, report);
  }

 private:
  static unsigned long request_for(HidReportType type, bool set, std::size_t length) {
    if (type == HidReportType::kFeature) {
      return set ? HIDIOCSFEATURE(length) : HIDIOCGFEATURE(length);
    }
    return set ? HIDIOCSOUTPUT(length) : HIDIOCGINPUT(length);
  }

  // The length of the whole report named by `report_id` (id byte included), as the
  // descriptor tells; the buffer's length when the descriptor is unknown. A report sent may
  // be shorter (it is padded); a buffer fetched into must hold the whole report.
  // An empty report, a report the descriptor does not have, or one longer than the ioctl
  // can carry is refused before anything is sent.
  Result<std::size_t> whole_report(HidReportType type, bool set,
                                   std::span<const std::uint8_t> report) const {
    const auto refuse = [&](const char* why) {
      return make_error(ErrorKind::kInvalidRequest,
                        std::string(request_name(type, set)) + " on " + path_ + ": " + why);
    };
    if (report.empty()) {
      return refuse("empty report");
    }
    std::size_t length = report.size();
    if (layout_) {
      length = layout_->report_length(type, report[0]);
      if (length == 0) {
        return refuse("no such report");
      }
      if (!set && length > report.size()) {
        return refuse("buffer shorter than the report");
      }
    }
    if (length > kMaxIoctlLength) {
      return refuse("report too long");
    }
    return length;
  }

  std::string context(HidReportType type, bool set, std::size_t length) const {
    return std::string(request_name(type, set)) + "(" + std::to_string(length) + ") on " + path_;
  }

  // A report shorter than the descriptor's goes out padded with zeros to its whole length,
  // as the Windows class driver takes it: without report ids one report may hold several
  // fields, and a caller that fills only the first needs the rest sent as zeros. (hidraw
  // itself sends whatever length it is given; usbhid drops the id byte 0 of an interface
  // without ids and puts the rest on the wire.)
  Result<void> send(HidReportType type, std::span<const std::uint8_t> report) {
    const auto length = whole_report(type, true, report);
    if (!length) {
      return length.error();
    }
    std::vector<std::uint8_t> padded;
    // The kernel does not write to the buffer of a set request; it is passed as void*.
    void* buffer = const_cast<std::uint8_t*>(report.data());
    if (report.size() < *length) {
      padded.assign(*length, 0);
      std::copy(report.begin(), report.end(), padded.begin());
      buffer = padded.data();
    }
    const int r = ioctl_retry(fd_.get(), request_for(type, true, *length), buffer);
    if (r < 0) {
      return error_from_errno(errno, context(type, true, *length), ErrnoCall::kDeviceRequest);
    }
    if (static_cast<std::size_t>(r) != *length) {
      return make_error(ErrorKind::kDeviceRefused,
                        context(type, true, *length) + ": sent " + std::to_string(r) + " bytes");
    }
    return ok();
  }

  Result<void> fetch(HidReportType type, std::span<std::uint8_t> report) {
    const auto length = whole_report(type, false, report);
    if (!length) {
      return length.error();
    }
    const int r = ioctl_retry(fd_.get(), request_for(type, false, *length), report.data());
    if (r < 0) {
      return error_from_errno(errno, context(type, false, *length), ErrnoCall::kDeviceRequest);
    }
    // usbhid keeps the id byte 0 of an interface without ids in front of the report data
    // and counts it, so the buffer holds the report as it does with ids.
    if (static_cast<std::size_t>(r) < *length) {
      return make_error(
          ErrorKind::kDeviceRefused,
          context(type, false, *length) + ": short reply of " + std::to_string(r) + " bytes");
    }
    return ok();
  }

  const std::string path_;
  const UniqueFd fd_;
  const std::optional<HidAttributes> attributes_;
  const Result<HidReportLayout> layout_;  // read once; the device never changes it
};

}  // namespace

Result<std::vector<std::string>> HidrawService::enumerate() {
  const Udev u = new_udev();
  const auto devices = list_devices(u.get(), "hidraw");
  if (!devices) {
    return make_error(ErrorKind::kFailed, "udev: cannot list the hidraw devices");
  }
  std::vector<std::string> paths;
  for (const auto& dev : *devices) {
    if (const char* node = udev_device_get_devnode(dev.get())) {
      paths.emplace_back(node);
    }
  }
  return paths;
}

std::optional<HidAttributes> HidrawService::identity(const std::string& path) {
  const Udev u = new_udev();
  const auto devices = list_devices(u.get(), "hidraw");
  if (!devices) {
    return std::nullopt;
  }
  for (const auto& dev : *devices) {
    const char* node = udev_device_get_devnode(dev.get());
    if (node != nullptr && path == node) {
      return identity_of(dev.get());
    }
  }
  return std::nullopt;
}

Result<std::unique_ptr<HidDevice>> HidrawService::open(const std::string& path, HidAccess access) {
  const Udev u = new_udev();
  const auto devices = list_devices(u.get(), "hidraw");
  if (!devices) {
    return make_error(ErrorKind::kFailed, "udev: cannot list the hidraw devices");
  }
  udev_device* match = nullptr;
  for (const auto& dev : *devices) {
    const char* node = udev_device_get_devnode(dev.get());
    if (node != nullptr && path == node) {
      match = dev.get();
      break;
    }
  }
  if (match == nullptr) {
    return make_error(ErrorKind::kNoDevice, "no hidraw node " + path);
  }
  const int base = O_CLOEXEC | O_NOCTTY;
  UniqueFd fd(::open(path.c_str(), O_RDWR | base));
  if (!fd.valid() && access == HidAccess::kQuery && (errno == EACCES || errno == EPERM)) {
    fd.reset(::open(path.c_str(), O_RDONLY | base));
    if (!fd.valid()) {
      fd.reset(::open(path.c_str(), O_WRONLY | base));
    }
  }
  if (!fd.valid()) {
    return error_from_errno(errno, "open " + path, ErrnoCall::kDeviceOpen);
  }
  return std::unique_ptr<HidDevice>(
      std::make_unique<HidrawDevice>(path, std::move(fd), identity_of(match)));
}

}  // namespace qorvane::linux_platform
