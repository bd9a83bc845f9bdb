#include "sim/bridge_chip/uvc_driver_view.h"

namespace qorvane::sim::bridge_chip {

HResult UvcDriverView::property(const PropertyRequest& request, std::span<std::uint8_t> data,
                                std::uint32_t& returned) {
  // One request at a time, the length taken and the transfer made under one lock, as the
  // driver does under its control mutex.
  std::lock_guard lock(mutex_);
  const bool transfer = (request.flags & kPropertyOnNode) != 0 &&
                        (request.flags & (kPropertyGet | kPropertySet)) != 0;
  if (transfer) {
    const auto key = std::pair{request.node_id, request.id};
    auto fixed = lengths_.find(key);
    if (fixed == lengths_.end()) {
      if (const auto length = filter_->control_length(request)) {
        fixed = lengths_.emplace(key, *length).first;
      }
    }
    if (fixed != lengths_.end() && data.size() != fixed->second) {
      return kE_INVALIDARG;
    }
  }
  return filter_->property(request, data, returned);
}

}  // namespace qorvane::sim::bridge_chip
