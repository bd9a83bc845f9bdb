#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/hid_report_descriptor.h"
#include "sim/boxes/box_state.h"
#include "sim/device_models.h"
#include "tests/kernel/gadget.h"

namespace qorvane::kernel_tests {

// How a box reaches the host.
enum class Transport : std::uint8_t {
  kHidOnly,            // device type 6: output and input reports through GET_REPORT / SET_REPORT
  kHidOnlyWithoutIds,  // the same box whose reports carry no ids: one report of each type
  kHidBridge,          // the bridge chip behind feature reports
  kUvc,                // the bridge chip or the audio unit behind a UVC 1.0 extension unit
};

// The extension unit's place in the UVC function: camera terminal 1, processing unit 2,
// extension unit 3, output terminal 4 (so the unit is topology node 1).
inline constexpr std::uint8_t kUnitId = 3;
inline constexpr std::uint32_t kUnitNode = 1;
inline constexpr std::uint8_t kVideoControlInterface = 0;

// Misbehaviour to switch on in the middle of a session (read on the gadget's thread).
struct Faults {
  std::atomic<int> short_reply_selector{-1};  // GET_CUR answers half the control
  std::atomic<int> stall_selector{-1};        // GET_CUR stalls
  std::atomic<int> error_code{-1};            // the request error code control's answer
                                              // (-1: that control stalls, too)
  std::atomic<bool> silent{false};            // class requests go unanswered
};

// A simulated box (the simulator's own models) plugged as a real USB device: gadgetfs carries
// the control requests the kernel's drivers send to the box's models and their answers back.
class KernelBox {
 public:
  KernelBox(Transport transport, int device_type, std::uint16_t vendor, std::uint16_t product);
  ~KernelBox();
  KernelBox(const KernelBox&) = delete;
  KernelBox& operator=(const KernelBox&) = delete;

  bool plug(std::string& error);
  void unplug() { gadget_.unplug(); }

  sim::SimBox& box() const { return *box_; }
  Faults& faults() { return faults_; }
  Gadget& gadget() { return gadget_; }

  // The control length the box's extension unit gives for a selector (0: no such control).
  std::uint16_t control_length(std::uint8_t selector) const;

 private:
  SetupAnswer answer(const usb_ctrlrequest& setup, std::span<const std::uint8_t> out);
  SetupAnswer hid_request(const usb_ctrlrequest& setup, std::span<const std::uint8_t> out);
  SetupAnswer uvc_request(const usb_ctrlrequest& setup, std::span<const std::uint8_t> out);
  SetupAnswer unit_request(const usb_ctrlrequest& setup, std::span<const std::uint8_t> out);
  GadgetDescriptors descriptors() const;

  const Transport transport_;
  const int device_type_;
  const std::uint16_t vendor_;
  const std::uint16_t product_;
  std::shared_ptr<sim::SimBox> box_;
  std::shared_ptr<sim::HidModel> hid_;
  std::shared_ptr<sim::PropertyModel> property_model_;
  Bytes report_descriptor_;
  std::optional<HidReportLayout> report_layout_;  // parsed from report_descriptor_
  Guid unit_set_{};
  std::atomic<std::uint16_t> vireo_data_len_{1};
  Faults faults_;
  Gadget gadget_;  // last: its thread calls into the members above until it is gone
};

}  // namespace qorvane::kernel_tests
