// HDCP mode of the HDMI receiver, the model code, and the HID-only box's save command and
// command-set check.
#include <array>

#include "device/device_control_state.h"

namespace qorvane::device {
namespace {

// The HDMI receiver behind the bridge of device type 2.
constexpr std::uint32_t kReceiverAddress = 0x90;
constexpr std::uint8_t kReceiverControl = 0x11;  // bit 0: HDCP key enabled
constexpr std::uint8_t kReceiverStatus = 0x12;   // bit 0: HDCP key enabled
constexpr std::uint8_t kReceiverStatusB = 0x65;  // bit 3: set while the key is not in use
constexpr std::uint8_t kHdcpEnableBit = 0x01;
constexpr std::uint8_t kHdcpBlockedBit = 0x08;

// HID commands of the HDCP switch.
constexpr std::uint8_t kHidHdcpPrepare = 0x0F;
constexpr std::uint8_t kHidHdcp = 0x0E;
constexpr std::uint8_t kHidSave = 0xBC;
constexpr std::uint32_t kRawHdcpBase = 0xF9000000;
constexpr std::array<std::uint8_t, 3> kCommandSetProbes{0xA0, 0xA1, 0xFD};

bool receiver_read(TimedCalls& calls, std::uint8_t reg, std::uint8_t& value) {
  const std::array<std::uint8_t, 1> sub{reg};
  std::array<std::uint8_t, 1> data{value};
  if (failed(calls.TimedI2cRead(kReceiverAddress, sub, data))) {
    return false;
  }
  value = data[0];
  return true;
}

bool receiver_write(TimedCalls& calls, std::uint8_t reg, std::uint8_t value) {
  const std::array<std::uint8_t, 1> sub{reg};
  const std::array<std::uint8_t, 1> data{value};
  return succeeded(calls.TimedI2cWrite(kReceiverAddress, sub, data));
}

}  // namespace

int DeviceControl::BRISK_HDCP_Mode(int direction, std::uint8_t* enabled) {
  State& s = *state_;
  const DeviceTypeTraits* t = s.traits();
  if (enabled == nullptr || (direction != 0 && direction != 1) || t == nullptr || !t->hdcp) {
    return 0;
  }
  const bool write = direction == 0;
  switch (t->transport) {
    case Transport::kCustom: {
      if (write) {
        return s.custom_register_write(t->command_byte, t->hdcp_register, *enabled) == kS_OK;
      }
      std::array<std::uint8_t, 32> buffer{};
      const HResult status = s.custom_register_read(t->command_byte, t->hdcp_register, buffer);
      *enabled = buffer[0] != 0 ? 1 : 0;  // whatever the status
      return status == kS_OK;
    }
    case Transport::kCodecAndI2c: {
      if (write) {
        std::uint8_t v = 0;
        if (!receiver_read(s.calls, kReceiverControl, v)) {
          return 0;
        }
        v = *enabled != 0 ? static_cast<std::uint8_t>(v | kHdcpEnableBit)
                          : static_cast<std::uint8_t>(v & ~kHdcpEnableBit);
        return receiver_write(s.calls, kReceiverControl, v) ? 1 : 0;
      }
      std::uint8_t a = 0;
      std::uint8_t b = 0;
      if (!receiver_read(s.calls, kReceiverStatus, a) ||
          !receiver_read(s.calls, kReceiverStatusB, b)) {
        return 0;
      }
      *enabled = ((a & kHdcpEnableBit) != 0 && (b & kHdcpBlockedBit) == 0) ? 1 : 0;
      return 1;
    }
    case Transport::kHidReports: {
      const std::array<std::uint8_t, 2> prepare{kHidHdcpPrepare, 0x01};
      if (write) {
        if (!s.command_set.load()) {
          return s.hid.HidRawWrite(kRawHdcpBase + (*enabled != 0 ? 1U : 0U));
        }
        // Both reports go out in any case.
        const int prepared = s.hid.HidCommandWrite(prepare);
        s.platform.clock.sleep_for(kHidPause);
        const std::array<std::uint8_t, 2> set{kHidHdcp, *enabled};
        const int written = s.hid.HidCommandWrite(set);
        return prepared != 0 && written != 0 ? 1 : 0;
      }
      s.hid.HidCommandWrite(prepare);
      s.platform.clock.sleep_for(kHidPause);
      return s.hid_read_byte(kHidHdcp, *enabled);
    }
    case Transport::kVideoAudio:
    case Transport::kPrefixedCustom:
      break;
  }
  return 0;
}

int DeviceControl::BRISK_Device_Get_Model() {
  State& s = *state_;
  const DeviceTypeTraits* t = s.traits();
  if (t == nullptr) {
    return 5;
  }
  if (t->fixed_model) {
    return *t->fixed_model;
  }
  return s.read_revision(t->command_byte);
}

int DeviceControl::BRISK_Save_Settings() {
  State& s = *state_;
  const DeviceTypeTraits* t = s.traits();
  if (t == nullptr || !t->hid_commands) {
    return 0;
  }
  const std::array<std::uint8_t, 2> save{kHidSave, 0x01};
  return s.hid.HidCommandWrite(save);
}

bool DeviceControl::BRISK_Hid_Command_Check() {
  State& s = *state_;
  const DeviceTypeTraits* t = s.traits();
  if (t == nullptr || !t->hid_commands) {
    return false;
  }
  bool first = true;
  for (const std::uint8_t command : kCommandSetProbes) {
    if (!first) {
      s.platform.clock.sleep_for(kHidPause);
    }
    first = false;
    std::array<std::uint8_t, 256> answer{};
    const std::array<std::uint8_t, 1> payload{command};
    if (s.hid.HidCommandRead(payload, 1, answer) != 0 && answer[1] != 0xFF && answer[0] == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace qorvane::device
