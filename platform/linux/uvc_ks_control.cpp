/*
 * Turns property requests on a topology node into UVC extension unit transfers through the
 * uvcvideo driver, with HResult codes as the outcome. property picks the unit by node id,
 * control_info supplies the control's length and capability bits, and query issues the ioctl for
 * both. The capability answers are cached under mutex_, which is not held during device transfers.
 */
#include "platform/linux/uvc_ks_control.h"

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>

#include <array>
#include <cerrno>

#include "platform/linux/errno_status.h"

namespace qorvane::linux_platform {
namespace {

constexpr std::uint8_t kInfoGet = 0x01;
constexpr std::uint8_t kInfoSet = 0x02;

}  // namespace

HResult UvcNodeDevice::query(std::uint8_t unit, std::uint8_t selector, std::uint8_t request,
                             std::span<std::uint8_t> data) {
  uvc_xu_control_query q{};
  q.unit = unit;
  q.selector = selector;
  q.query = request;
  q.size = static_cast<std::uint16_t>(data.size());
  q.data = data.data();
  const int r = ioctl_retry(fd_.get(), UVCIOC_CTRL_QUERY, &q);
  if (r < 0) {
    return status_from_errno(errno);
  }
  // uvcvideo returns 0 for a complete transfer; when the device answered fewer bytes than
  // the control holds it returns that count instead of an error, and the rest of `data` is
  // not the device's.
  return r == 0 ? kS_OK : kE_FAIL;
}

// Fills info only on success. A failed query is returned at once and nothing is cached, so the
// next request asks the device again.
HResult UvcNodeDevice::control_info(std::uint8_t unit, std::uint8_t selector, ControlInfo& info) {
  // Unit 3 with selector 5 gives 0x0305, so no two pairs share a key.
  const auto key = static_cast<std::uint16_t>(unit << 8 | selector);
  {
    std::lock_guard lock(mutex_);
    if (const auto it = info_cache_.find(key); it != info_cache_.end()) {
      info = it->second;
      return kS_OK;
    }
  }
  // The driver fixes a control's size at its first length query, so ask in this order.
  std::array<std::uint8_t, 2> length{};
  HResult hr = query(unit, selector, UVC_GET_LEN, length);
  if (failed(hr)) {
    return hr;
  }
  std::array<std::uint8_t, 1> flags{};
  hr = query(unit, selector, UVC_GET_INFO, flags);
  if (failed(hr)) {
    return hr;
  }
  // The length arrives low byte first: 0x10, 0x01 means 0x0110, or 272 bytes.
  info.length = static_cast<std::uint16_t>(length[0] | length[1] << 8);
  info.info = flags[0];
  std::lock_guard lock(mutex_);
  info_cache_[key] = info;
  return kS_OK;
}

HResult UvcNodeDevice::property(const KsProperty& request, std::span<std::uint8_t> data,
                                std::uint32_t& bytes_returned) {
  bytes_returned = 0;
  if ((request.flags & kKsPropertyTopology) == 0) {
    return kE_NOTFOUND;
  }
  if (request.node_id >= units_.size()) {
    return kE_INVALIDARG;
  }
  const UvcUnit& unit = units_[request.node_id];
  if (unit.kind != UvcUnitKind::kExtension || unit.extension_code != request.set) {
    return kE_NOTFOUND;
  }
  // Compared as a whole below, so a request with get and set together matches neither and is
  // refused.
  const std::uint32_t op =
      request.flags & (kKsPropertyGet | kKsPropertySet | kKsPropertySetSupport);
  if (op == kKsPropertySetSupport) {
    return kS_OK;
  }
  if ((op != kKsPropertyGet && op != kKsPropertySet) || request.id == 0 || request.id > 0xFF) {
    return kE_INVALIDARG;
  }
  const auto selector = static_cast<std::uint8_t>(request.id);
  ControlInfo info;
  HResult hr = control_info(unit.unit_id, selector, info);
  if (failed(hr)) {
    return hr;
  }
  const bool get = op == kKsPropertyGet;
  if ((info.info & (get ? kInfoGet : kInfoSet)) == 0) {
    return kE_FAIL;
  }
  // An exact match also means the size fits the 16-bit field of the ioctl, because info.length is
  // 16 bits wide.
  if (data.size() != info.length) {
    return kE_INVALIDARG;
  }
  hr = query(unit.unit_id, selector, get ? UVC_GET_CUR : UVC_SET_CUR, data);
  // A set or a failed get leaves bytes_returned at 0.
  if (succeeded(hr) && get) {
    bytes_returned = info.length;
  }
  return hr;
}

}  // namespace qorvane::linux_platform
