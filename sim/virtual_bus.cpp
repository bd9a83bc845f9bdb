/*
 * Simulates a USB bus in memory: plugged devices are listed, opened by path and driven through
 * their models. plug() and unplug() change the device table under mutex_ and then tell the
 * subscribers, while lookups walk a snapshot and rebuild the paths they compare. An open handle
 * shares its Plugged entry, so the entry outlives an unplug and its attached flag tells the handle
 * that the device is gone. HID reports and property requests that pass their checks go through
 * transfer(), which applies the fault rules and runs one piece of work at a time per device; their
 * results go to the wire log.
 */
#include "sim/virtual_bus.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/linux/hid_report_descriptor.h"
#include "platform/wire_recording.h"

namespace qorvane::sim {

// The device table, snapshots and open handles share this entry. attached is atomic because
// handles read it without the bus's mutex_; it goes from true to false once, and plugging a device
// in again makes a new entry.
struct VirtualBus::Plugged {
  DeviceId id = 0;
  VirtualUsbDevice device;
  std::string port;
  std::atomic<bool> attached{true};
  std::mutex transfer_mutex;  // one transfer at a time, as on a device's control pipe
};

namespace {

// "vid_1234&pid_abcd&mi_00": the identity part of a device path, lower-case hexadecimal.
std::string identity_part(const VirtualBus::Plugged& p, std::size_t index) {
  // HID interfaces and video functions are both numbered from 0, so the first of either kind gets
  // mi_00. The prefixes that the callers add keep the two apart.
  char buf[64];
  std::snprintf(buf, sizeof buf, "vid_%04x&pid_%04x&mi_%02u", p.device.vendor_id,
                p.device.product_id, static_cast<unsigned>(index));
  return buf;
}

std::string hid_path(const VirtualBus::Plugged& p, std::size_t index) {
  const auto& iface = p.device.hid[index];
  // A path given with the interface is used as it stands. Otherwise the port at the end tells two
  // devices of the same identity apart, as in "sim:hid#vid_1234&pid_abcd&mi_00#port1".
  if (!iface.path.empty()) {
    return iface.path;
  }
  return "sim:hid#" + identity_part(p, index) + "#" + p.port;
}

std::optional<std::string> video_path(const VirtualBus::Plugged& p, std::size_t index) {
  const auto& fn = p.device.video[index];
  // Three cases: an unset path is built below, a path set to an empty string means that the
  // function has none, and other text is returned unchanged.
  if (fn.device_path) {
    if (fn.device_path->empty()) {
      return std::nullopt;
    }
    return fn.device_path;
  }
  return "\\\\?\\usb#" + identity_part(p, index) + "#" + p.port +
         "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
}

// The name a person would know a video function by; the simulator's stand-in for a node.
std::string video_node(const VirtualBus::Plugged& p, std::size_t index) {
  // Ignores device_path, so a function that has no path can still be listed and bound by its node.
  return "sim:video#" + identity_part(p, index) + "#" + p.port;
}

Error unplugged(const std::string& path) {
  return error_from_status(kE_DEVICE_GONE, path + ": device unplugged");
}

// A simulated device's refusal: the model's status kept as the code.
Error refused(const std::string& path, const char* op, HResult status = kE_FAIL) {
  Error e = error_from_status(status, std::string(op) + " on " + path + ": refused");
  // Only the general kFailed kind is narrowed to kDeviceRefused. A status that error_from_status()
  // maps to another kind keeps that kind.
  if (e.kind == ErrorKind::kFailed) {
    e.kind = ErrorKind::kDeviceRefused;
  }
  return e;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// HID handles

class VirtualBus::SimHid final : public HidDevice {
 public:
  SimHid(VirtualBus& bus, std::shared_ptr<Plugged> device, std::size_t index, std::string path)
      : bus_(bus), device_(std::move(device)), index_(index), path_(std::move(path)) {
    // Without descriptor bytes layout_ stays unset, and whole_report() then accepts a report of
    // whatever length.
    if (!iface().report_descriptor.empty()) {
      layout_ = parse_hid_report_descriptor(iface().report_descriptor);
    }
  }

  const std::string& path() const override { return path_; }

  Result<HidAttributes> attributes() override {
    // Attributes and description are answered from the plugged data without a transfer, so fault
    // rules do not touch them and nothing is logged.
    if (!device_->attached) {
      return unplugged(path_);
    }
    return iface().attributes;
  }

  Result<HidDescription> description() override {
    if (!device_->attached) {
      return unplugged(path_);
    }
    if (!iface().describable) {
      return refused(path_, "hid.description");
    }
    return iface().description;
  }

  Result<void> set_feature(std::span<const std::uint8_t> report) override {
    return send("hid.set_feature", HidReportType::kFeature, report,
                [&](HidModel& m) { return m.set_feature(report); });
  }
  Result<void> get_feature(std::span<std::uint8_t> report) override {
    return fetch("hid.get_feature", HidReportType::kFeature, report,
                 [](HidModel& m, std::span<std::uint8_t> r) { return m.get_feature(r); });
  }
  Result<void> set_output(std::span<const std::uint8_t> report) override {
    return send("hid.set_output", HidReportType::kOutput, report,
                [&](HidModel& m) { return m.set_output(report); });
  }
  Result<void> get_input(std::span<std::uint8_t> report) override {
    return fetch("hid.get_input", HidReportType::kInput, report,
                 [](HidModel& m, std::span<std::uint8_t> r) { return m.get_input(r); });
  }

 private:
  const VirtualHidInterface& iface() const { return device_->device.hid[index_]; }

  // Describes the transfer to the fault rules. The first byte of a HID report is its ID, which
  // becomes the code; an empty report has none.
  TransferInfo info(const char* op, std::span<const std::uint8_t> report) const {
    TransferInfo t{path_, op, std::nullopt};
    if (!report.empty()) {
      t.code = report[0];
    }
    return t;
  }

  void log(const char* op, std::span<const std::uint8_t> bytes, bool ok) {
    bus_.wire().record(hid_record(op, bytes, ok, path_));
  }

  // The length of the report `report[0]` names when the interface's report descriptor is
  // known: a report sent must be exactly that long, a buffer fetched into at least that long
  // (only the report itself is handed to the device). A report the descriptor lacks, or of
  // another length, is refused before the bus sees it; nullopt: no rule to keep.
  Result<std::optional<std::size_t>> whole_report(const char* op, HidReportType type,
                                                  std::span<const std::uint8_t> report,
                                                  bool sent) const {
    if (!layout_) {
      return std::optional<std::size_t>{};
    }
    // Reads report[0], so the report must not be empty; send() and fetch() check that before they
    // call.
    const std::size_t length = layout_->report_length(type, report[0]);
    const auto refuse = [&](const std::string& why) {
      return make_error(ErrorKind::kInvalidRequest, std::string(op) + " on " + path_ + ": " + why);
    };
    if (length == 0) {
      return refuse("no report " + std::to_string(report[0]));
    }
    // With a declared length of 8, sending 7 or 9 bytes is refused. Fetching into 7 bytes is
    // refused too, but a buffer of 64 is accepted and the caller uses the first 8.
    if (report.size() < length || (sent && report.size() > length)) {
      return refuse("report of " + std::to_string(report.size()) + " bytes, the interface's is " +
                    std::to_string(length));
    }
    return std::optional<std::size_t>{length};
  }

  // An empty report or an interface without a model fails before the bus sees it.
  template <typename Work>
  Result<void> run(const char* op, std::span<const std::uint8_t> report, Work&& work) {
    if (report.empty()) {
      return make_error(ErrorKind::kInvalidRequest,
                        std::string(op) + " on " + path_ + ": empty report");
    }
    const auto model = iface().model;
    if (!model) {
      // Without a model there is no transfer() to notice an unplug, so the flag is checked here to
      // report the right error.
      return device_->attached ? refused(path_, op) : unplugged(path_);
    }
    return bus_.transfer(device_, info(op, report), [&]() -> Result<void> {
      // A HID model answers only yes or no, so its refusal carries the default status kE_FAIL.
      if (!work(*model)) {
        return refused(path_, op);
      }
      return ok();
    });
  }

  template <typename F>
  Result<void> send(const char* op, HidReportType type, std::span<const std::uint8_t> report,
                    F&& call) {
    // The length check comes first and keeps a wrong report from the model. An empty report skips
    // it and is refused by run(). Both failures still reach the log call at the end, so the wire
    // log shows attempts that the device did not see.
    Result<void> result = ok();
    if (!report.empty()) {
      if (const auto whole = whole_report(op, type, report, true); !whole) {
        result = whole.error();
      }
    }
    if (result) {
      result = run(op, report, call);
    }
    log(op, report, result.ok());
    return result;
  }

  template <typename F>
  Result<void> fetch(const char* op, HidReportType type, std::span<std::uint8_t> report, F&& call) {
    Result<void> result = ok();
    // Stays the whole buffer when no descriptor gives a length or the check fails; the log then
    // shows the buffer as the caller passed it.
    std::size_t length = report.size();
    if (!report.empty()) {
      if (const auto whole = whole_report(op, type, report, false); !whole) {
        result = whole.error();
      } else {
        length = whole->value_or(report.size());
      }
    }
    // With a 64-byte buffer and an 8-byte report, the model sees 8 bytes and the other 56 are left
    // alone.
    const auto asked = report.first(length);
    if (result) {
      // The model writes into a copy that starts with the caller's bytes, the report ID among
      // them. It is copied back only on success, so a failed fetch leaves the caller's buffer as
      // it was.
      std::vector<std::uint8_t> answer(asked.begin(), asked.end());
      result =
          run(op, asked, [&](HidModel& m) { return call(m, std::span<std::uint8_t>(answer)); });
      if (result) {
        std::copy(answer.begin(), answer.end(), asked.begin());
      }
    }
    log(op, asked, result.ok());
    return result;
  }

  VirtualBus& bus_;
  std::shared_ptr<Plugged> device_;
  std::size_t index_;
  std::string path_;
  std::optional<HidReportLayout> layout_;  // from the interface's report descriptor
};

// ---------------------------------------------------------------------------------------
// Capture filters and their control interfaces

class VirtualBus::SimControl final : public PropertyControl {
 public:
  SimControl(VirtualBus& bus, std::shared_ptr<Plugged> device, std::size_t index, std::string path)
      : bus_(bus), device_(std::move(device)), index_(index), path_(std::move(path)) {}

  Result<std::uint32_t> property(const PropertyRequest& request,
                                 std::span<std::uint8_t> data) override {
    if (request.header_in_data && data.size() < kPropertyHeaderLength) {
      return make_error(ErrorKind::kInvalidRequest,
                        path_ + ": property buffer shorter than its header");  // nothing sent
    }
    const char* op = property_op_name(request.flags);
    const bool is_get = (request.flags & kPropertyGet) != 0;
    const auto model = device_->device.video[index_].model;
    // The model works on a copy, so neither a failed get nor a set changes the caller's data.
    std::vector<std::uint8_t> buffer(data.begin(), data.end());
    std::uint32_t returned = 0;
    Result<void> status = ok();
    if (!model) {
      status = device_->attached ? refused(path_, op) : unplugged(path_);
    } else {
      // Only the plain success counts; any other status, success codes included, is kept
      // as the error's code.
      status = bus_.transfer(device_, TransferInfo{path_, op, request.id}, [&]() -> Result<void> {
        const HResult hr = model->property(request, buffer, returned);
        if (hr != kS_OK) {
          return refused(path_, op, hr);
        }
        return ok();
      });
    }
    // A successful set reports 0 bytes; only a get replaces this with the model's count.
    Result<std::uint32_t> result = std::uint32_t{0};
    if (!status) {
      result = status.error();
    } else if (is_get) {
      // The model's count is not taken beyond the buffer: 100 reported for a 60-byte buffer
      // becomes 60. The copy below covers the whole buffer whatever the count, which the model's
      // copy allows because it began with the caller's bytes.
      returned = std::min<std::uint32_t>(returned, static_cast<std::uint32_t>(data.size()));
      std::copy(buffer.begin(), buffer.end(), data.begin());
      result = returned;
    }
    // Failures are recorded as well, including those of a function without a model. A buffer too
    // short for its header returned earlier and leaves no record.
    bus_.wire().record(property_record(request, data, result, path_));
    return result;
  }

 private:
  VirtualBus& bus_;
  std::shared_ptr<Plugged> device_;
  std::size_t index_;
  std::string path_;
};

class VirtualBus::SimFilter final : public CaptureFilter {
 public:
  SimFilter(VirtualBus& bus, std::shared_ptr<Plugged> device, std::size_t index, std::string path)
      : bus_(bus), device_(std::move(device)), index_(index), path_(std::move(path)) {}

  Result<std::vector<Guid>> topology_node_types() override {
    const auto& fn = device_->device.video[index_];
    // The topology comes from the plugged data, so it can be read without a transfer and even
    // after an unplug.
    if (!fn.has_topology) {
      return make_error(ErrorKind::kNotSupported, path_ + ": no topology");
    }
    return fn.node_types;
  }

  std::shared_ptr<PropertyControl> control() override {
    // A null result means that the function has no control interface; it is not reported as an
    // error.
    if (!device_->device.video[index_].has_control) {
      return nullptr;
    }
    return std::make_shared<SimControl>(bus_, device_, index_, path_);
  }

  Result<std::shared_ptr<PropertyControl>> create_node_instance(std::uint32_t node_id) override {
    const auto& fn = device_->device.video[index_];
    const std::string what = path_ + ": node " + std::to_string(node_id);
    if (!fn.has_topology) {
      return make_error(ErrorKind::kNotSupported, what + ": no topology");
    }
    // A node ID is an index into node_types: with three nodes, 0 to 2 exist and 3 is refused.
    if (node_id >= fn.node_types.size()) {
      return make_error(ErrorKind::kInvalidRequest, what + ": no such node");
    }
    // A broken node is still listed by topology_node_types() and fails only when an instance of it
    // is asked for.
    if (std::find(fn.broken_nodes.begin(), fn.broken_nodes.end(), node_id) !=
        fn.broken_nodes.end()) {
      return make_error(ErrorKind::kDeviceRefused, what + ": cannot be instantiated");
    }
    // The control does not store the node ID, so its requests reach the same model as those made
    // through control().
    return std::shared_ptr<PropertyControl>(
        std::make_shared<SimControl>(bus_, device_, index_, path_));
  }

 private:
  VirtualBus& bus_;
  std::shared_ptr<Plugged> device_;
  std::size_t index_;
  std::string path_;
};

// ---------------------------------------------------------------------------------------
// Notifications

struct VirtualBus::HandlerSlot {
  // Held while the handler runs, which is how unsubscribe() waits for a call in progress. It is
  // recursive because a handler that drops its own subscription locks it again on the same thread.
  std::recursive_mutex mutex;
  bool active = true;
  DeviceNotifier::Handler handler;
};

// Owns one registration through its token, and destroying it ends the registration. It refers to
// the bus, so the bus must outlive it.
class VirtualBus::SimSubscription final : public DeviceNotifier::Subscription {
 public:
  SimSubscription(VirtualBus& bus, std::uint64_t token) : bus_(bus), token_(token) {}
  ~SimSubscription() override { bus_.unsubscribe(token_); }

 private:
  VirtualBus& bus_;
  std::uint64_t token_;
};

// ---------------------------------------------------------------------------------------

VirtualBus::VirtualBus(Clock& clock, WireLog& wire) : clock_(clock), wire_(wire) {}

// Marks the entries that open handles may still share as detached. No removal events are sent.
VirtualBus::~VirtualBus() {
  std::lock_guard lock(mutex_);
  for (auto& [id, p] : devices_) {
    p->attached = false;
  }
}

VirtualBus::DeviceId VirtualBus::plug(VirtualUsbDevice device) {
  auto p = std::make_shared<Plugged>();
  DeviceEvent event;
  {
    std::lock_guard lock(mutex_);
    p->id = next_id_++;
    // The port must be read before the device is moved from below. Without a given port the ID
    // supplies one, so device 3 gets "port3" and its event names "usb:port3".
    p->port = device.port.empty() ? "port" + std::to_string(p->id) : device.port;
    p->device = std::move(device);
    devices_[p->id] = p;
    event = DeviceEvent{DeviceEventKind::kArrival, p->device.vendor_id, p->device.product_id,
                        "usb:" + p->port};
  }
  // Sent after mutex_ is released, so that a handler can itself list or open devices, which takes
  // that mutex.
  notify(event);
  return p->id;
}

bool VirtualBus::unplug(DeviceId id) {
  DeviceEvent event;
  {
    std::lock_guard lock(mutex_);
    const auto it = devices_.find(id);
    // An unknown or already unplugged ID returns false and causes no event.
    if (it == devices_.end()) {
      return false;
    }
    // Erasing the entry only hides it from later lookups. Handles that are already open learn of
    // the unplug through this flag.
    it->second->attached = false;
    event = DeviceEvent{DeviceEventKind::kRemoval, it->second->device.vendor_id,
                        it->second->device.product_id, "usb:" + it->second->port};
    devices_.erase(it);
  }
  notify(event);
  return true;
}

// The error is kept, not used up: list_category() returns it on each call until nullopt is set
// here. HID enumeration and USB presence do not look at it.
void VirtualBus::fail_listings(std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  listing_error_ = std::move(error);
}

bool VirtualBus::plugged(DeviceId id) const {
  std::lock_guard lock(mutex_);
  return devices_.count(id) != 0;
}

std::vector<VirtualBus::DeviceId> VirtualBus::devices() const {
  std::lock_guard lock(mutex_);
  std::vector<DeviceId> ids;
  for (const auto& [id, p] : devices_) {
    ids.push_back(id);
  }
  return ids;
}

// Copies the shared pointers under the lock so that callers can walk the devices without holding
// it. A device unplugged meanwhile stays valid memory and may still appear in that caller's
// result.
std::vector<std::shared_ptr<VirtualBus::Plugged>> VirtualBus::snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Plugged>> out;
  for (const auto& [id, p] : devices_) {
    out.push_back(p);
  }
  return out;
}

bool VirtualBus::present(std::uint16_t vendor_id, std::uint16_t product_id) {
  for (const auto& p : snapshot()) {
    // A device with on_hub unset is hidden from the USB presence queries, yet its HID interfaces
    // and video functions are still listed by the other lookups.
    if (p->device.on_hub && p->device.vendor_id == vendor_id &&
        p->device.product_id == product_id) {
      return true;
    }
  }
  return false;
}

std::vector<UsbDeviceInfo> VirtualBus::devices(std::uint16_t vendor_id, std::uint16_t product_id) {
  std::vector<UsbDeviceInfo> found;
  for (const auto& p : snapshot()) {
    const VirtualUsbDevice& d = p->device;
    if (!d.on_hub || d.vendor_id != vendor_id || d.product_id != product_id) {
      continue;
    }
    UsbDeviceInfo info{vendor_id, product_id, p->port, d.name,        d.serial,
                       {},        {},         {},      d.connected_at};
    for (std::size_t i = 0; i < d.hid.size(); ++i) {
      info.hid_paths.push_back(hid_path(*p, i));
      // A HID interface has no separate node name, so its path serves as both.
      info.nodes.push_back(info.hid_paths.back());
    }
    for (std::size_t i = 0; i < d.video.size(); ++i) {
      // A function without a device path adds neither a path nor a node here, although
      // list_category() does list it with its node.
      if (const auto path = video_path(*p, i)) {
        info.video_paths.push_back(*path);
        info.nodes.push_back(video_node(*p, i));
      }
    }
    found.push_back(std::move(info));
  }
  return found;
}

Result<std::vector<std::string>> VirtualBus::enumerate() {
  std::vector<std::string> paths;
  for (const auto& p : snapshot()) {
    // Interfaces that refuse to open are listed too; the refusal comes from open().
    for (std::size_t i = 0; i < p->device.hid.size(); ++i) {
      paths.push_back(hid_path(*p, i));
    }
  }
  return paths;
}

Result<std::unique_ptr<HidDevice>> VirtualBus::open(const std::string& path, HidAccess /*access*/) {
  for (const auto& p : snapshot()) {
    for (std::size_t i = 0; i < p->device.hid.size(); ++i) {
      if (hid_path(*p, i) == path) {
        // An interface that exists but cannot be opened gives kAccessDenied, so a caller can tell
        // it from a path that is not there.
        if (!p->device.hid[i].openable) {
          return make_error(ErrorKind::kAccessDenied, "open " + path + ": refused");
        }
        return std::unique_ptr<HidDevice>(std::make_unique<SimHid>(*this, p, i, path));
      }
    }
  }
  return error_from_status(kE_DEVICE_GONE, "open " + path + ": no such interface");
}

// Looks the attributes up without opening the interface, so it also answers for one that open()
// refuses.
std::optional<HidAttributes> VirtualBus::identity(const std::string& path) {
  for (const auto& p : snapshot()) {
    for (std::size_t i = 0; i < p->device.hid.size(); ++i) {
      if (hid_path(*p, i) == path) {
        return p->device.hid[i].attributes;
      }
    }
  }
  return std::nullopt;
}

namespace {

// Builds the listing entry from the plugged data alone, so bind() can build it again and compare
// it with the one the caller kept.
FilterEntry entry_of(const VirtualBus::Plugged& p, std::size_t index) {
  const auto& fn = p.device.video[index];
  FilterEntry entry{fn.friendly_name, video_path(p, index), std::nullopt, video_node(p, index)};
  // A function not marked on_usb has no USB identity in its entry. For the others the position in
  // the video list serves as the interface number.
  if (fn.on_usb) {
    entry.usb = UsbInterfaceId{p.device.vendor_id, p.device.product_id,
                               static_cast<std::uint8_t>(index), p.port};
  }
  return entry;
}

}  // namespace

Result<std::vector<FilterEntry>> VirtualBus::list_category(const Guid& category) {
  {
    // The lock ends with this block because snapshot() below takes mutex_ itself.
    std::lock_guard lock(mutex_);
    if (listing_error_) {
      return *listing_error_;
    }
  }
  std::vector<FilterEntry> entries;
  for (const auto& p : snapshot()) {
    for (std::size_t i = 0; i < p->device.video.size(); ++i) {
      if (p->device.video[i].category == category) {
        entries.push_back(entry_of(*p, i));
      }
    }
  }
  return entries;
}

Result<std::shared_ptr<CaptureFilter>> VirtualBus::bind(const Guid& category,
                                                        const FilterEntry& entry) {
  for (const auto& p : snapshot()) {
    for (std::size_t i = 0; i < p->device.video.size(); ++i) {
      if (p->device.video[i].category != category) {
        continue;
      }
      const FilterEntry listed = entry_of(*p, i);
      // Both node and device path must match. A device plugged in again without a fixed port gets
      // a new ID and so a new port name, and its old entry is no longer found; with a fixed port
      // the old entry matches again.
      if (listed.node == entry.node && listed.device_path == entry.device_path) {
        if (!p->device.video[i].openable) {
          return make_error(ErrorKind::kAccessDenied, "bind " + entry.node + ": refused");
        }
        return std::shared_ptr<CaptureFilter>(
            std::make_shared<SimFilter>(*this, p, i, video_path(*p, i).value_or("")));
      }
    }
  }
  return error_from_status(kE_DEVICE_GONE, "bind: no device " + entry.node);
}

Result<void> VirtualBus::transfer(const std::shared_ptr<Plugged>& device, const TransferInfo& info,
                                  const std::function<Result<void>()>& work) {
  if (!device->attached) {
    return unplugged(info.device);
  }
  // Faults are applied before the transfer mutex is taken, so a hanging transfer does not hold up
  // others on the same device.
  if (const auto fault = faults_.take(info)) {
    switch (fault->action) {
      case FaultAction::kFail:
        return refused(info.device, info.op.c_str());
      case FaultAction::kVanish:
        // The removal event reaches the subscribers on this thread before the failed transfer
        // returns to its caller.
        unplug(device->id);
        return unplugged(info.device);
      case FaultAction::kHang:
        // A hang only delays: the transfer then goes on and can still succeed.
        clock_.sleep_for(fault->hang);
        break;
    }
  }
  std::lock_guard lock(device->transfer_mutex);
  // Checked again because the device may have been unplugged during a hang or while this thread
  // waited for the mutex.
  if (!device->attached) {
    return unplugged(info.device);
  }
  // Runs with the device's transfer mutex held. That mutex is not recursive, so a model must not
  // start another transfer on its own device from here.
  return work();
}

std::unique_ptr<DeviceNotifier::Subscription> VirtualBus::subscribe(Handler handler) {
  std::lock_guard lock(handlers_mutex_);
  // The token is the subscription's key in handlers_. Devices already plugged in are not announced
  // to a new handler.
  const std::uint64_t token = next_token_++;
  auto slot = std::make_shared<HandlerSlot>();
  slot->handler = std::move(handler);
  handlers_[token] = std::move(slot);
  return std::make_unique<SimSubscription>(*this, token);
}

void VirtualBus::unsubscribe(std::uint64_t token) {
  std::shared_ptr<HandlerSlot> slot;
  {
    // This lock is released before the slot's mutex is taken. Holding both would deadlock with a
    // running handler that subscribes or unsubscribes, as it needs this lock while its slot is
    // held.
    std::lock_guard lock(handlers_mutex_);
    const auto it = handlers_.find(token);
    if (it == handlers_.end()) {
      return;
    }
    slot = it->second;
    handlers_.erase(it);
  }
  // Waits for a call that is running on another thread; a handler may unsubscribe itself.
  std::lock_guard lock(slot->mutex);
  // A notify() that copied the slot before it was erased still reaches it; the cleared flag makes
  // it skip the handler.
  slot->active = false;
}

void VirtualBus::notify(const DeviceEvent& event) {
  std::vector<std::shared_ptr<HandlerSlot>> slots;
  {
    std::lock_guard lock(handlers_mutex_);
    for (const auto& [token, slot] : handlers_) {
      // The copy lets handlers run without handlers_mutex_, so they can add or drop subscriptions.
      // One added during this event first hears the next.
      slots.push_back(slot);
    }
  }
  for (const auto& slot : slots) {
    // Two threads that plug devices at once take turns here, so one handler does not run on both
    // at the same time.
    std::lock_guard lock(slot->mutex);
    if (slot->active) {
      slot->handler(event);
    }
  }
}

}  // namespace qorvane::sim
