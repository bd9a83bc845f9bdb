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

Result<void> receiver_read(TimedCalls& calls, std::uint8_t reg, std::uint8_t& value) {
  const std::array<std::uint8_t, 1> sub{reg};
  std::array<std::uint8_t, 1> data{value};
  if (auto read = calls.read_i2c(kReceiverAddress, sub, data); !read) {
    return read;
  }
  value = data[0];
  return ok();
}

Result<void> receiver_write(TimedCalls& calls, std::uint8_t reg, std::uint8_t value) {
  const std::array<std::uint8_t, 1> sub{reg};
  const std::array<std::uint8_t, 1> data{value};
  return calls.write_i2c(kReceiverAddress, sub, data);
}

}  // namespace

Result<bool> DeviceControl::read_hdcp() {
  State& s = *state_;
  const DeviceType type = s.device_type.load();
  const DeviceTypeTraits& t = traits_of(type);
  if (!t.hdcp) {
    return not_supported(type, "HDCP read");
  }
  const auto hold = s.exchange.hold();
  if (!hold.held()) {
    return hold.status().error();
  }
  switch (t.form) {
    case CommandForm::kCustom: {
      const auto read = s.custom_register_read(t.command_byte, t.hdcp_register);
      if (!read.ok()) {
        return read.status.error();
      }
      return read.value[0] != 0;
    }
    case CommandForm::kCodecAndI2c: {
      std::uint8_t a = 0;
      std::uint8_t b = 0;
      if (auto read = receiver_read(s.calls, kReceiverStatus, a); !read) {
        return read.error();
      }
      if (auto read = receiver_read(s.calls, kReceiverStatusB, b); !read) {
        return read.error();
      }
      return (a & kHdcpEnableBit) != 0 && (b & kHdcpBlockedBit) == 0;
    }
    case CommandForm::kHidReports: {
      const std::array<std::uint8_t, 2> prepare{kHidHdcpPrepare, 0x01};
      (void)s.hid_write(prepare);
      s.platform.clock.sleep_for(kHidPause);
      const auto read = s.hid_read_byte(kHidHdcp);
      if (!read.ok()) {
        return read.status.error();
      }
      return read.value != 0;
    }
    case CommandForm::kVideoAudio:
    case CommandForm::kPrefixedCustom:
      break;
  }
  return not_supported(type, "HDCP read");
}

Result<void> DeviceControl::write_hdcp(bool enabled) {
  State& s = *state_;
  const DeviceType type = s.device_type.load();
  const DeviceTypeTraits& t = traits_of(type);
  if (!t.hdcp) {
    return not_supported(type, "HDCP write");
  }
  const auto hold = s.exchange.hold();
  if (!hold.held()) {
    return hold.status();
  }
  const auto value = static_cast<std::uint8_t>(enabled ? 1 : 0);
  switch (t.form) {
    case CommandForm::kCustom:
      return s.custom_register_write(t.command_byte, t.hdcp_register, value);
    case CommandForm::kCodecAndI2c: {
      std::uint8_t v = 0;
      if (auto read = receiver_read(s.calls, kReceiverControl, v); !read) {
        return read;
      }
      v = enabled ? static_cast<std::uint8_t>(v | kHdcpEnableBit)
                  : static_cast<std::uint8_t>(v & ~kHdcpEnableBit);
      return receiver_write(s.calls, kReceiverControl, v);
    }
    case CommandForm::kHidReports: {
      if (s.command_set.load() == CommandSet::kRawOnly) {
        return s.hid.raw_write(kRawHdcpBase + value);
      }
      // Both reports go out in any case; the first failure is the one reported.
      const std::array<std::uint8_t, 2> prepare{kHidHdcpPrepare, 0x01};
      Result<void> prepared = s.hid_write(prepare);
      s.platform.clock.sleep_for(kHidPause);
      const std::array<std::uint8_t, 2> set{kHidHdcp, value};
      Result<void> written = s.hid_write(set);
      return prepared.ok() ? written : prepared;
    }
    case CommandForm::kVideoAudio:
    case CommandForm::kPrefixedCustom:
      break;
  }
  return not_supported(type, "HDCP write");
}

Result<ModelCode> DeviceControl::model_code() {
  State& s = *state_;
  const DeviceTypeTraits& t = s.traits();
  if (t.fixed_model) {
    return ModelCode{*t.fixed_model};
  }
  // One custom read: the library's lock keeps it whole.
  return s.read_revision(t.command_byte);
}

Result<void> DeviceControl::save_settings() {
  State& s = *state_;
  const DeviceType type = s.device_type.load();
  if (!traits_of(type).hid_commands) {
    return not_supported(type, "save");
  }
  const auto hold = s.exchange.hold();
  if (!hold.held()) {
    return hold.status();
  }
  const std::array<std::uint8_t, 2> save{kHidSave, 0x01};
  return s.hid_write(save);
}

Result<CommandSet> DeviceControl::command_set() {
  State& s = *state_;
  const DeviceType type = s.device_type.load();
  if (!traits_of(type).hid_commands) {
    return not_supported(type, "command-set check");
  }
  const auto hold = s.exchange.hold();
  if (!hold.held()) {
    return hold.status().error();
  }
  std::optional<Error> failure;
  bool answered = false;
  bool first = true;
  for (const std::uint8_t command : kCommandSetProbes) {
    if (!first) {
      s.platform.clock.sleep_for(kHidPause);
    }
    first = false;
    std::array<std::uint8_t, 256> answer{};
    const std::array<std::uint8_t, 1> payload{command};
    const Result<void> read = s.hid.command_read(payload, 1, answer);
    if (read.ok() && answer[1] != 0xFF && answer[0] == 0) {
      return CommandSet::kAnswersReads;
    }
    if (read.ok()) {
      answered = true;
    } else if (!failure) {
      failure = read.error();
    }
  }
  // A box that answered, but not as the command set does, takes raw reports; one that
  // answered none of the probes could not be asked.
  if (!answered && failure) {
    return *failure;
  }
  return CommandSet::kRawOnly;
}

}  // namespace qorvane::device
