// Discovery and classification: which box of a configured identity is connected, and
// through which transport it takes its commands.
#include <array>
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
      return 0;
    case 2:
      return 4;
    case 3:
      return 5;
    default:
      return std::nullopt;
  }
}

// The HID seam must be able to move the input and output reports the box's commands use
// (on Windows this is the check for the class library's report helpers).
bool hid_reports_supported(const HidDeviceRecord& record) {
  return record.preparsed.has_value() && record.caps.input_report_byte_length > 0 &&
         record.caps.output_report_byte_length > 0;
}

}  // namespace

int DeviceControl::UsbDevicePresent(std::uint16_t vendor_id, std::uint16_t product_id) {
  return state_->platform.usb.present(vendor_id, product_id) ? 1 : 0;
}

int DeviceControl::BRISK_Device_Open(std::uint16_t& vendor_id, std::uint16_t& product_id) {
  State& s = *state_;
  s.platform.clock.sleep_for(kProbeSettle);
  s.platform.com.initialize();

  if (UsbDevicePresent(vendor_id, product_id) == 1 && s.calls.BridgeOpen() != 0) {
    // A failed read counts as chip identifier 0.
    std::uint32_t chip = 0;
    s.calls.TimedRegRead(kChipIdRegister, 4, chip);
    QTRACE("chipId:0x%X", chip);
    if ((chip & 0xF0) == kWideChipNibble) {
      if (UsbDevicePresent(kCompanionVendor, kCompanionProduct) == 1) {
        s.device_type = 3;
        QTRACE("Brisk Module");
      } else {
        s.device_type = 2;
        QTRACE("KX900 Module");
      }
      return 1;
    }
    // Revision: the answer's first byte decides whatever the statuses; a timed-out read
    // leaves the register number 0xA0 there, which leads to the video path.
    std::array<std::uint8_t, 32> buffer{};
    buffer[0] = kRevisionRegister & 0xFF;
    buffer[1] = kRevisionRegister >> 8;
    s.calls.TimedCustomRead(0, kCommandByteLegacy, 2, buffer);
    if (buffer[0] == 0xFF) {
      buffer[0] = kRevisionRegister & 0xFF;
      buffer[1] = kRevisionRegister >> 8;
      s.calls.TimedCustomRead(0, kCommandByteWide, 2, buffer);
    }
    if (const auto type = type_for_revision(buffer[0] & 0x7F)) {
      s.device_type = *type;
      return 1;
    }
    // Unknown revision: the library stays open and the video path decides.
  } else {
    s.calls.BridgeClose();
  }

  if (s.video.FindVideoDevice(vendor_id, product_id) == 1) {
    s.device_type = 1;
    return 1;
  }
  s.video.ReleaseVideoDevices();
  return 0;
}

int DeviceControl::BRISK_Device_Open_Hid(std::uint16_t& vendor_id, std::uint16_t& product_id) {
  State& s = *state_;
  s.platform.clock.sleep_for(kProbeSettle);
  s.platform.com.initialize();
  s.hid_enumerator.set_wanted(vendor_id, product_id);

  std::vector<HidDeviceRecord> list;
  std::size_t count = 0;
  HidDeviceRecord record;
  if (s.hid_enumerator.FindHidDevice(list, count) && s.hid_enumerator.match_index() < list.size()) {
    record = std::move(list[s.hid_enumerator.match_index()]);
  }
  list.clear();

  // Commands use output value capabilities 1 and 2, so at least three are needed.
  if (record.open() && hid_reports_supported(record) && record.output.value_caps.size() >= 3 &&
      s.hid.open(std::move(record))) {
    s.device_type = 6;
    return 1;
  }
  s.hid_enumerator.CloseHidDeviceRecord(record);
  return 0;
}

int DeviceControl::BRISK_Device_Close() {
  State& s = *state_;
  const int type = s.device_type.load();
  if (type == 1) {
    s.video.ReleaseVideoDevices();
  }
  if (type == 6) {
    HidDeviceRecord record = s.hid.close();
    s.hid_enumerator.CloseHidDeviceRecord(record);
  }
  s.calls.BridgeClose();
  return 1;
}

}  // namespace qorvane::device
