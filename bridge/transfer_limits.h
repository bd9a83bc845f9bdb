#pragma once

#include <cstdint>

#include "bridge/requests.h"

namespace qorvane::bridge {

enum class Direction : std::uint8_t { kRead, kWrite };

// What each transport's fixed-size reports and controls can carry. A request beyond these
// is refused before anything is sent.
namespace limits {
inline constexpr unsigned kMaxRegisterLength = 4;  // the register bytes live in a 32-bit value
// HID: 40-byte payloads. Extended read: 5 header bytes, the sub-address, the count byte;
// the read-back carries the data from payload byte 1. Extended write: 5 header bytes, the
// sub-address, the count byte, the data.
inline constexpr unsigned kHidReadMaxSub = 34;
inline constexpr unsigned kHidReadMaxData = 39;
inline constexpr unsigned kHidWriteMaxSubPlusData = 34;
// Vireo: 32-byte extended controls with 4 header bytes and a count byte; the read reply
// holds a count byte and 31 data bytes.
inline constexpr unsigned kVireoReadMaxSub = 27;
inline constexpr unsigned kVireoReadMaxData = 31;
inline constexpr unsigned kVireoWriteMaxSubPlusData = 27;
inline constexpr unsigned kVireoReplyMaxData = 31;
// Vendor and BDA property sets: 68 data bytes in the I2C form.
inline constexpr unsigned kVendorMaxData = 68;
// Custom commands: 32 data bytes.
inline constexpr unsigned kKiteMemReadMax = 32;
inline constexpr unsigned kKiteMemWriteMax = 29;
inline constexpr unsigned kOspreyWriteMax = 30;
inline constexpr unsigned kOspreyReplyMax = 32;
}  // namespace limits

inline bool register_length_fits(std::uint8_t length) {
  return length >= 1 && length <= limits::kMaxRegisterLength;
}

bool hid_i2c_fits(const I2cRequest& r, Direction d);
bool vireo_i2c_fits(const I2cRequest& r, Direction d);
bool vendor_i2c_fits(const I2cRequest& r, Direction d);
// The 2595 forms move one data byte and two sub-address bytes; only the record bounds apply.
bool kite_i2c_fits(const I2cRequest& r);

}  // namespace qorvane::bridge
