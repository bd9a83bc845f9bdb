#include "bridge/transport.h"

#include <cstdio>
#include <string>

#include "bridge/hid_transport.h"
#include "bridge/kite_transport.h"
#include "bridge/osprey_transport.h"
#include "bridge/vendor_property_transport.h"
#include "bridge/vireo_transport.h"
#include "bridge/wire_status.h"

namespace qorvane::bridge {
namespace {

std::string register_text(const char* what, std::uint16_t address) {
  char text[48];
  std::snprintf(text, sizeof text, "%s 0x%04X", what, static_cast<unsigned>(address));
  return text;
}

std::string custom_text(const char* what, const CustomRequest& r) {
  char text[48];
  std::snprintf(text, sizeof text, "%s 0x%02X", what, static_cast<unsigned>(r.command));
  return text;
}

std::string i2c_text(const I2cRequest& r, Direction d) {
  char text[48];
  std::snprintf(text, sizeof text, "I2C %s slave 0x%02X", d == Direction::kRead ? "read" : "write",
                static_cast<unsigned>(r.slave & 0xFFU));
  return text;
}

// The common shape of a register read: the wire function fills request.value.
template <typename Read>
Result<std::uint32_t> register_read(std::uint16_t address, std::uint8_t length, Read&& read) {
  RegisterRequest r{address, length, 0};
  if (auto done = wire_result(read(r), register_text("register read", address)); !done) {
    return done.error();
  }
  return r.value;
}

Error no_custom_commands() {
  return make_error(ErrorKind::kNotSupported, "custom commands need a video-class unit");
}

// ---------------------------------------------------------------------------------------

class HidTransport final : public Transport {
 public:
  explicit HidTransport(std::shared_ptr<HidDevice> device) : device_(std::move(device)) {}

  bool fits_i2c(const I2cRequest& r, Direction d) const override { return hid_i2c_fits(r, d); }
  bool wide_chip() override {
    bool wide = false;
    hidreg_CheckWideChip(*device_, wide);
    return wide;
  }
  Result<std::uint32_t> read_register(std::uint16_t address, std::uint8_t length) override {
    return register_read(address, length,
                         [&](RegisterRequest& r) { return hidreg_RegRead(*device_, r); });
  }
  Result<void> write_register(const RegisterRequest& r) override {
    return wire_result(hidreg_RegWrite(*device_, r), register_text("register write", r.address));
  }
  Result<void> exchange_i2c(I2cRequest& r, Direction d) override {
    const int status =
        d == Direction::kRead ? hidreg_I2cRead(*device_, r) : hidreg_I2cWrite(*device_, r);
    return wire_result(status, i2c_text(r, d));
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

class VireoTransport final : public Transport {
 public:
  VireoTransport(std::shared_ptr<KsControl> control, std::uint32_t node)
      : control_(std::move(control)), node_(node) {}

  bool fits_i2c(const I2cRequest& r, Direction d) const override { return vireo_i2c_fits(r, d); }
  bool wide_chip() override { return vidxu_CheckWideChip(unit()); }
  Result<std::uint32_t> read_register(std::uint16_t address, std::uint8_t length) override {
    return register_read(address, length,
                         [&](RegisterRequest& r) { return vidxu_RegRead(unit(), r); });
  }
  Result<void> write_register(const RegisterRequest& r) override {
    return wire_result(vidxu_RegWrite(unit(), r), register_text("register write", r.address));
  }
  Result<void> exchange_i2c(I2cRequest& r, Direction d) override {
    const int status = d == Direction::kRead ? vidxu_I2cRead(unit(), r) : vidxu_I2cWrite(unit(), r);
    return wire_result(status, i2c_text(r, d));
  }
  Result<void> read_custom(CustomRequest& r, Clock& /*clock*/) override {
    return wire_result(vireo_custom_read(unit(), r), custom_text("custom read", r));
  }
  Result<void> write_custom(const CustomRequest& r, Clock& /*clock*/) override {
    return wire_result(vireo_custom_write(unit(), r), custom_text("custom write", r));
  }

 private:
  XuUnit unit() const { return vireo_unit(*control_, node_); }

  std::shared_ptr<KsControl> control_;
  std::uint32_t node_;
};

class KiteTransport final : public Transport {
 public:
  KiteTransport(std::shared_ptr<KsControl> control, std::uint32_t node)
      : control_(std::move(control)), node_(node) {}

  bool fits_i2c(const I2cRequest& r, Direction /*d*/) const override { return kite_i2c_fits(r); }
  bool fits_custom(const CustomRequest& r, bool write) const override {
    return kite_custom_fits(r, write);
  }
  bool adjusts_i2c_control() const override { return false; }
  Result<std::uint32_t> read_register(std::uint16_t address, std::uint8_t length) override {
    return register_read(address, length,
                         [&](RegisterRequest& r) { return vidxu_Kite_RegRead(unit(), r); });
  }
  Result<void> write_register(const RegisterRequest& r) override {
    return wire_result(vidxu_Kite_RegWrite(unit(), r), register_text("register write", r.address));
  }
  Result<void> exchange_i2c(I2cRequest& r, Direction d) override {
    const int status =
        d == Direction::kRead ? vidxu_Kite_I2cRead(unit(), r) : vidxu_Kite_I2cWrite(unit(), r);
    return wire_result(status, i2c_text(r, d));
  }
  Result<void> read_custom(CustomRequest& r, Clock& clock) override {
    return wire_result(kite_custom_read(*control_, node_, clock, r), custom_text("custom read", r));
  }
  Result<void> write_custom(const CustomRequest& r, Clock& clock) override {
    return wire_result(kite_custom_write(*control_, node_, clock, r),
                       custom_text("custom write", r));
  }

 private:
  XuUnit unit() const { return kite_unit(*control_, node_); }

  std::shared_ptr<KsControl> control_;
  std::uint32_t node_;
};

class OspreyTransport final : public Transport {
 public:
  OspreyTransport(std::shared_ptr<KsControl> control, std::uint32_t node)
      : control_(std::move(control)), node_(node) {}

  bool has_registers() const override { return false; }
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
    return wire_result(osprey_custom_read(unit(), r), custom_text("custom read", r));
  }
  Result<void> write_custom(const CustomRequest& r, Clock& /*clock*/) override {
    return wire_result(osprey_custom_write(unit(), r), custom_text("custom write", r));
  }

 private:
  static Error no_registers() {
    return make_error(ErrorKind::kNotSupported, "the Osprey unit has no register access");
  }
  XuUnit unit() const { return osprey_unit(*control_, node_); }

  std::shared_ptr<KsControl> control_;
  std::uint32_t node_;
};

class PropertySetTransport final : public Transport {
 public:
  PropertySetTransport(std::shared_ptr<KsControl> control, bool bda)
      : control_(std::move(control)), bda_(bda) {}

  bool fits_i2c(const I2cRequest& r, Direction d) const override { return vendor_i2c_fits(r, d); }
  Result<std::uint32_t> read_register(std::uint16_t address, std::uint8_t length) override {
    return register_read(address, length, [&](RegisterRequest& r) {
      return bda_ ? bda_RegRead(*control_, r) : vendor_RegRead(*control_, r);
    });
  }
  Result<void> write_register(const RegisterRequest& r) override {
    const int status = bda_ ? bda_RegWrite(*control_, r) : vendor_RegWrite(*control_, r);
    return wire_result(status, register_text("register write", r.address));
  }
  Result<void> exchange_i2c(I2cRequest& r, Direction d) override {
    int status = 0;
    if (d == Direction::kRead) {
      status = bda_ ? bda_I2cRead(*control_, r) : vendor_I2cRead(*control_, r);
    } else {
      status = bda_ ? bda_I2cWrite(*control_, r) : vendor_I2cWrite(*control_, r);
    }
    return wire_result(status, i2c_text(r, d));
  }
  Result<void> read_custom(CustomRequest& /*r*/, Clock& /*clock*/) override {
    return no_custom_commands();
  }
  Result<void> write_custom(const CustomRequest& /*r*/, Clock& /*clock*/) override {
    return no_custom_commands();
  }

 private:
  std::shared_ptr<KsControl> control_;
  bool bda_;
};

}  // namespace

std::shared_ptr<Transport> make_hid_transport(std::shared_ptr<HidDevice> device) {
  return std::make_shared<HidTransport>(std::move(device));
}
std::shared_ptr<Transport> make_vireo_transport(std::shared_ptr<KsControl> control,
                                                std::uint32_t node) {
  return std::make_shared<VireoTransport>(std::move(control), node);
}
std::shared_ptr<Transport> make_kite_transport(std::shared_ptr<KsControl> control,
                                               std::uint32_t node) {
  return std::make_shared<KiteTransport>(std::move(control), node);
}
std::shared_ptr<Transport> make_osprey_transport(std::shared_ptr<KsControl> control,
                                                 std::uint32_t node) {
  return std::make_shared<OspreyTransport>(std::move(control), node);
}
std::shared_ptr<Transport> make_property_set_transport(std::shared_ptr<KsControl> control,
                                                       bool bda) {
  return std::make_shared<PropertySetTransport>(std::move(control), bda);
}

Result<void> route_i2c(Transport& t, I2cRequest& r, Direction d) {
  if (!t.fits_i2c(r, d)) {
    return make_error(ErrorKind::kInvalidRequest, i2c_text(r, d) + ": does not fit the transport");
  }
  const bool wide = t.wide_chip();
  const bool adjust_control = (r.flags & (kI2cFlagControlBit2 | kI2cFlagControlBit5)) != 0;
  if (t.adjusts_i2c_control() && adjust_control && !wide) {
    const auto control = t.read_register(kRegI2cControl, 1);
    if (!control) {
      return control.error();
    }
    const std::uint32_t low_bits = (r.flags & kI2cFlagControlBit2) != 0 ? 2U : 1U;
    const RegisterRequest update{kRegI2cControl, 1, (*control & 0xFCU) | low_bits};
    if (auto written = t.write_register(update); !written) {
      return written;
    }
  }
  return t.exchange_i2c(r, d);
}

}  // namespace qorvane::bridge
