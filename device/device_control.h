#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge_library.h"
#include "device/device_types.h"
#include "device/exchange_lock.h"
#include "platform/error.h"
#include "platform/platform.h"

namespace qorvane::device {

// A USB identity as the settings file names it.
struct UsbId {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
};

// The answer of a one-byte read. `value` is what the read handed on: some transports hand on
// the answer byte even when the transfer failed (the byte the box or library left in the
// buffer), others nothing, and then the caller keeps what it knew. `status` says whether the
// transfer itself succeeded.
struct ByteAnswer {
  std::optional<std::uint8_t> value;
  Result<void> status;

  bool ok() const { return status.ok(); }
  std::uint8_t value_or(std::uint8_t known) const { return value.value_or(known); }
};

// The device control layer: finds a configured box, tells its device type and carries out
// the HDCP, model, save and audio commands over that type's transport. One instance per
// process. A command that this device type does not have fails with kNotSupported and sends
// nothing.
class DeviceControl {
 public:
  DeviceControl(const Platform& platform, bridge::BridgeLibrary& library);
  ~DeviceControl();
  DeviceControl(const DeviceControl&) = delete;
  DeviceControl& operator=(const DeviceControl&) = delete;

  // Discovery (user-interface thread only). Each open waits for the box to settle first.
  // A box reached through the bridge library (device types 0 to 5): the first the library
  // and the capture devices give for the identity, or exactly the listed box.
  Result<DeviceType> open_bridge_box(UsbId id);
  Result<DeviceType> open_bridge_box_at(const UsbDeviceInfo& box);
  // A box that takes HID command reports only (device type 6): the first interface of the
  // identity, or one of the listed box's interfaces.
  Result<DeviceType> open_hid_box(UsbId id);
  Result<DeviceType> open_hid_box_at(const UsbDeviceInfo& box);
  // The connected boxes of an identity as the platform lists them (bus position, product,
  // serial, nodes). A platform that cannot tell them apart gives one entry without paths
  // while the identity is present; opening it opens the first box of the identity.
  std::vector<UsbDeviceInfo> list_boxes(UsbId id) const;
  // The path of the interface the open box was reached through (a capture entry's device
  // path or a HID interface's path); empty when none is open.
  const std::string& opened_path() const;
  void close();
  bool usb_present(UsbId id) const;
  // The type of the open box (kBridgeCustom before any open).
  DeviceType device_type() const;

  // HDCP support of the HDMI receiver (non-zero: enabled).
  ByteAnswer read_hdcp();
  Result<void> write_hdcp(bool enabled);
  // The model code: fixed per device type, or the chip revision read now.
  int model_code();
  // Makes the box store its current settings (HID-only box).
  Result<void> save_settings();
  // Whether the HID-only box answers command reads; see set_command_set_flag.
  bool answers_command_reads();
  // The HID-only box's command-set flag (true at start): with it cleared, HDCP writes use the
  // raw report. The restore sets it from answers_command_reads().
  void set_command_set_flag(bool answers_command_reads);
  bool command_set_flag() const;

  // Volume steps and mute states (0 sound on, 1 muted) of one channel.
  ByteAnswer read_volume(AudioChannel channel);
  Result<void> write_volume(AudioChannel channel, std::uint8_t step);
  ByteAnswer read_mute(AudioChannel channel);
  Result<void> write_mute(AudioChannel channel, std::uint8_t muted);
  // Jack states: non-zero = present.
  ByteAnswer read_jack(Jack jack);

  // Every command is one exchange with the box, under the box's exchange lock, so commands
  // of other threads and programs never get between its transfers; a command that cannot
  // have the box within the lock's wait fails as kBusy without sending. A caller that needs
  // several commands to be one exchange (the restore) holds the lock across them; the
  // commands' own holds then share it.
  [[nodiscard]] ExchangeLock::Hold hold_exchange();
  // Off only to measure what the lock costs or to show what goes wrong without it.
  void set_exchange_lock(bool enabled);

  // Transfers still running on abandoned worker threads (they end on their own).
  int abandoned_workers() const;

  // The layer's process-wide state; defined inside the layer, opaque to callers.
  struct State;

 private:
  // The openings, held to the interfaces at `only` (every interface when empty).
  Result<DeviceType> open_bridge(UsbId id, const std::vector<std::string>& only);
  Result<DeviceType> open_hid(UsbId id, const std::vector<std::string>& only);

  std::unique_ptr<State> state_;
};

}  // namespace qorvane::device
