#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/guid.h"

namespace qorvane::testing_linux {

// Builds the raw descriptors of a USB device as the kernel's sysfs `descriptors` attribute
// holds them: the device descriptor, then each configuration with all its interface and
// class-specific descriptors; wTotalLength is filled in by finish_configuration().
class UsbDescriptorBuilder {
 public:
  UsbDescriptorBuilder(std::uint16_t vendor, std::uint16_t product) {
    add({0x12, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40, lo(vendor), hi(vendor), lo(product),
         hi(product), 0x00, 0x01, 0x01, 0x02, 0x00, 0x01});
  }

  UsbDescriptorBuilder& configuration(std::uint8_t value) {
    finish_configuration();
    config_start_ = bytes_.size();
    add({0x09, 0x02, 0x00, 0x00, 0x02, value, 0x00, 0x80, 0xFA});
    return *this;
  }

  UsbDescriptorBuilder& interface(std::uint8_t number, std::uint8_t alt, std::uint8_t cls,
                                  std::uint8_t subclass) {
    add({0x09, 0x04, number, alt, 0x00, cls, subclass, 0x00, 0x00});
    return *this;
  }
  UsbDescriptorBuilder& video_control(std::uint8_t number) {
    interface(number, 0, 0x0E, 0x01);
    // VC header (UVC 1.00), one streaming interface (number + 1)
    return add({0x0D, 0x24, 0x01, 0x00, 0x01, 0x40, 0x00, 0x80, 0x8D, 0x5B, 0x00, 0x01,
                static_cast<std::uint8_t>(number + 1)});
  }
  UsbDescriptorBuilder& camera_terminal(std::uint8_t id) {
    return add({0x12, 0x24, 0x02, id, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                0x03, 0x00, 0x00, 0x00});
  }
  UsbDescriptorBuilder& processing_unit(std::uint8_t id, std::uint8_t source) {
    return add({0x0B, 0x24, 0x05, id, source, 0x00, 0x00, 0x02, 0x7F, 0x15, 0x00});
  }
  UsbDescriptorBuilder& selector_unit(std::uint8_t id, std::uint8_t source) {
    return add({0x07, 0x24, 0x04, id, 0x01, source, 0x00});
  }
  UsbDescriptorBuilder& extension_unit(std::uint8_t id, const Guid& guid, std::uint8_t source,
                                       std::uint8_t controls = 8) {
    std::vector<std::uint8_t> d = {0x1B, 0x24, 0x06, id};
    const auto g = guid.to_bytes();
    d.insert(d.end(), g.begin(), g.end());
    // bNumControls, bNrInPins = 1, baSourceID, bControlSize = 2, bmControls, iExtension
    d.insert(d.end(), {controls, 0x01, source, 0x02, 0xFF, 0xFF, 0x00});
    return add(d);
  }
  // An extension unit that declares exactly the selectors whose bits (selector - 1) are set
  // in `selectors`; uvcvideo answers ENOENT for any other.
  UsbDescriptorBuilder& extension_unit_with(std::uint8_t id, const Guid& guid, std::uint8_t source,
                                            std::uint32_t selectors) {
    std::vector<std::uint8_t> d = {0x1D, 0x24, 0x06, id};
    const auto g = guid.to_bytes();
    d.insert(d.end(), g.begin(), g.end());
    const auto count = static_cast<std::uint8_t>(std::popcount(selectors));
    d.insert(d.end(), {count, 0x01, source, 0x04, lo(static_cast<std::uint16_t>(selectors)),
                       hi(static_cast<std::uint16_t>(selectors)),
                       lo(static_cast<std::uint16_t>(selectors >> 16)),
                       hi(static_cast<std::uint16_t>(selectors >> 16)), 0x00});
    return add(d);
  }
  UsbDescriptorBuilder& output_terminal(std::uint8_t id, std::uint8_t source) {
    return add({0x09, 0x24, 0x03, id, 0x01, 0x01, 0x00, source, 0x00});
  }
  UsbDescriptorBuilder& video_streaming(std::uint8_t number) {
    interface(number, 0, 0x0E, 0x02);
    return add(
        {0x0E, 0x24, 0x01, 0x01, 0x00, 0x00, 0x81, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00});
  }
  UsbDescriptorBuilder& hid_interface(std::uint8_t number) {
    interface(number, 0, 0x03, 0x00);
    return add({0x09, 0x21, 0x11, 0x01, 0x00, 0x01, 0x22, 0x40, 0x00});
  }
  UsbDescriptorBuilder& add(std::initializer_list<std::uint8_t> raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  UsbDescriptorBuilder& add(const std::vector<std::uint8_t>& raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }

  std::vector<std::uint8_t> build() {
    finish_configuration();
    return bytes_;
  }

 private:
  static std::uint8_t lo(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
  static std::uint8_t hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }

  void finish_configuration() {
    if (config_start_ == 0) {
      return;
    }
    const auto total = static_cast<std::uint16_t>(bytes_.size() - config_start_);
    bytes_[config_start_ + 2] = lo(total);
    bytes_[config_start_ + 3] = hi(total);
    config_start_ = 0;
  }

  std::vector<std::uint8_t> bytes_;
  std::size_t config_start_ = 0;
};

// A capture box: configuration 1, VideoControl interface 0 with a camera terminal (1), a
// processing unit (2), extension units `first` (3) and `second` (4) and an output terminal,
// a streaming interface 1 and a HID interface 2.
inline std::vector<std::uint8_t> capture_box_descriptors(std::uint16_t vendor,
                                                         std::uint16_t product, const Guid& first,
                                                         const Guid& second) {
  return UsbDescriptorBuilder(vendor, product)
      .configuration(1)
      .add({0x08, 0x0B, 0x00, 0x02, 0x0E, 0x03, 0x00, 0x00})  // interface association
      .video_control(0)
      .camera_terminal(1)
      .processing_unit(2, 1)
      .extension_unit(3, first, 2)
      .extension_unit(4, second, 3)
      .output_terminal(5, 4)
      .video_streaming(1)
      .hid_interface(2)
      .build();
}

}  // namespace qorvane::testing_linux
