/*
 * Routes register, I2C and custom requests from a slot snapshot to the functions of its device
 * class and, for video, of its variant. I2C and custom requests that do not fit are turned away
 * before anything is sent, and a missing handle yields 0. I2C takes the longest path: fit check,
 * wide-chip test, an optional change of the I2C control register through the register routes, then
 * the transfer. Nothing is kept here between calls; the snapshot's shared pointers hold the
 * handles alive meanwhile.
 */
#include "bridge/dispatch.h"

#include "bridge/hid_transport.h"
#include "bridge/kite_transport.h"
#include "bridge/osprey_transport.h"
#include "bridge/vendor_property_transport.h"
#include "bridge/vireo_transport.h"

namespace qorvane::bridge {
namespace {

// Tests the handle along with the class, so callers may dereference control once this is true.
bool is_video(const SlotView& s) { return s.cls == DeviceClass::kVideo && s.control; }

}  // namespace

bool register_access_supported(const SlotView& slot) {
  // The variant counts only for the video class. A closed slot also gets true here, and the
  // register routes then return 0 for its missing handle.
  return !(slot.cls == DeviceClass::kVideo && slot.variant == Variant::kOsprey);
}

bool i2c_fits_slot(const SlotView& slot, const BrI2cRequest& r, Direction d) {
  // No handle is looked at, so true does not mean that the slot is open.
  switch (slot.cls) {
    case DeviceClass::kVideo:
      switch (slot.variant) {
        case Variant::kVireo:
          return vireo_i2c_fits(r, d);
        case Variant::k2595:
          return kite_i2c_fits(r);
        case Variant::kOsprey:
          return false;
      }
      return false;
    case DeviceClass::kHid:
      return hid_i2c_fits(r, d);
    case DeviceClass::kVendorVideo:
    case DeviceClass::kBda:
      return vendor_i2c_fits(r, d);
    case DeviceClass::kNone:
      return false;
  }
  // Reached only by a value that no case names, which is refused.
  return false;
}

bool custom_fits_slot(const SlotView& slot, const BrCustomRequest& r, bool write) {
  if (slot.cls != DeviceClass::kVideo) {
    return true;  // refused by the routing instead
  }
  switch (slot.variant) {
    case Variant::k2595:
      return kite_custom_fits(r, write);
    case Variant::kOsprey:
      return osprey_custom_fits(r, write);
    case Variant::kVireo:
      // Nothing is checked here for this variant; the request goes on to vireo_custom_read or
      // vireo_custom_write as it is.
      return true;
  }
  return true;
}

int route_reg_read(const SlotView& s, BrRegRequest& r) {
  switch (s.cls) {
    case DeviceClass::kVideo:
      if (!is_video(s)) {
        return 0;
      }
      if (s.variant == Variant::kVireo) {
        return vidxu_RegRead(vireo_unit(*s.control, s.node), r);
      }
      if (s.variant == Variant::k2595) {
        return vidxu_Kite_RegRead(kite_unit(*s.control, s.node), r);
      }
      return 0;
    case DeviceClass::kHid:
      return s.hid ? hidreg_RegRead(*s.hid, r) : 0;
    case DeviceClass::kVendorVideo:
      return s.control ? vendor_RegRead(*s.control, r) : 0;
    case DeviceClass::kBda:
      return s.control ? bda_RegRead(*s.control, r) : 0;
    case DeviceClass::kNone:
      return 0;
  }
  return 0;
}

int route_reg_write(const SlotView& s, const BrRegRequest& r) {
  switch (s.cls) {
    case DeviceClass::kVideo:
      if (!is_video(s)) {
        return 0;
      }
      if (s.variant == Variant::kVireo) {
        return vidxu_RegWrite(vireo_unit(*s.control, s.node), r);
      }
      if (s.variant == Variant::k2595) {
        return vidxu_Kite_RegWrite(kite_unit(*s.control, s.node), r);
      }
      return 0;  // Osprey: refused, its unit has no register access
    case DeviceClass::kHid:
      return s.hid ? hidreg_RegWrite(*s.hid, r) : 0;
    case DeviceClass::kVendorVideo:
      return s.control ? vendor_RegWrite(*s.control, r) : 0;
    case DeviceClass::kBda:
      return s.control ? bda_RegWrite(*s.control, r) : 0;
    case DeviceClass::kNone:
      return 0;
  }
  return 0;
}

bool check_wide_chip(const SlotView& s) {
  // Asks the device afresh instead of using the snapshot's wide field.
  if (s.cls == DeviceClass::kVideo && s.control && s.variant == Variant::kVireo) {
    return vidxu_CheckWideChip(vireo_unit(*s.control, s.node));
  }
  if (s.cls == DeviceClass::kHid && s.hid) {
    // Starts as false so that a test that stores nothing counts as narrow.
    bool wide = false;
    hidreg_CheckWideChip(*s.hid, wide);
    return wide;
  }
  // The vendor classes count as narrow; the other video variants never use the answer.
  return false;
}

int route_i2c(const SlotView& s, BrI2cRequest& r, Direction d) {
  if (!i2c_fits_slot(s, r, d)) {
    return 0;
  }
  // The wide-chip test runs on the device before every I2C transfer (Vireo and HID chips).
  const bool wide = check_wide_chip(s);
  const bool adjust_control = (r.flags & (kI2cFlagControlBit2 | kI2cFlagControlBit5)) != 0;
  // The class is not tested: SlotView starts with kVireo, so a slot of another class that keeps
  // this default takes the step too. A failed read or write of the register ends the request
  // before the I2C transfer starts.
  if (s.variant == Variant::kVireo && adjust_control && !wide) {
    BrRegRequest control{kRegI2cControl, 1, 0};
    if (route_reg_read(s, control) == 0) {
      return 0;
    }
    // Bit 2 wins when both flags are set. With 0x0D in the register, 0x0D & 0xFC gives 0x0C, so
    // flag bit 2 writes back 0x0E and flag bit 5 alone writes 0x0D. The upper six bits keep their
    // value, and this function does not restore the register afterwards.
    const std::uint32_t low_bits = (r.flags & kI2cFlagControlBit2) != 0 ? 2U : 1U;
    control.value = (control.value & 0xFCU) | low_bits;
    if (route_reg_write(s, control) == 0) {
      return 0;
    }
  }
  const bool read = d == Direction::kRead;
  switch (s.cls) {
    case DeviceClass::kVideo: {
      if (!is_video(s)) {
        return 0;
      }
      if (s.variant == Variant::kVireo) {
        const XuUnit unit = vireo_unit(*s.control, s.node);
        return read ? vidxu_I2cRead(unit, r) : vidxu_I2cWrite(unit, r);
      }
      if (s.variant == Variant::k2595) {
        const XuUnit unit = kite_unit(*s.control, s.node);
        return read ? vidxu_Kite_I2cRead(unit, r) : vidxu_Kite_I2cWrite(unit, r);
      }
      return 0;
    }
    case DeviceClass::kHid:
      if (!s.hid) {
        return 0;
      }
      return read ? hidreg_I2cRead(*s.hid, r) : hidreg_I2cWrite(*s.hid, r);
    case DeviceClass::kVendorVideo:
      if (!s.control) {
        return 0;
      }
      return read ? vendor_I2cRead(*s.control, r) : vendor_I2cWrite(*s.control, r);
    case DeviceClass::kBda:
      if (!s.control) {
        return 0;
      }
      return read ? bda_I2cRead(*s.control, r) : bda_I2cWrite(*s.control, r);
    case DeviceClass::kNone:
      return 0;
  }
  return 0;
}

int route_custom_read(const SlotView& s, Clock& clock, BrCustomRequest& r) {
  // The class test is needed beside the fit test, because custom_fits_slot answers true for
  // classes that have no custom requests.
  if (!is_video(s) || !custom_fits_slot(s, r, false)) {
    return 0;
  }
  switch (s.variant) {
    case Variant::kVireo:
      return vireo_custom_read(vireo_unit(*s.control, s.node), r);
    case Variant::k2595:
      // This variant takes the bare control, node and clock where the others take a built unit.
      return kite_custom_read(*s.control, s.node, clock, r);
    case Variant::kOsprey:
      return osprey_custom_read(osprey_unit(*s.control, s.node), r);
  }
  return 0;
}

int route_custom_write(const SlotView& s, Clock& clock, const BrCustomRequest& r) {
  // The same gate as for reading, with the fit judged as a write.
  if (!is_video(s) || !custom_fits_slot(s, r, true)) {
    return 0;
  }
  switch (s.variant) {
    case Variant::kVireo:
      return vireo_custom_write(vireo_unit(*s.control, s.node), r);
    case Variant::k2595:
      return kite_custom_write(*s.control, s.node, clock, r);
    case Variant::kOsprey:
      return osprey_custom_write(osprey_unit(*s.control, s.node), r);
  }
  return 0;
}

}  // namespace qorvane::bridge
