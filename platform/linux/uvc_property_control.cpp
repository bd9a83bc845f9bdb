/*
 * Carries property requests on topology nodes to UVC extension unit controls and reports failures
 * as errors with a readable text. property checks header form, node, set and operation from memory
 * alone, and only then lets control_info ask the device for the control's length and capabilities.
 * Those two questions and the final transfer all go through query. mutex_ guards just the cache,
 * so concurrent first requests for a control may both ask the device and store their answers in
 * turn.
 */
#include "platform/linux/uvc_property_control.h"

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "platform/linux/errno_error.h"

namespace qorvane::linux_platform {
namespace {

constexpr std::uint8_t kInfoGet = 0x01;
constexpr std::uint8_t kInfoSet = 0x02;

// Names the request code for error texts; a code outside the four used here falls back to a
// neutral word.
const char* query_name(std::uint8_t request) {
  switch (request) {
    case UVC_SET_CUR:
      return "SET_CUR";
    case UVC_GET_CUR:
      return "GET_CUR";
    case UVC_GET_LEN:
      return "GET_LEN";
    case UVC_GET_INFO:
      return "GET_INFO";
    default:
      return "query";
  }
}

}  // namespace

Result<void> UvcNodeDevice::query(std::uint8_t unit, std::uint8_t selector, std::uint8_t request,
                                  std::span<std::uint8_t> data) {
  uvc_xu_control_query q{};
  q.unit = unit;
  q.selector = selector;
  q.query = request;
  q.size = static_cast<std::uint16_t>(data.size());
  q.data = data.data();
  const int r = ioctl_retry(fd_.get(), UVCIOC_CTRL_QUERY, &q);
  if (r == 0) {
    return ok();
  }
  // Saved first, because the formatting and string building below may change errno.
  const int error = errno;
  // The longest text, GET_INFO with a three-digit unit and selector, is 53 characters, so it is
  // not cut.
  char what[96];
  std::snprintf(what, sizeof what, "UVCIOC_CTRL_QUERY(%s unit %u selector %u) on ",
                query_name(request), static_cast<unsigned>(unit), static_cast<unsigned>(selector));
  if (r < 0) {
    return error_from_errno(error, what + devnode_, ErrnoCall::kDeviceRequest);
  }
  // uvcvideo returns 0 for a complete transfer; when the device answered fewer bytes than
  // the control holds it returns that count instead of an error, and the rest of `data` is
  // not the device's.
  return make_error(ErrorKind::kDeviceRefused,
                    what + devnode_ + ": short reply of " + std::to_string(r) + " bytes");
}

Result<UvcNodeDevice::ControlInfo> UvcNodeDevice::control_info(std::uint8_t unit,
                                                               std::uint8_t selector) {
  const auto key = static_cast<std::uint16_t>(unit << 8 | selector);
  {
    // The lock ends with this block and is taken again for the store, so a slow device does not
    // hold up lookups of other controls.
    std::lock_guard lock(mutex_);
    if (const auto it = info_cache_.find(key); it != info_cache_.end()) {
      return it->second;
    }
  }
  // The driver fixes a control's size at its first length query, so ask in this order.
  std::array<std::uint8_t, 2> length{};
  if (auto r = query(unit, selector, UVC_GET_LEN, length); !r) {
    return r.error();
  }
  std::array<std::uint8_t, 1> flags{};
  if (auto r = query(unit, selector, UVC_GET_INFO, flags); !r) {
    return r.error();
  }
  // Reached only when both queries succeeded, so a failure is never cached and the next request
  // tries again.
  ControlInfo info;
  info.length = static_cast<std::uint16_t>(length[0] | length[1] << 8);
  info.info = flags[0];
  std::lock_guard lock(mutex_);
  info_cache_[key] = info;
  return info;
}

Result<std::uint32_t> UvcNodeDevice::property(const PropertyRequest& request,
                                              std::span<std::uint8_t> data) {
  // Names the property, node and device in the refusals made here; errors from query pass through
  // with their own text.
  const auto refuse = [&](ErrorKind kind, const std::string& why) {
    return make_error(kind, "property " + std::to_string(request.id) + " of node " +
                                std::to_string(request.node_id) + " on " + devnode_ + ": " + why);
  };
  if (request.header_in_data) {
    // Extension-unit controls carry no property header; the vendor property sets that do
    // have no counterpart here.
    return data.size() < kPropertyHeaderLength
               ? refuse(ErrorKind::kInvalidRequest, "buffer shorter than its header")
               : refuse(ErrorKind::kNotSupported, "no properties that carry their own header");
  }
  if ((request.flags & kPropertyOnNode) == 0) {
    return refuse(ErrorKind::kNotSupported, "no filter-level properties");
  }
  if (request.node_id >= units_.size()) {
    return refuse(ErrorKind::kInvalidRequest, "no such node");
  }
  const UvcUnit& unit = units_[request.node_id];
  // Selector and processing units have node ids too, but no property set reaches them.
  if (unit.kind != UvcUnitKind::kExtension || unit.extension_code != request.set) {
    return refuse(ErrorKind::kNotSupported, "not an extension unit of that set");
  }
  const std::uint32_t op = request.flags & (kPropertyGet | kPropertySet | kPropertySupportQuery);
  if (op == kPropertySupportQuery) {
    return std::uint32_t{0};
  }
  // The id must fit the one-byte selector: without the range check, 0x0105 would be cut to 5 and
  // address another control.
  if ((op != kPropertyGet && op != kPropertySet) || request.id == 0 || request.id > 0xFF) {
    return refuse(ErrorKind::kInvalidRequest, "no such operation");
  }
  const auto selector = static_cast<std::uint8_t>(request.id);
  const auto info = control_info(unit.unit_id, selector);
  if (!info) {
    return info.error();
  }
  const bool get = op == kPropertyGet;
  if ((info->info & (get ? kInfoGet : kInfoSet)) == 0) {
    return refuse(ErrorKind::kNotSupported,
                  get ? "control cannot be read" : "control is read-only");
  }
  if (data.size() != info->length) {
    return refuse(ErrorKind::kInvalidRequest, "control holds " + std::to_string(info->length) +
                                                  " bytes, not " + std::to_string(data.size()));
  }
  if (auto r = query(unit.unit_id, selector, get ? UVC_GET_CUR : UVC_SET_CUR, data); !r) {
    return r.error();
  }
  // The result counts the bytes written to data, so a completed set reports 0.
  return get ? std::uint32_t{info->length} : std::uint32_t{0};
}

}  // namespace qorvane::linux_platform
