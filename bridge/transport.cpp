/*
 * Puts the different device access paths behind the one Transport interface and routes I2C
 * transfers over it. Each class holds shared ownership of its device or control and forwards calls
 * to that path's functions, answering kNotSupported for operations the path lacks. The factories
 * hand the classes out as Transport pointers, so callers don't depend on the concrete type.
 * route_i2c checks that a request fits, adjusts the bridge's I2C control register where the
 * transport and flags call for it, and only then runs the exchange.
 */
#include "bridge/transport.h"

#include <cstdio>
#include <string>

#include "bridge/hid_transport.h"
#include "bridge/kite_transport.h"
#include "bridge/osprey_transport.h"
#include "bridge/vendor_property_transport.h"
#include "bridge/vireo_transport.h"

namespace qorvane::bridge {
namespace {

// Names the transfer for error messages. The mask keeps the low 8 bits that form the slave
// address, so 0x0190 prints as 0x90 and the text stays well within the 48-byte buffer.
std::string i2c_text(const I2cRequest& r, Direction d) {
  char text[48];
  std::snprintf(text, sizeof text, "I2C %s slave 0x%02X", d == Direction::kRead ? "read" : "write",
                static_cast<unsigned>(r.slave & 0xFFU));
  return text;
}

// Shared by the transports that answer custom commands without contacting the device; the request
// is left as it came.
Error no_custom_commands() {
  return make_error(ErrorKind::kNotSupported, "custom commands need a video-class unit");
}

// ---------------------------------------------------------------------------------------

class HidTransport final : public Transport {
 public:
  // The device must not be null, because the calls below dereference it without a check. Shared
  // ownership keeps it open to use for as long as this transport exists.
  explicit HidTransport(std::shared_ptr<HidDevice> device) : device_(std::move(device)) {}

  bool fits_i2c(const I2cRequest& r, Direction d) const override { return hid_i2c_fits(r, d); }
  bool wide_chip() override { return hid_wide_chip(*device_); }
  Result<std::uint32_t> read_register(std::uint16_t address, std::uint8_t length) override {
    return hid_read_register(*device_, address, length);
  }
  Result<void> write_register(const RegisterRequest& r) override {
    return hid_write_register(*device_, r);
  }
  Result<void> exchange_i2c(I2cRequest& r, Direction d) override {
    return d == Direction::kRead ? hid_read_i2c(*device_, r) : hid_write_i2c(*device_, r);
  }
  Result<void> read_custom(CustomRequest& /*r*/, Clock& /*clock*/) override {
    return no_custom_commands();
  }
  Result<void> write_custom(const CustomRequest& /*r*/, Clock& /*clock*/) override {
    return no_custom_commands();
  }

 private:
  std::shared_ptr<HidDevice> device_;
};

// Reaches the unit at one node of a property control. The control and node are fixed at
// construction, and the control must not be null.
class VireoTransport final : public Transport {
 public:
  VireoTransport(std::shared_ptr<PropertyControl> control, std::uint32_t node)
      : control_(std::move(control)), node_(node) {}

  bool fits_i2c(const I2cRequest& r, Direction d) const override { return vireo_i2c_fits(r, d); }
  bool wide_chip() override { return vireo_wide_chip(unit()); }
  Result<std::uint32_t> read_register(std::uint16_t address, std::uint8_t length) override {
    return vireo_read_register(unit(), address, length);
  }
  Result<void> write_register(const RegisterRequest& r) override {
    return vireo_write_register(unit(), r);
  }
  Result<void> exchange_i2c(I2cRequest& r, Direction d) override {
    return d == Direction::kRead ? vireo_read_i2c(unit(), r) : vireo_write_i2c(unit(), r);
  }
  Result<void> read_custom(CustomRequest& r, Clock& /*clock*/) override {
    return vireo_read_custom(unit(), r);
  }
  Result<void> write_custom(const CustomRequest& r, Clock& /*clock*/) override {
    return vireo_write_custom(unit(), r);
  }

 private:
  // Built afresh for each call from the held control and node, so there is no second copy to keep
  // in step with them.
  XuUnit unit() const { return vireo_unit(*control_, node_); }

  std::shared_ptr<PropertyControl> control_;
  std::uint32_t node_;
};

class KiteTransport final : public Transport {
 public:
  KiteTransport(std::shared_ptr<PropertyControl> control, std::uint32_t node)
      : control_(std::move(control)), node_(node) {}

  // The direction plays no part here: the same bounds hold for reads and writes.
  bool fits_i2c(const I2cRequest& r, Direction /*d*/) const override { return kite_i2c_fits(r); }
  bool fits_custom(const CustomRequest& r, bool write) const override {
    return kite_custom_fits(r, write);
  }
  // Keeps route_i2c from reading and rewriting the control register on this unit, whatever the
  // request's flags say.
  bool adjusts_i2c_control() const override { return false; }
  // The unit always answers 16 bits, whatever the length.
  Result<std::uint32_t> read_register(std::uint16_t address, std::uint8_t /*length*/) override {
    return kite_read_register(unit(), address);
  }
  Result<void> write_register(const RegisterRequest& r) override {
    return kite_write_register(unit(), r);
  }
  Result<void> exchange_i2c(I2cRequest& r, Direction d) override {
    return d == Direction::kRead ? kite_read_i2c(unit(), r) : kite_write_i2c(unit(), r);
  }
  // Custom commands take the control, the node and the caller's clock directly instead of the
  // prepared unit; this is the one transport here that uses the clock.
  Result<void> read_custom(CustomRequest& r, Clock& clock) override {
    return kite_read_custom(*control_, node_, clock, r);
  }
  Result<void> write_custom(const CustomRequest& r, Clock& clock) override {
    return kite_write_custom(*control_, node_, clock, r);
  }

 private:
  XuUnit unit() const { return kite_unit(*control_, node_); }

  std::shared_ptr<PropertyControl> control_;
  std::uint32_t node_;
};

// Offers custom commands only. Register and I2C calls answer kNotSupported without any transfer.
class OspreyTransport final : public Transport {
 public:
  OspreyTransport(std::shared_ptr<PropertyControl> control, std::uint32_t node)
      : control_(std::move(control)), node_(node) {}

  bool has_registers() const override { return false; }
  // With no request ever fitting, route_i2c stops at its first check and reports kInvalidRequest.
  // The kNotSupported answer of exchange_i2c is seen only by code that calls it directly.
  bool fits_i2c(const I2cRequest& /*r*/, Direction /*d*/) const override { return false; }
  bool fits_custom(const CustomRequest& r, bool write) const override {
    return osprey_custom_fits(r, write);
  }
  bool adjusts_i2c_control() const override { return false; }
  Result<std::uint32_t> read_register(std::uint16_t /*address*/, std::uint8_t /*length*/) override {
    return no_registers();
  }
  Result<void> write_register(const RegisterRequest& /*r*/) override { return no_registers(); }
  Result<void> exchange_i2c(I2cRequest& /*r*/, Direction /*d*/) override {
    return make_error(ErrorKind::kNotSupported, "the Osprey unit has no I2C access");
  }
  Result<void> read_custom(CustomRequest& r, Clock& /*clock*/) override {
    return osprey_read_custom(unit(), r);
  }
  Result<void> write_custom(const CustomRequest& r, Clock& /*clock*/) override {
    return osprey_write_custom(unit(), r);
  }

 private:
  // Returns a plain Error, which converts to either result type, so the register read and the
  // register write can share it.
  static Error no_registers() {
    return make_error(ErrorKind::kNotSupported, "the Osprey unit has no register access");
  }
  XuUnit unit() const { return osprey_unit(*control_, node_); }

  std::shared_ptr<PropertyControl> control_;
  std::uint32_t node_;
};

// Serves two property sets that take the same requests. The flag given at construction picks the
// BDA or the vendor functions on every call, so one transport never mixes the two.
class PropertySetTransport final : public Transport {
 public:
  PropertySetTransport(std::shared_ptr<PropertyControl> control, bool bda)
      : control_(std::move(control)), bda_(bda) {}

  bool fits_i2c(const I2cRequest& r, Direction d) const override { return vendor_i2c_fits(r, d); }
  Result<std::uint32_t> read_register(std::uint16_t address, std::uint8_t length) override {
    return bda_ ? bda_read_register(*control_, address, length)
                : vendor_read_register(*control_, address, length);
  }
  Result<void> write_register(const RegisterRequest& r) override {
    return bda_ ? bda_write_register(*control_, r) : vendor_write_register(*control_, r);
  }
  Result<void> exchange_i2c(I2cRequest& r, Direction d) override {
    // Direction and property set together select one of four functions. A read takes the request
    // by reference, as the interface does, so the answer can be placed in it.
    if (d == Direction::kRead) {
      return bda_ ? bda_read_i2c(*control_, r) : vendor_read_i2c(*control_, r);
    }
    return bda_ ? bda_write_i2c(*control_, r) : vendor_write_i2c(*control_, r);
  }
  Result<void> read_custom(CustomRequest& /*r*/, Clock& /*clock*/) override {
    return no_custom_commands();
  }
  Result<void> write_custom(const CustomRequest& /*r*/, Clock& /*clock*/) override {
    return no_custom_commands();
  }

 private:
  std::shared_ptr<PropertyControl> control_;
  bool bda_;
};

}  // namespace

std::shared_ptr<Transport> make_hid_transport(std::shared_ptr<HidDevice> device) {
  return std::make_shared<HidTransport>(std::move(device));
}
std::shared_ptr<Transport> make_vireo_transport(std::shared_ptr<PropertyControl> control,
                                                std::uint32_t node) {
  return std::make_shared<VireoTransport>(std::move(control), node);
}
std::shared_ptr<Transport> make_kite_transport(std::shared_ptr<PropertyControl> control,
                                               std::uint32_t node) {
  return std::make_shared<KiteTransport>(std::move(control), node);
}
std::shared_ptr<Transport> make_osprey_transport(std::shared_ptr<PropertyControl> control,
                                                 std::uint32_t node) {
  return std::make_shared<OspreyTransport>(std::move(control), node);
}
// Pass true for the BDA property set and false for the vendor one. No node is needed, unlike for
// the unit-based transports.
std::shared_ptr<Transport> make_property_set_transport(std::shared_ptr<PropertyControl> control,
                                                       bool bda) {
  return std::make_shared<PropertySetTransport>(std::move(control), bda);
}

// The order matters: the fit check comes before anything that may reach the device, and the
// control register is set before the exchange that depends on it. An error at any step is returned
// at once and the later steps don't run.
Result<void> route_i2c(Transport& t, I2cRequest& r, Direction d) {
  if (!t.fits_i2c(r, d)) {
    return make_error(ErrorKind::kInvalidRequest, i2c_text(r, d) + ": does not fit the transport");
  }
  // Asked for each request that fits, even when its flags want no adjustment. A wide chip skips
  // the control register update below.
  const bool wide = t.wide_chip();
  const bool adjust_control = (r.flags & (kI2cFlagControlBit2 | kI2cFlagControlBit5)) != 0;
  if (t.adjusts_i2c_control() && adjust_control && !wide) {
    // Read first because only the two lowest bits are to change. If the read fails, there is no
    // value to build on and the transfer is given up.
    const auto control = t.read_register(kRegI2cControl, 1);
    if (!control) {
      return control.error();
    }
    // Bit 2 wins when both flags are set: it selects 2, and bit 5 alone selects 1.
    const std::uint32_t low_bits = (r.flags & kI2cFlagControlBit2) != 0 ? 2U : 1U;
    // Clears the two lowest bits and puts in the chosen ones: a register value of 0x57 with flag
    // bit 2 becomes 0x54 and then 0x56. The new value stays in the register after the transfer.
    const RegisterRequest update{kRegI2cControl, 1, (*control & 0xFCU) | low_bits};
    if (auto written = t.write_register(update); !written) {
      return written;
    }
  }
  return t.exchange_i2c(r, d);
}

}  // namespace qorvane::bridge
