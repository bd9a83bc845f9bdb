#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "device/ac97_codec.h"
#include "device/device_control.h"
#include "device/device_types.h"
#include "device/exchange_lock.h"
#include "device/hid_enumeration.h"
#include "device/hid_report_transport.h"
#include "device/timed_calls.h"
#include "device/video_audio_device.h"

namespace qorvane::device {

// A box must have been connected this long before a probe looks at it.
inline constexpr Clock::Duration kProbeSettle{500};
inline constexpr Clock::Duration kHidPause{100};  // between dependent HID exchanges

// The failure of a command that `type` does not have; nothing was sent.
Error not_supported(DeviceType type, const char* command);

// Everything the layer keeps for the process: the transports of each device type and the
// device type itself.
struct DeviceControl::State {
  State(const Platform& p, bridge::BridgeLibrary& bridge_library)
      : platform(p),
        library(bridge_library),
        exchange(p.locks, p.clock),
        calls(bridge_library, p.clock),
        codec(calls, p.clock),
        hid_enumerator(p.hid),
        video(platform, bridge_library, calls.workers()) {}

  const Platform platform;
  bridge::BridgeLibrary& library;
  ExchangeLock exchange;
  TimedCalls calls;
  Ac97Codec codec;
  HidEnumerator hid_enumerator;
  HidReportTransport hid;
  VideoAudioDevice video;
  // Written by discovery while no command runs; read by commands on two threads.
  std::atomic<DeviceType> device_type{DeviceType::kBridgeCustom};
  std::atomic<CommandSet> command_set{CommandSet::kAnswersReads};
  // Written by discovery only: the path of the interface the open box was reached through.
  std::string opened_path;

  const DeviceTypeTraits& traits() const { return traits_of(device_type.load()); }

  // A register-form read of a controller register (0x01nn): the request holds the register
  // number, the answer comes in its first byte.
  Reading<TimedCalls::CustomData> custom_register_read(std::uint8_t command, std::uint16_t reg);
  Result<void> custom_register_write(std::uint8_t command, std::uint16_t reg, std::uint8_t value);
  // The prefixed form of device type 3: {0x10, register, 0x00, 0x01[, value]}.
  Reading<TimedCalls::CustomData> prefixed_read(std::uint8_t reg);
  Result<void> prefixed_write(std::uint8_t reg, std::uint8_t value);
  // One-byte HID command read; the value is answer byte 1 (0 when the read failed).
  Reading<std::uint8_t> hid_read_byte(std::uint8_t command);
  Result<void> hid_write(std::span<const std::uint8_t> payload);
  // The revision byte of register 0x01A0, masked with 0x7F.
  Result<ModelCode> read_revision(std::uint8_t command);
};

}  // namespace qorvane::device
