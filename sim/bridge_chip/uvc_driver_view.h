#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

#include "sim/bridge_chip/front_ends.h"
#include "sim/device_models.h"

namespace qorvane::sim::bridge_chip {

// A chip's capture filter as a program on Linux reaches it through uvcvideo. The driver asks
// the box for an extension-unit control's length (GET_LEN) at the control's first GET or SET
// and holds every later GET and SET of that control to it, whatever the box reports
// afterwards; one of another size fails without reaching the box (the driver's ENOBUFS, which
// the Linux backend reports as an invalid request, here E_INVALIDARG). The lengths stay
// as long as the view lives, as the driver keeps them while it is bound to the device.
// Set-support queries, filter-level requests and controls whose unit gives no length pass
// through unchanged.
class UvcDriverView final : public PropertyModel {
 public:
  explicit UvcDriverView(std::shared_ptr<ChipFilter> filter) : filter_(std::move(filter)) {}

  HResult property(const PropertyRequest& request, std::span<std::uint8_t> data,
                   std::uint32_t& returned) override;

 private:
  std::shared_ptr<ChipFilter> filter_;
  std::mutex mutex_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint16_t> lengths_;  // node, selector
};

}  // namespace qorvane::sim::bridge_chip
