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

// The answer of a read whose transport may hand on a value even when the transfer failed (the
// byte the box or library left in the buffer); others hand on nothing, and then the caller
// keeps what it knew. `status` says whether the transfer itself succeeded. Only the volume
// and jack reads answer this way, for the restore and the poll thread, which take such a
// value; everyone else asks for `result()`.
template <typename T>
struct Answer {
  std::optional<T> value;
  Result<void> status;

  bool ok() const { return status.ok(); }
  T value_or(T known) const { return value.value_or(known); }
  // The value when the transfer succeeded and the box told one; an answer that succeeded
  // but told nothing usable is kDeviceRefused.
  Result<T> result() const {
    if (!status.ok()) {
      return status.error();
    }
    if (!value) {
      return make_error(ErrorKind::kDeviceRefused, "the box's answer tells no value");
    }
    return *value;
  }
};

// Whether the HID-only box answers command reads, or why it could not be asked.
enum class CommandSet : std::uint8_t { kAnswersReads, kRawOnly };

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

  // HDCP support of the HDMI receiver (true: enabled).
  Result<bool> read_hdcp();
  Result<void> write_hdcp(bool enabled);
  // The model code: fixed per device type, or the chip revision read now.
  Result<ModelCode> model_code();
  // Makes the box store its current settings (HID-only box).
  Result<void> save_settings();
  // Whether the HID-only box answers command reads (see use_command_set): kRawOnly when
  // none of its probes was answered; an error when the box could not be asked at all (busy,
  // gone) or its type has no command reads (kNotSupported).
  Result<CommandSet> command_set();
  // The command set the HID-only box's HDCP writes use (kAnswersReads at start): with
  // kRawOnly they use the raw report. The restore sets it from command_set().
  void use_command_set(CommandSet set);
  CommandSet command_set_in_use() const;

  // Volume steps and mute states of one channel.
  Answer<Step> read_volume(AudioChannel channel);
  Result<void> write_volume(AudioChannel channel, Step step);
  Result<bool> read_mute(AudioChannel channel);
  Result<void> write_mute(AudioChannel channel, bool muted);
  // Jack states (never kUnknown in a value: a box's answer that tells nothing is no value).
  Answer<JackState> read_jack(Jack jack);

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
