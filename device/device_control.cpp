/*
 * Gives the public calls access to the shared State and packs the byte layouts that commands send.
 * The register and prefixed helpers go through the timed bridge calls, the HID helpers through the
 * report transport, and each hands the transfer's status back. No helper here takes the exchange
 * lock or checks the device type, so both stay with the caller.
 */
#include "device/device_control.h"

#include <string>

#include "device/device_control_state.h"

namespace qorvane::device {

DeviceControl::DeviceControl(const Platform& platform, bridge::BridgeLibrary& library)
    : state_(std::make_unique<State>(platform, library)) {}

DeviceControl::~DeviceControl() = default;

DeviceType DeviceControl::device_type() const { return state_->device_type.load(); }

void DeviceControl::use_command_set(CommandSet set) { state_->command_set.store(set); }

CommandSet DeviceControl::command_set_in_use() const { return state_->command_set.load(); }

int DeviceControl::abandoned_workers() const { return state_->calls.workers().live(); }

Error not_supported(DeviceType type, const char* command) {
  return make_error(ErrorKind::kNotSupported, std::string(command) + " on device type " +
                                                  std::to_string(device_type_number(type)));
}

// ---------------------------------------------------------------------------------------
// Request builders shared by the commands

Reading<TimedCalls::CustomData> DeviceControl::State::custom_register_read(std::uint8_t command,
                                                                           std::uint16_t reg) {
  TimedCalls::CustomData request{};
  // Low byte first: register 0x01A0 goes out as 0xA0, 0x01.
  request[0] = static_cast<std::uint8_t>(reg & 0xFF);
  request[1] = static_cast<std::uint8_t>(reg >> 8);
  return calls.read_custom(0, command, 2, request);
}

Result<void> DeviceControl::State::custom_register_write(std::uint8_t command, std::uint16_t reg,
                                                         std::uint8_t value) {
  // The register comes first, in the same low-high order as in the read, then the value: 1 to
  // register 0x010E is sent as 0x0E, 0x01, 0x01.
  const std::array<std::uint8_t, 3> data{static_cast<std::uint8_t>(reg & 0xFF),
                                         static_cast<std::uint8_t>(reg >> 8), value};
  return calls.write_custom(0, command, data.size(), data);
}

namespace {
constexpr std::uint8_t kPrefixedCommand = 0x00;
constexpr std::uint8_t kPrefixMarker = 0x10;
}  // namespace

Reading<TimedCalls::CustomData> DeviceControl::State::prefixed_read(std::uint8_t reg) {
  TimedCalls::CustomData request{};
  request[0] = kPrefixMarker;
  request[1] = reg;
  request[2] = 0x00;
  request[3] = 0x01;
  return calls.read_custom(0, kPrefixedCommand, 4, request);
}

Result<void> DeviceControl::State::prefixed_write(std::uint8_t reg, std::uint8_t value) {
  // The first four bytes must match those of prefixed_read; the value follows as the fifth.
  const std::array<std::uint8_t, 5> data{kPrefixMarker, reg, 0x00, 0x01, value};
  return calls.write_custom(0, kPrefixedCommand, data.size(), data);
}

Reading<std::uint8_t> DeviceControl::State::hid_read_byte(std::uint8_t command) {
  std::array<std::uint8_t, 2> answer{};
  const std::array<std::uint8_t, 1> payload{command};
  Result<void> status = hid.command_read(payload, 1, answer);
  // Byte 0 of the answer is skipped. A value of 0 can be a real answer or a failed read, so only
  // the status tells them apart.
  return {answer[1], std::move(status)};
}

Result<void> DeviceControl::State::hid_write(std::span<const std::uint8_t> payload) {
  return hid.command_write(payload);
}

Result<ModelCode> DeviceControl::State::read_revision(std::uint8_t command) {
  const auto read = custom_register_read(command, kRevisionRegister);
  // Unlike the classification in open_bridge, which uses the byte whatever the status, a failed
  // read ends here as an error, so no leftover byte is taken for a revision.
  if (!read.ok()) {
    return read.status.error();
  }
  // Drops the top bit, so 0x83 and 0x03 both give model code 3.
  return ModelCode{static_cast<std::uint8_t>(read.value[0] & 0x7F)};
}

}  // namespace qorvane::device
