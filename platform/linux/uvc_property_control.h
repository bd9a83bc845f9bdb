#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/udev_util.h"
#include "platform/linux/uvc_descriptors.h"
#include "platform/video.h"

namespace qorvane::linux_platform {

// One opened UVC video node and the units of its VideoControl interface; shared by the
// capture filter and every control interface it hands out.
class UvcNodeDevice {
 public:
  UvcNodeDevice(std::string devnode, UniqueFd fd, std::vector<UvcUnit> units)
      : devnode_(std::move(devnode)), fd_(std::move(fd)), units_(std::move(units)) {}

  const std::vector<UvcUnit>& units() const { return units_; }

  // Property requests on topology nodes, mapped to UVCIOC_CTRL_QUERY on the node's unit:
  // - set-support query: success (0 bytes) exactly when the node is an extension unit whose
  //   GUID is the request's set; no traffic to the device;
  // - GET / SET: control selector = the property id; the control's length and info are
  //   queried first (UVC_GET_LEN, UVC_GET_INFO; kept for later requests), the data must be
  //   exactly the control's length, then UVC_GET_CUR / UVC_SET_CUR;
  // - a node that is not an extension unit of that set, filter-level requests (no topology
  //   flag), requests whose data carries their header, and a GET or SET the control does not
  //   offer: kNotSupported; a node id past the last node, an id outside 1..255, a wrong
  //   length, a buffer shorter than the header it should carry or no operation:
  //   kInvalidRequest;
  // - ioctl failures: the errno translated once (kNoDevice when the node is gone); a short
  //   answer of the device: kDeviceRefused.
  Result<std::uint32_t> property(const PropertyRequest& request, std::span<std::uint8_t> data);

 private:
  struct ControlInfo {
    std::uint16_t length = 0;
    std::uint8_t info = 0;  // bit 0: GET supported, bit 1: SET supported
  };

  Result<void> query(std::uint8_t unit, std::uint8_t selector, std::uint8_t request,
                     std::span<std::uint8_t> data);
  Result<ControlInfo> control_info(std::uint8_t unit, std::uint8_t selector);

  const std::string devnode_;
  const UniqueFd fd_;
  const std::vector<UvcUnit> units_;
  std::mutex mutex_;
  std::map<std::uint16_t, ControlInfo> info_cache_;  // key: unit << 8 | selector
};

// The PropertyControl face of a UvcNodeDevice.
class UvcPropertyControl final : public PropertyControl {
 public:
  explicit UvcPropertyControl(std::shared_ptr<UvcNodeDevice> device) : device_(std::move(device)) {}
  Result<std::uint32_t> property(const PropertyRequest& request,
                                 std::span<std::uint8_t> data) override {
    return device_->property(request, data);
  }

 private:
  std::shared_ptr<UvcNodeDevice> device_;
};

}  // namespace qorvane::linux_platform
