/*
 * Wraps HID devices and capture filters so that their transfers pass to the real backend and are
 * then logged with their outcome. The services wrap what they open or bind, and a filter in turn
 * wraps the property controls it hands out, so recording follows the objects down to the single
 * request. Results go back to the caller unchanged. The wrappers hold the log by reference, so it
 * has to outlive them.
 */
#include "platform/wire_recording.h"

#include <algorithm>

namespace qorvane {
namespace {

class RecordingHid final : public HidDevice {
 public:
  RecordingHid(std::unique_ptr<HidDevice> inner, WireLog& log)
      : inner_(std::move(inner)), log_(log) {}

  const std::string& path() const override { return inner_->path(); }
  Result<HidAttributes> attributes() override { return inner_->attributes(); }
  Result<HidDescription> description() override { return inner_->description(); }

  Result<void> set_feature(std::span<const std::uint8_t> report) override {
    return note("hid.set_feature", report, inner_->set_feature(report));
  }
  Result<void> get_feature(std::span<std::uint8_t> report) override {
    // The span refers to the caller's buffer, and the inner call has finished before note() runs,
    // so the record holds the bytes after the read. A failed read is logged too, with whatever the
    // buffer then contains.
    return note("hid.get_feature", report, inner_->get_feature(report));
  }
  Result<void> set_output(std::span<const std::uint8_t> report) override {
    return note("hid.set_output", report, inner_->set_output(report));
  }
  Result<void> get_input(std::span<std::uint8_t> report) override {
    return note("hid.get_input", report, inner_->get_input(report));
  }

 private:
  Result<void> note(const char* op, std::span<const std::uint8_t> bytes, Result<void> result) {
    log_.record(hid_record(op, bytes, result.ok(), inner_->path()));
    return result;
  }

  std::unique_ptr<HidDevice> inner_;
  WireLog& log_;
};

class RecordingControl final : public PropertyControl {
 public:
  RecordingControl(std::shared_ptr<PropertyControl> inner, WireLog& log, std::string device)
      : inner_(std::move(inner)), log_(log), device_(std::move(device)) {}

  Result<std::uint32_t> property(const PropertyRequest& request,
                                 std::span<std::uint8_t> data) override {
    // The request has to run before the record is built, since a get fills data and its result
    // gives the number of bytes to log.
    auto result = inner_->property(request, data);
    log_.record(property_record(request, data, result, device_));
    return result;
  }

 private:
  std::shared_ptr<PropertyControl> inner_;
  WireLog& log_;
  std::string device_;
};

class RecordingFilter final : public CaptureFilter {
 public:
  RecordingFilter(std::shared_ptr<CaptureFilter> inner, WireLog& log, std::string device)
      : inner_(std::move(inner)), log_(log), device_(std::move(device)) {}

  Result<std::vector<Guid>> topology_node_types() override { return inner_->topology_node_types(); }
  std::shared_ptr<PropertyControl> control() override { return wrap(inner_->control()); }
  Result<std::shared_ptr<PropertyControl>> create_node_instance(std::uint32_t node_id) override {
    auto node = inner_->create_node_instance(node_id);
    if (!node) {
      return node.error();
    }
    return wrap(std::move(*node));
  }

 private:
  // A null control stays null instead of becoming a wrapper around nothing, so the caller's own
  // null test still works and property() has an inner object to call.
  std::shared_ptr<PropertyControl> wrap(std::shared_ptr<PropertyControl> c) {
    if (!c) {
      return nullptr;
    }
    return std::make_shared<RecordingControl>(std::move(c), log_, device_);
  }

  std::shared_ptr<CaptureFilter> inner_;
  WireLog& log_;
  std::string device_;
};

}  // namespace

// Only a get or set on a node gets an "xu" name; a support query on a node falls through to
// "ks.property". If both the get and set flags are present, get wins. The names are string
// literals, so the pointer stays valid.
const char* property_op_name(std::uint32_t flags) {
  if ((flags & kPropertyOnNode) != 0 && (flags & kPropertySupportQuery) == 0) {
    if ((flags & kPropertyGet) != 0) {
      return "xu.get";
    }
    if ((flags & kPropertySet) != 0) {
      return "xu.set";
    }
  }
  return "ks.property";
}

WireRecord hid_record(const char* op, std::span<const std::uint8_t> report, bool ok,
                      const std::string& device) {
  WireRecord r;
  r.op = op;
  r.data.assign(report.begin(), report.end());
  r.ok = ok;
  // An empty report has no byte 0 to read, so its id stays unset.
  if (!report.empty()) {
    r.report = report[0];
  }
  r.device = device;
  return r;
}

WireRecord property_record(const PropertyRequest& request, std::span<const std::uint8_t> data,
                           const Result<std::uint32_t>& result, const std::string& device) {
  WireRecord r;
  r.op = property_op_name(request.flags);
  const bool is_get = (request.flags & kPropertyGet) != 0;
  // A successful get logs only what it returned: 4 bytes reported for a 16-byte buffer give 4. The
  // minimum keeps a larger reported count within the buffer. A set, or a failed get, logs the
  // whole buffer.
  const std::size_t n =
      is_get && result.ok() ? std::min<std::size_t>(*result, data.size()) : data.size();
  r.data.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
  r.ok = result.ok();
  r.set = request.set;
  // The node id is recorded only when the flags say the request addresses a node, so a plain
  // request does not show a meaningless number.
  if ((request.flags & kPropertyOnNode) != 0) {
    r.node = request.node_id;
  }
  r.sel = request.id;
  // The "xu" names already tell get from set, whereas "ks.property" covers several kinds of
  // request, so the raw flags are kept for it. The string_view makes this a comparison of text,
  // not of pointers.
  if (std::string_view(r.op) == "ks.property") {
    r.flags = request.flags;
  }
  r.device = device;
  return r;
}

Result<std::unique_ptr<HidDevice>> RecordingHidService::open(const std::string& path,
                                                             HidAccess access) {
  // A failed open is passed on without a log entry, since no report has been transferred.
  auto dev = inner_.open(path, access);
  if (!dev) {
    return dev.error();
  }
  return std::unique_ptr<HidDevice>(std::make_unique<RecordingHid>(std::move(*dev), log_));
}

Result<std::shared_ptr<CaptureFilter>> RecordingVideoService::bind(const Guid& category,
                                                                   const FilterEntry& entry) {
  auto filter = inner_.bind(category, entry);
  if (!filter) {
    return filter.error();
  }
  // An entry without a device path gives an empty string, and to_json_line then leaves the device
  // field out.
  return std::shared_ptr<CaptureFilter>(
      std::make_shared<RecordingFilter>(std::move(*filter), log_, entry.device_path.value_or("")));
}

}  // namespace qorvane
