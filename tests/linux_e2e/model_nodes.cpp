#include "tests/linux_e2e/model_nodes.h"

#include <linux/hidraw.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>

namespace qorvane::testing_e2e {

long ModelHidraw::answer(unsigned long request, UMockdevIoctlData* arg, int& error) {
  if (vanished(error)) {
    return -1;
  }
  if (request == HIDIOCGRDESCSIZE) {
    const auto n = static_cast<int>(descriptor_.size());
    std::memcpy(resolve(arg, 0, sizeof(int)), &n, sizeof n);
    return 0;
  }
  if (request == HIDIOCGRDESC) {
    auto* rd = resolve(arg, 0, sizeof(hidraw_report_descriptor));
    std::uint32_t asked = 0;
    std::memcpy(&asked, rd, sizeof asked);
    if (asked > descriptor_.size()) {
      error = EINVAL;
      return -1;
    }
    std::memcpy(rd + offsetof(hidraw_report_descriptor, value), descriptor_.data(), asked);
    return 0;
  }
  const std::size_t length = _IOC_SIZE(request);
  auto* buffer = _IOC_TYPE(request) == 'H' ? resolve(arg, 0, length) : nullptr;
  if (buffer == nullptr || length == 0) {
    error = _IOC_TYPE(request) == 'H' ? EINVAL : ENOTTY;
    return -1;
  }
  // A get is answered with the box's report, cut to the buffer: a longer buffer gets a
  // shorter count back.
  const auto answered = [&](HidReportType type) {
    const std::size_t whole = layout_ ? layout_->report_length(type, buffer[0]) : 0;
    return whole != 0 ? std::min(length, whole) : length;
  };
  std::span<std::uint8_t> report(buffer, length);
  bool taken = false;
  switch (_IOC_NR(request)) {
    case 0x06:
      taken = model_->set_feature(report);
      break;
    case 0x07:
      report = report.first(answered(HidReportType::kFeature));
      taken = model_->get_feature(report);
      break;
    case 0x0B:
      taken = model_->set_output(report);
      break;
    case 0x0A:
      report = report.first(answered(HidReportType::kInput));
      taken = model_->get_input(report);
      break;
    default:
      error = ENOTTY;
      return -1;
  }
  if (!taken) {
    error = EPIPE;  // the device stalls a report it does not take
    return -1;
  }
  return static_cast<long>(report.size());
}

long ModelUvcNode::answer(unsigned long request, UMockdevIoctlData* arg, int& error) {
  if (vanished(error)) {
    return -1;
  }
  if (request == VIDIOC_QUERYCAP) {
    v4l2_capability cap{};
    std::memcpy(cap.driver, "uvcvideo", 8);
    std::memcpy(cap.card, card_.data(), std::min(card_.size(), sizeof cap.card - 1));
    cap.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    cap.capabilities = cap.device_caps | V4L2_CAP_DEVICE_CAPS | V4L2_CAP_META_CAPTURE;
    std::memcpy(resolve(arg, 0, sizeof cap), &cap, sizeof cap);
    return 0;
  }
  if (request != UVCIOC_CTRL_QUERY) {
    error = ENOTTY;
    return -1;
  }
  uvc_xu_control_query q{};
  std::memcpy(&q, resolve(arg, 0, sizeof q), sizeof q);
  auto* data = resolve(umockdev_ioctl_data_resolve(arg, 0, sizeof q, nullptr),
                       offsetof(uvc_xu_control_query, data), q.size);
  const auto unit = std::find_if(units_.begin(), units_.end(),
                                 [&](const ExtensionUnit& u) { return u.unit_id == q.unit; });
  const auto length = unit != units_.end() ? unit->length(q.selector) : std::nullopt;
  if (!length) {
    error = ENOENT;  // what the driver says for a unit or control it does not know
    return -1;
  }
  if (data == nullptr) {
    error = EFAULT;
    return -1;
  }
  // The driver asks the device for a control's length once, at the first query of that
  // control, and holds every later GET_CUR and SET_CUR to it; a buffer of another size is
  // ENOBUFS without a transfer. GET_LEN itself goes to the device every time.
  const auto fixed = fixed_lengths_.try_emplace(std::pair{q.unit, q.selector}, *length).first;
  const std::uint16_t expected = q.query == UVC_GET_LEN    ? 2
                                 : q.query == UVC_GET_INFO ? 1
                                                           : fixed->second;
  if (q.size != expected) {
    error = ENOBUFS;
    return -1;
  }
  switch (q.query) {
    case UVC_GET_LEN:
      data[0] = static_cast<std::uint8_t>(*length & 0xFF);
      data[1] = static_cast<std::uint8_t>(*length >> 8);
      return 0;
    case UVC_GET_INFO:
      data[0] = 0x03;  // GET and SET
      return 0;
    case UVC_GET_CUR:
    case UVC_SET_CUR: {
      const bool get = q.query == UVC_GET_CUR;
      const PropertyRequest property{
          unit->set, q.selector, (get ? kPropertyGet : kPropertySet) | kPropertyOnNode, unit->node};
      std::uint32_t returned = 0;
      if (failed(model_->property(property, std::span<std::uint8_t>(data, q.size), returned))) {
        error = EPIPE;  // the control transfer stalled
        return -1;
      }
      if (!get && unit->on_set) {
        unit->on_set(q.selector, std::span<const std::uint8_t>(data, q.size));
      }
      return 0;
    }
    default:
      error = EINVAL;
      return -1;
  }
}

}  // namespace qorvane::testing_e2e
