// Discovery and classification: which box of a configured identity is connected, and
// through which transport it takes its commands.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "device/device_control_state.h"
#include "platform/trace.h"

namespace qorvane::device {
namespace {

constexpr std::uint32_t kWideChipNibble = 0xB0;

// Device type by revision; nullopt: not a bridge box this layer knows.
std::optional<DeviceType> type_for_revision(int revision) {
  switch (revision) {
    case 0:
    case 1:
      return DeviceType::kBridgeCustom;
    case 2:
      return DeviceType::kBridgeRevision2;
    case 3:
      return DeviceType::kBridgeRevision3;
    default:
      return std::nullopt;
  }
}

// The HID seam must be able to move the input and output reports the box's commands use
// (on Windows this is the check for the class library's report helpers).
bool hid_reports_supported(const HidDeviceRecord& record) {
  return record.description.has_value() && record.caps.input_report_byte_length > 0 &&
         record.caps.output_report_byte_length > 0;
}

bool shares_a_path(const UsbDeviceInfo& box, const std::vector<std::string>& paths) {
  const auto in = [&](const std::vector<std::string>& list) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& p) {
      return std::find(paths.begin(), paths.end(), p) != paths.end();
    });
  };
  return in(box.hid_paths) || in(box.video_paths);
}

// How long to wait before probing for a box of `id` (held to `only` when not empty): until
// each such box has been connected for kProbeSettle. Nothing for boxes connected longer, the
// rest of the time for one that has just arrived, nothing when none is on the bus, and the
// whole time for a box whose connection time the platform cannot tell.
Clock::Duration settle_wait(const Platform& platform, UsbId id,
                            const std::vector<std::string>& only) {
  const std::vector<UsbDeviceInfo> boxes = platform.usb.devices(id.vendor_id, id.product_id);
  if (boxes.empty()) {
    return platform.usb.present(id.vendor_id, id.product_id) ? kProbeSettle : Clock::Duration(0);
  }
  const Clock::TimePoint now = platform.clock.now();
  Clock::Duration wait(0);
  bool any = false;
  for (const UsbDeviceInfo& box : boxes) {
    if (!only.empty() && !shares_a_path(box, only)) {
      continue;
    }
    any = true;
    if (!box.connected_at) {
      return kProbeSettle;
    }
    const auto since = now - *box.connected_at;
    if (since < kProbeSettle) {
      wait = std::max(wait, std::chrono::ceil<Clock::Duration>(kProbeSettle - since));
    }
  }
  return any ? std::min(wait, kProbeSettle) : kProbeSettle;
}

void settle(const Platform& platform, UsbId id, const std::vector<std::string>& only) {
  if (const Clock::Duration wait = settle_wait(platform, id, only); wait.count() > 0) {
    platform.clock.sleep_for(wait);
  }
}

// The key of a box's exchange lock: its identity and where it is (the bus position of its
// USB device and the node the layer opened), so two boxes of one identity never wait for
// each other.
std::string box_key(UsbId id, const DevicePlace& place) {
  char identity[16];
  std::snprintf(identity, sizeof identity, "%04x:%04x", static_cast<unsigned>(id.vendor_id),
                static_cast<unsigned>(id.product_id));
  std::string key(identity);
  if (!place.bus.empty()) {
    key += " at " + place.bus;
  }
  return key + " " + place.node;
}

// Where the opened interface at `path` is: `known` completed with the path as its node when
// it has none, and with the bus position of the identity's device that has the path when
// that is not known.
DevicePlace place_of(UsbPresence& usb, UsbId id, DevicePlace known, const std::string& path) {
  if (known.node.empty()) {
    known.node = path;  // a platform without nodes: the path it was opened through
  }
  const auto has = [&](const std::vector<std::string>& paths) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  };
  if (known.bus.empty() && !path.empty()) {
    for (const UsbDeviceInfo& box : usb.devices(id.vendor_id, id.product_id)) {
      if (has(box.hid_paths) || has(box.video_paths)) {
        known.bus = box.bus;
        break;
      }
    }
  }
  return known;
}

}  // namespace

bool DeviceControl::usb_present(UsbId id) const {
  return state_->platform.usb.present(id.vendor_id, id.product_id);
}

std::vector<UsbDeviceInfo> DeviceControl::list_boxes(UsbId id) const {
  auto boxes = state_->platform.usb.devices(id.vendor_id, id.product_id);
  if (boxes.empty() && usb_present(id)) {
    // A platform that cannot tell the boxes apart: the first of the identity stands for them.
    boxes.push_back(UsbDeviceInfo{id.vendor_id, id.product_id, {}, {}, {}, {}, {}, {}});
  }
  return boxes;
}

namespace {

// The paths an opening is held to: every interface of the box (none: any box).
std::vector<std::string> paths_of(const UsbDeviceInfo& box) {
  std::vector<std::string> paths = box.video_paths;
  paths.insert(paths.end(), box.hid_paths.begin(), box.hid_paths.end());
  return paths;
}

}  // namespace

Result<DeviceType> DeviceControl::open_bridge_box(UsbId id) { return open_bridge(id, {}); }

Result<DeviceType> DeviceControl::open_bridge_box_at(const UsbDeviceInfo& box) {
  return open_bridge({box.vendor_id, box.product_id}, paths_of(box));
}

Result<DeviceType> DeviceControl::open_hid_box(UsbId id) { return open_hid(id, {}); }

Result<DeviceType> DeviceControl::open_hid_box_at(const UsbDeviceInfo& box) {
  return open_hid({box.vendor_id, box.product_id}, paths_of(box));
}

const std::string& DeviceControl::opened_path() const { return state_->opened_path; }

Result<DeviceType> DeviceControl::open_bridge(UsbId id, const std::vector<std::string>& only) {
  State& s = *state_;
  s.opened_path.clear();
  s.library.hold_to_paths(only);
  settle(s.platform, id, only);
  Error why = make_error(ErrorKind::kNoDevice, "no box of the identity is on the bus");
  Result<void> opened = ok();
  if (usb_present(id) && (opened = s.calls.open_library()).ok()) {
    // The classification reads are one exchange with the box.
    s.opened_path = s.library.device_path(0);
    s.exchange.bind(
        box_key(id, place_of(s.platform.usb, id, s.library.device_place(0), s.opened_path)));
    const auto hold = s.exchange.hold();
    if (!hold.held()) {
      s.calls.close_library();
      s.exchange.bind({});
      return hold.status().error();
    }
    // A failed read counts as chip identifier 0.
    const std::uint32_t chip = s.calls.read_register(kChipIdRegister, 4).value;
    QTRACE("chipId:0x%X", chip);
    if ((chip & 0xF0) == kWideChipNibble) {
      if (usb_present(UsbId{kCompanionVendor, kCompanionProduct})) {
        s.device_type = DeviceType::kBridgeCompanion;
        QTRACE("Brisk Module");
      } else {
        s.device_type = DeviceType::kBridgeCodec;
        QTRACE("KX900 Module");
      }
      return s.device_type.load();
    }
    // Revision: the answer's first byte decides whatever the results; a timed-out read
    // leaves the register number 0xA0 there, which leads to the video path.
    TimedCalls::CustomData request{};
    request[0] = kRevisionRegister & 0xFF;
    request[1] = kRevisionRegister >> 8;
    TimedCalls::CustomData answer = s.calls.read_custom(0, kCommandByteLegacy, 2, request).value;
    if (answer[0] == 0xFF) {
      answer = s.calls.read_custom(0, kCommandByteWide, 2, request).value;
    }
    if (const auto type = type_for_revision(answer[0] & 0x7F)) {
      s.device_type = *type;
      return *type;
    }
    // Unknown revision: the library stays open and the video path decides.
    char read[96];
    std::snprintf(read, sizeof read,
                  "the bridge chip's revision is not known (chip identifier 0x%X, revision 0x%02X)",
                  static_cast<unsigned>(chip), static_cast<unsigned>(answer[0]));
    why = make_error(ErrorKind::kDeviceRefused, read);
  } else {
    if (!opened) {
      why = opened.error();
    }
    s.calls.close_library();
  }
  if (auto found = s.video.find(id.vendor_id, id.product_id, only); found) {
    s.opened_path = s.video.device_path();
    s.exchange.bind(
        box_key(id, place_of(s.platform.usb, id, s.video.device_place(), s.opened_path)));
    s.device_type = DeviceType::kVideoAudio;
    return DeviceType::kVideoAudio;
  }
  s.video.release();
  s.exchange.bind({});
  return why;
}

Result<DeviceType> DeviceControl::open_hid(UsbId id, const std::vector<std::string>& only) {
  State& s = *state_;
  s.opened_path.clear();
  settle(s.platform, id, only);
  s.hid_enumerator.set_wanted(id.vendor_id, id.product_id);
  s.hid_enumerator.set_only_paths(only);
  HidDeviceRecord record;
  std::optional<Error> open_error;
  if (auto found = s.hid_enumerator.find_device(); found) {
    open_error = found->wanted_error;
    if (s.hid_enumerator.match_index() < found->records.size()) {
      record = std::move(found->records[s.hid_enumerator.match_index()]);
    }
  } else {
    open_error = found.error();
  }
  if (!record.open()) {
    s.hid_enumerator.close_record(record);
    return open_error ? *open_error
                      : make_error(ErrorKind::kNoDevice,
                                   "no HID interface of the identity could be opened");
  }
  // Commands use output value capabilities 1 and 2, so at least three are needed.
  const std::string where = record.path;
  const std::size_t value_caps = record.output.value_caps.size();
  if (hid_reports_supported(record) && record.output.value_caps.size() >= 3 &&
      s.hid.open(std::move(record))) {
    s.opened_path = where;
    s.exchange.bind(box_key(id, place_of(s.platform.usb, id, DevicePlace{{}, where}, where)));
    s.device_type = DeviceType::kHidOnly;
    return DeviceType::kHidOnly;
  }
  s.hid_enumerator.close_record(record);
  return make_error(ErrorKind::kNotSupported,
                    "the HID interface lacks the reports the box's commands need (" +
                        std::to_string(value_caps) + " output values, 3 needed)");
}

void DeviceControl::close() {
  State& s = *state_;
  const DeviceType type = s.device_type.load();
  if (type == DeviceType::kVideoAudio) {
    s.video.release();
  }
  if (type == DeviceType::kHidOnly) {
    HidDeviceRecord record = s.hid.close();
    s.hid_enumerator.close_record(record);
  }
  s.calls.close_library();
  s.exchange.bind({});
  s.opened_path.clear();
}

ExchangeLock::Hold DeviceControl::hold_exchange() { return state_->exchange.hold(); }

void DeviceControl::set_exchange_lock(bool enabled) { state_->exchange.set_enabled(enabled); }

}  // namespace qorvane::device
