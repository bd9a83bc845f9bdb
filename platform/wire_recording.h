#pragma once

#include <memory>

#include "platform/hid.h"
#include "platform/video.h"
#include "platform/wire_log.h"

namespace qorvane {

// Wrappers that put a real backend's transfers into a WireLog, in the same form the
// simulator records its own: every report and property request, with its bytes and result.
class RecordingHidService final : public HidService {
 public:
  RecordingHidService(HidService& inner, WireLog& log) : inner_(inner), log_(log) {}
  Result<std::vector<std::string>> enumerate() override { return inner_.enumerate(); }
  Result<std::unique_ptr<HidDevice>> open(const std::string& path, HidAccess access) override;
  std::optional<HidAttributes> identity(const std::string& path) override {
    return inner_.identity(path);
  }

 private:
  HidService& inner_;
  WireLog& log_;
};

class RecordingVideoService final : public VideoService {
 public:
  RecordingVideoService(VideoService& inner, WireLog& log) : inner_(inner), log_(log) {}
  Result<std::vector<FilterEntry>> list_category(const Guid& category) override {
    return inner_.list_category(category);
  }
  Result<std::shared_ptr<CaptureFilter>> bind(const Guid& category,
                                              const FilterEntry& entry) override;

 private:
  VideoService& inner_;
  WireLog& log_;
};

// The wire log's op name of a property request.
const char* property_op_name(std::uint32_t flags);

// The record of one HID report transfer: the report's bytes, its id from byte 0.
WireRecord hid_record(const char* op, std::span<const std::uint8_t> report, bool ok,
                      const std::string& device);
// The record of one property request: the bytes sent, or those a successful get returned.
WireRecord property_record(const PropertyRequest& request, std::span<const std::uint8_t> data,
                           const Result<std::uint32_t>& result, const std::string& device);

}  // namespace qorvane
