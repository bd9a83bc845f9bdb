#include "device/device_control.h"

#include "device/device_control_state.h"

namespace qorvane::device {

DeviceControl::DeviceControl(const Platform& platform, bridge::BridgeLibrary& library)
    : state_(std::make_unique<State>(platform, library)) {}

DeviceControl::~DeviceControl() = default;

DeviceType DeviceControl::device_type() const { return state_->device_type.load(); }

void DeviceControl::set_command_set_flag(bool answers_command_reads) {
  state_->command_set.store(answers_command_reads);
}

bool DeviceControl::command_set_flag() const { return state_->command_set.load(); }

int DeviceControl::abandoned_workers() const { return state_->calls.workers().live(); }

// ---------------------------------------------------------------------------------------
// Request builders shared by the commands

HResult DeviceControl::State::custom_register_read(std::uint8_t command, std::uint16_t reg,
                                                   std::array<std::uint8_t, 32>& buffer) {
  buffer.fill(0);
  buffer[0] = static_cast<std::uint8_t>(reg & 0xFF);
  buffer[1] = static_cast<std::uint8_t>(reg >> 8);
  return calls.TimedCustomRead(0, command, 2, buffer);
}

HResult DeviceControl::State::custom_register_write(std::uint8_t command, std::uint16_t reg,
                                                    std::uint8_t value) {
  const std::array<std::uint8_t, 3> data{static_cast<std::uint8_t>(reg & 0xFF),
                                         static_cast<std::uint8_t>(reg >> 8), value};
  return calls.TimedCustomWrite(0, command, data.size(), data);
}

namespace {
constexpr std::uint8_t kPrefixedCommand = 0x00;
constexpr std::uint8_t kPrefixMarker = 0x10;
}  // namespace

HResult DeviceControl::State::prefixed_read(std::uint8_t reg,
                                            std::array<std::uint8_t, 32>& buffer) {
  buffer.fill(0);
  buffer[0] = kPrefixMarker;
  buffer[1] = reg;
  buffer[2] = 0x00;
  buffer[3] = 0x01;
  return calls.TimedCustomRead(0, kPrefixedCommand, 4, buffer);
}

HResult DeviceControl::State::prefixed_write(std::uint8_t reg, std::uint8_t value) {
  const std::array<std::uint8_t, 5> data{kPrefixMarker, reg, 0x00, 0x01, value};
  return calls.TimedCustomWrite(0, kPrefixedCommand, data.size(), data);
}

int DeviceControl::State::hid_read_byte(std::uint8_t command, std::uint8_t& value) {
  std::array<std::uint8_t, 2> answer{};
  const std::array<std::uint8_t, 1> payload{command};
  const int ok = hid.HidCommandRead(payload, 1, answer);
  value = answer[1];
  return ok;
}

int DeviceControl::State::read_revision(std::uint8_t command) {
  std::array<std::uint8_t, 32> buffer{};
  custom_register_read(command, kRevisionRegister, buffer);
  return buffer[0] & 0x7F;
}

}  // namespace qorvane::device
