#pragma once

#include <cstdint>
#include <memory>

#include "bridge/bridge_library.h"
#include "bridge/transfer_limits.h"
#include "platform/clock.h"

namespace qorvane::bridge {

// What a transfer needs of its slot, copied out of the table so that the table can change
// (close, re-open) while the transfer runs.
struct SlotView {
  DeviceClass cls = DeviceClass::kNone;
  Variant variant = Variant::kVireo;
  bool wide = false;
  std::shared_ptr<HidDevice> hid;
  std::shared_ptr<KsControl> control;
  std::uint32_t node = 0;

  bool open() const { return hid != nullptr || control != nullptr; }
};

// Bridge register 0x06 steers the I2C master; bits 2 and 5 of an I2C request's flags ask
// for its low bits to be set before the transfer.
inline constexpr std::uint16_t kRegI2cControl = 0x06;
inline constexpr std::uint16_t kI2cFlagSubAddress = 0x01;
inline constexpr std::uint16_t kI2cFlagControlBit2 = 0x04;
inline constexpr std::uint16_t kI2cFlagControlBit5 = 0x20;
inline constexpr std::uint8_t kEepromSlave = 0xA0;

// Refusals decided before anything is sent: register and I2C access on an Osprey slot, and
// requests that do not fit the slot's transport.
bool register_access_supported(const SlotView& slot);
bool i2c_fits_slot(const SlotView& slot, const BrI2cRequest& request, Direction d);
bool custom_fits_slot(const SlotView& slot, const BrCustomRequest& request, bool write);

// The routing operations; 1 on success, 0 on failure. The caller holds the library lock.
int route_reg_read(const SlotView& slot, BrRegRequest& request);
int route_reg_write(const SlotView& slot, const BrRegRequest& request);
int route_i2c(const SlotView& slot, BrI2cRequest& request, Direction d);
int route_custom_read(const SlotView& slot, Clock& clock, BrCustomRequest& request);
int route_custom_write(const SlotView& slot, Clock& clock, const BrCustomRequest& request);

// The wide-chip test of the slot's class, run on the device now.
bool check_wide_chip(const SlotView& slot);

}  // namespace qorvane::bridge
