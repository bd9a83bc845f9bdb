#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/linux/hid_report_descriptor.h"
#include "sim/boxes/box_state.h"
#include "sim/device_models.h"
#include "sim/virtual_device.h"

namespace qorvane::sim {

struct HidOnlyBoxOptions {
  // With report ids the command reports use id 0x03 and the raw report id 0x02; without,
  // every report carries 0 in byte 0.
  bool report_ids = false;
  // Newer firmware answers the command-set reads 0xA0, 0xA1 and 0xFD; older answers 0xFF
  // and takes the HDCP switch only as a raw report.
  bool answers_command_set = true;
};

// The HID-only box (device type 6): command reports on output value capability 2 (write
// 0x06, read 0x07) answered by an input report on input value capability 2, and the raw
// report on output value capability 1. Its report descriptor (hid_presentation.h) is what
// it describes itself with, and it takes only whole reports of the length that gives:
// without report ids the command and the raw report each fill the one 101-byte output
// report, the fields after theirs zero.
class HidOnlyBox final : public SimBox, public HidModel {
 public:
  static constexpr std::uint8_t kCommandReportId = 0x03;
  static constexpr std::uint8_t kRawReportId = 0x02;
  static constexpr std::uint8_t kFirmwareVersion = 0x12;

  explicit HidOnlyBox(HidOnlyBoxOptions options = {});

  // The HID interface of the box, for a VirtualUsbDevice: its report descriptor and the
  // description parsed from it.
  VirtualHidInterface interface(std::uint16_t vendor_id, std::uint16_t product_id);
  const std::vector<std::uint8_t>& report_descriptor() const;
  // Bytes of the box's report `report_id` of `type`, id byte included; 0 when there is none.
  std::uint16_t report_length(HidReportType type, std::uint8_t report_id) const {
    return layout_.report_length(type, report_id);
  }

  int device_type() const override { return 6; }
  BoxState state() const override;
  void set_state(const BoxState& state) override;
  void restore(const BoxState& state) override;
  // How often the box was told to keep its settings.
  int saves() const;

  bool set_output(std::span<const std::uint8_t> report) override;
  bool get_input(std::span<std::uint8_t> report) override;

 private:
  std::uint8_t command_id() const { return options_.report_ids ? kCommandReportId : 0; }
  std::uint8_t raw_id() const { return options_.report_ids ? kRawReportId : 0; }
  bool take_raw(std::span<const std::uint8_t> report);
  bool take_command(std::span<const std::uint8_t> report);
  void write_command(std::uint8_t command, std::uint8_t value);
  std::uint8_t read_command(std::uint8_t command);
  void disarm_hdcp();

  const HidOnlyBoxOptions options_;
  const HidReportLayout layout_;
  mutable std::mutex mutex_;
  BoxState state_;  // the pending answer and the HDCP arming live in state_.exchange
  int saves_ = 0;
};

}  // namespace qorvane::sim
