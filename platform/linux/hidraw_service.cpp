#include "platform/linux/hidraw_service.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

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

std::optional<HidReportLayout> read_layout(int fd) {
  int size = 0;
  if (ioctl_retry(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
    return std::nullopt;
  }
  auto rd = std::make_unique<hidraw_report_descriptor>();
  rd->size = static_cast<std::uint32_t>(size);
  if (ioctl_retry(fd, HIDIOCGRDESC, rd.get()) < 0) {
    return std::nullopt;
  }
  return parse_hid_report_descriptor(
      std::span<const std::uint8_t>(rd->value, static_cast<std::size_t>(size)));
}

class HidrawDevice final : public HidDevice {
 public:
  HidrawDevice(std::string path, UniqueFd fd, std::optional<HidAttributes> attributes)
      : path_(std::move(path)),
        fd_(std::move(fd)),
        attributes_(attributes),
        layout_(read_layout(fd_.get())) {}

  const std::string& path() const override { return path_; }
  std::optional<HidAttributes> attributes() override { return attributes_; }
  std::optional<HidDescription> description() override {
    if (!layout_) {
      return std::nullopt;
    }
    return layout_->description;
  }

  bool set_feature(std::span<const std::uint8_t> report) override {
    return send(HidReportType::kFeature, report);
  }
  bool get_feature(std::span<std::uint8_t> report) override {
    return fetch(HidReportType::kFeature, report);
  }
  bool set_output(std::span<const std::uint8_t> report) override {
    return send(HidReportType::kOutput, report);
  }
  bool get_input(std::span<std::uint8_t> report) override {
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
  // descriptor tells; the buffer's length when the descriptor is unknown.
  std::optional<std::size_t> whole_report(HidReportType type, std::uint8_t report_id,
                                          std::size_t buffer) const {
    if (!layout_) {
      return buffer;
    }
    const std::size_t length = layout_->report_length(type, report_id);
    if (length == 0 || length > buffer) {
      return std::nullopt;  // no such report, or no room for all of it
    }
    return length;
  }

  bool send(HidReportType type, std::span<const std::uint8_t> report) {
    if (report.empty()) {
      return false;
    }
    const auto length = whole_report(type, report[0], report.size());
    if (!length || *length > kMaxIoctlLength) {
      return false;
    }
    // The kernel does not write to the buffer of a set request; it is passed as void*.
    void* buffer = const_cast<std::uint8_t*>(report.data());
    const int r = ioctl_retry(fd_.get(), request_for(type, true, *length), buffer);
    return r >= 0 && static_cast<std::size_t>(r) == *length;
  }

  bool fetch(HidReportType type, std::span<std::uint8_t> report) {
    if (report.empty()) {
      return false;
    }
    const auto length = whole_report(type, report[0], report.size());
    if (!length || *length > kMaxIoctlLength) {
      return false;
    }
    const int r = ioctl_retry(fd_.get(), request_for(type, false, *length), report.data());
    // The kernel counts the report id byte, also for interfaces without ids.
    return r >= 0 && static_cast<std::size_t>(r) >= *length;
  }

  const std::string path_;
  const UniqueFd fd_;
  const std::optional<HidAttributes> attributes_;
  const std::optional<HidReportLayout> layout_;  // read once; the device never changes it
};

}  // namespace

std::optional<std::vector<std::string>> HidrawService::enumerate() {
  const Udev u = new_udev();
  const auto devices = list_devices(u.get(), "hidraw");
  if (!devices) {
    return std::nullopt;
  }
  std::vector<std::string> paths;
  for (const auto& dev : *devices) {
    if (const char* node = udev_device_get_devnode(dev.get())) {
      paths.emplace_back(node);
    }
  }
  return paths;
}

std::unique_ptr<HidDevice> HidrawService::open(const std::string& path, HidAccess access) {
  const Udev u = new_udev();
  const auto devices = list_devices(u.get(), "hidraw");
  if (!devices) {
    return nullptr;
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
    return nullptr;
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
    return nullptr;
  }
  return std::make_unique<HidrawDevice>(path, std::move(fd), identity_of(match));
}

}  // namespace qorvane::linux_platform
