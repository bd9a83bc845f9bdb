#pragma once

#include <cstdint>
#include <memory>

#include "bridge/requests.h"
#include "bridge/transfer_limits.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/hid.h"
#include "platform/video.h"

namespace qorvane::bridge {

// Bridge register 0x06 steers the I2C master; bits 2 and 5 of an I2C request's flags ask
// for its low bits to be set before the transfer.
inline constexpr std::uint16_t kRegI2cControl = 0x06;
inline constexpr std::uint16_t kI2cFlagSubAddress = 0x01;
inline constexpr std::uint16_t kI2cFlagControlBit2 = 0x04;
inline constexpr std::uint16_t kI2cFlagControlBit5 = 0x20;
inline constexpr std::uint8_t kEepromSlave = 0xA0;

// One wire form of the bridge chip: how register, I2C and custom transfers reach one opened
// device. The library picks the form once when it opens the device and keeps it in the
// device's slot; a transfer still running on an abandoned worker keeps its transport (and
// the device handle in it) alive. The caller holds the library lock for every transfer.
class Transport {
 public:
  Transport() = default;
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;
  virtual ~Transport() = default;

  // Refusals decided before anything is sent.
  virtual bool has_registers() const { return true; }
  virtual bool fits_i2c(const I2cRequest& request, Direction d) const = 0;
  virtual bool fits_custom(const CustomRequest& /*request*/, bool /*write*/) const { return true; }

  // The wide-chip test run on the device now; the forms that never use it say narrow.
  virtual bool wide_chip() { return false; }
  // Whether bits 2 and 5 of an I2C request's flags adjust register 0x06 first.
  virtual bool adjusts_i2c_control() const { return true; }

  virtual Result<std::uint32_t> read_register(std::uint16_t address, std::uint8_t length) = 0;
  virtual Result<void> write_register(const RegisterRequest& request) = 0;
  // The I2C exchange itself, without the checks and register adjustments of `route_i2c`.
  virtual Result<void> exchange_i2c(I2cRequest& request, Direction d) = 0;
  // A custom command; a read leaves in `request` whatever the exchange left there, also
  // when it fails.
  virtual Result<void> read_custom(CustomRequest& request, Clock& clock) = 0;
  virtual Result<void> write_custom(const CustomRequest& request, Clock& clock) = 0;
};

// The transports of the wire forms.
std::shared_ptr<Transport> make_hid_transport(std::shared_ptr<HidDevice> device);
std::shared_ptr<Transport> make_vireo_transport(std::shared_ptr<PropertyControl> control,
                                                std::uint32_t node);
std::shared_ptr<Transport> make_kite_transport(std::shared_ptr<PropertyControl> control,
                                               std::uint32_t node);
std::shared_ptr<Transport> make_osprey_transport(std::shared_ptr<PropertyControl> control,
                                                 std::uint32_t node);
// The vendor video property set, or the BDA one when `bda`.
std::shared_ptr<Transport> make_property_set_transport(std::shared_ptr<PropertyControl> control,
                                                       bool bda);

// A whole I2C transfer: the fit check, the wide-chip test that runs on the device before
// every I2C transfer, the register 0x06 adjustment the flags ask for (narrow chips), then
// the exchange.
Result<void> route_i2c(Transport& transport, I2cRequest& request, Direction d);

}  // namespace qorvane::bridge
