#include "bridge/vendor_property_transport.h"

#include <algorithm>
#include <array>

#include "bridge/byte_io.h"
#include "bridge/transfer_limits.h"
#include "bridge/wire_status.h"

namespace qorvane::bridge {
namespace {

using namespace vendor_prop;
using ShortBuffer = std::array<std::uint8_t, kShortLength>;
using I2cBuffer = std::array<std::uint8_t, kI2cLength>;

void write_header(ByteWriter& w, const Guid& set, std::uint32_t id, std::uint32_t flags) {
  w.bytes(set.to_bytes()).le32(id).le32(flags);
}

bool send(KsControl& control, const Guid& set, std::uint32_t id, std::uint32_t flags,
          std::span<std::uint8_t> buffer) {
  const auto result = control.property(KsProperty{set, id, flags, 0}, buffer);
  note_wire(result);
  return result.ok();
}

// Short form: header, a 32-bit value, a 32-bit zero. Returns the value field afterwards.
bool short_request(KsControl& control, const Guid& set, std::uint32_t id, std::uint32_t flags,
                   std::uint32_t& value) {
  ShortBuffer b{};
  ByteWriter w(b);
  write_header(w, set, id, flags);
  w.le32(value).le32(0);
  if (!send(control, set, id, flags, b)) {
    return false;
  }
  value = read_le(std::span(b).subspan(kShortValueOffset), 4);
  return true;
}

// I2C form: header, slave, two counts and the data area; the answer is read back in place.
bool i2c_request(KsControl& control, const Guid& set, std::uint32_t id, std::uint32_t flags,
                 std::uint32_t slave, std::uint32_t count1, std::uint32_t count2,
                 std::span<const std::uint8_t> first, std::span<const std::uint8_t> second,
                 I2cBuffer& b) {
  b.fill(0);
  ByteWriter w(b);
  write_header(w, set, id, flags);
  w.le32(slave).le32(count1).le32(count2).bytes(first).bytes(second);
  if (!w.ok()) {
    return false;
  }
  return send(control, set, id, flags, b);
}

std::span<const std::uint8_t> data_area(const I2cBuffer& b) {
  return std::span(b).subspan(kI2cDataOffset, kI2cDataLength);
}

std::span<const std::uint8_t> sub_of(const I2cRequest& r) {
  return std::span(r.sub_address).first(r.sub_length);
}
std::span<const std::uint8_t> data_of(const I2cRequest& r) {
  return std::span(r.data).first(r.data_length);
}

std::uint32_t width_code(std::uint8_t length) { return length == 2 ? 2U : length == 4 ? 4U : 1U; }

bool select_register(KsControl& control, const Guid& set, std::uint32_t selector) {
  return short_request(control, set, kRegSelect, kSet, selector);
}

// BDA register access in the narrow form: the I2C property addressed to the pseudo slave.
int bda_narrow_read(KsControl& control, RegisterRequest& r) {
  I2cBuffer b{};
  const std::array<std::uint8_t, 1> address{lo8(r.address)};
  if (!i2c_request(control, kBdaSet, kBdaI2c, kGet, kRegisterSlave, 1, r.length, address, {}, b)) {
    return 0;
  }
  r.value = read_le(data_area(b), r.length);
  return 1;
}

bool bda_uses_wide_form(KsControl& control, std::uint16_t address) {
  RegisterRequest revision{kRegRevision, 1, 0};
  if (bda_narrow_read(control, revision) == 0) {
    return false;
  }
  return revision.value >= kWideRevision && address > 0xFF;
}

}  // namespace

int vendor_RegRead(KsControl& control, RegisterRequest& r) {
  if (!register_length_fits(r.length)) {
    return 0;
  }
  const std::uint32_t selector = (std::uint32_t{lo8(r.address)} << 8U) | width_code(r.length);
  std::uint32_t value = 0;
  if (!select_register(control, kVendorVideoSet, selector) ||
      !short_request(control, kVendorVideoSet, kRegValue, kGet, value)) {
    return 0;
  }
  r.value = value;
  return 1;
}

int vendor_RegWrite(KsControl& control, const RegisterRequest& r) {
  if (!register_length_fits(r.length)) {
    return 0;
  }
  const std::uint32_t selector = (std::uint32_t{lo8(r.address)} << 8U) | width_code(r.length);
  std::uint32_t value = r.value;
  return (select_register(control, kVendorVideoSet, selector) &&
          short_request(control, kVendorVideoSet, kRegValue, kSet, value))
             ? 1
             : 0;
}

int vendor_I2cRead(KsControl& control, I2cRequest& r) {
  if (!vendor_i2c_fits(r, Direction::kRead)) {
    return 0;
  }
  I2cBuffer b{};
  if (!i2c_request(control, kVendorVideoSet, kVideoI2cRequest, kSet, r.slave, r.sub_length,
                   r.data_length, sub_of(r), {}, b)) {
    return 0;
  }
  if (!i2c_request(control, kVendorVideoSet, kVideoI2cData, kGet, 0, 0, 0, {}, {}, b)) {
    return 0;
  }
  std::copy_n(data_area(b).begin(), r.data_length, r.data.begin());
  return 1;
}

int vendor_I2cWrite(KsControl& control, const I2cRequest& r) {
  if (!vendor_i2c_fits(r, Direction::kWrite)) {
    return 0;
  }
  I2cBuffer b{};
  return i2c_request(control, kVendorVideoSet, kVideoI2cData, kSet, r.slave,
                     static_cast<std::uint32_t>(r.sub_length + r.data_length), 0, sub_of(r),
                     data_of(r), b)
             ? 1
             : 0;
}

int bda_RegRead(KsControl& control, RegisterRequest& r) {
  if (!register_length_fits(r.length)) {
    return 0;
  }
  if (bda_uses_wide_form(control, r.address)) {
    const std::uint32_t selector = (std::uint32_t{r.address} << 8U) | r.length;
    std::uint32_t value = 0;
    if (!select_register(control, kBdaSet, selector) ||
        !short_request(control, kBdaSet, kRegValue, kGet, value)) {
      return 0;
    }
    r.value = value;
    return 1;
  }
  return bda_narrow_read(control, r);
}

int bda_RegWrite(KsControl& control, const RegisterRequest& r) {
  if (!register_length_fits(r.length)) {
    return 0;
  }
  if (bda_uses_wide_form(control, r.address)) {
    const std::uint32_t selector = (std::uint32_t{r.address} << 8U) | r.length;
    std::uint32_t value = r.value;
    return (select_register(control, kBdaSet, selector) &&
            short_request(control, kBdaSet, kRegValue, kSet, value))
               ? 1
               : 0;
  }
  std::array<std::uint8_t, 5> bytes{};
  ByteWriter(bytes).u8(lo8(r.address)).le(r.value, r.length);
  I2cBuffer b{};
  return i2c_request(control, kBdaSet, kBdaI2c, kSet, kRegisterSlave, r.length + 1U, 0,
                     std::span(bytes).first(r.length + 1U), {}, b)
             ? 1
             : 0;
}

int bda_I2cRead(KsControl& control, I2cRequest& r) {
  if (!vendor_i2c_fits(r, Direction::kRead)) {
    return 0;
  }
  I2cBuffer b{};
  if (!i2c_request(control, kBdaSet, kBdaI2c, kGet, r.slave, r.sub_length, r.data_length, sub_of(r),
                   {}, b)) {
    return 0;
  }
  std::copy_n(data_area(b).begin(), r.data_length, r.data.begin());
  return 1;
}

int bda_I2cWrite(KsControl& control, const I2cRequest& r) {
  if (!vendor_i2c_fits(r, Direction::kWrite)) {
    return 0;
  }
  I2cBuffer b{};
  return i2c_request(control, kBdaSet, kBdaI2c, kSet, r.slave,
                     static_cast<std::uint32_t>(r.sub_length + r.data_length), 0, sub_of(r),
                     data_of(r), b)
             ? 1
             : 0;
}

}  // namespace qorvane::bridge
