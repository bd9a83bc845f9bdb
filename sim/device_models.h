#pragma once

#include <cstdint>
#include <span>

#include "platform/status.h"
#include "platform/video.h"

namespace qorvane::sim {

// What a simulated HID interface does with the reports it is given. The buffers are the
// whole report, report id in byte 0. Each call reports whether the device took the report
// (or, for the gets, answered). The defaults take nothing.
class HidModel {
 public:
  HidModel() = default;
  HidModel(const HidModel&) = delete;
  HidModel& operator=(const HidModel&) = delete;
  virtual ~HidModel() = default;

  virtual bool set_feature(std::span<const std::uint8_t> /*report*/) { return false; }
  virtual bool get_feature(std::span<std::uint8_t> /*report*/) { return false; }
  virtual bool set_output(std::span<const std::uint8_t> /*report*/) { return false; }
  virtual bool get_input(std::span<std::uint8_t> /*report*/) { return false; }
};

// What a simulated capture filter does with a property request (on the filter or on one
// of its topology nodes, as `request.flags` says).
class PropertyModel {
 public:
  PropertyModel() = default;
  PropertyModel(const PropertyModel&) = delete;
  PropertyModel& operator=(const PropertyModel&) = delete;
  virtual ~PropertyModel() = default;

  virtual HResult property(const PropertyRequest& request, std::span<std::uint8_t> data,
                           std::uint32_t& bytes_returned) = 0;
};

}  // namespace qorvane::sim
