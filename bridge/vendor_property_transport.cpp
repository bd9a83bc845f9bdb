/*
 * Packs register and I2C transfers into fixed-size property buffers and unpacks the answers from
 * the same buffers. Each public function checks its lengths first, then goes through short_request
 * or i2c_request, which build the buffer and hand it to send. The vendor video set reaches a
 * register by a select and then a value request; the BDA set does so only in its wide form and
 * otherwise tunnels the register through its I2C property. Select and value form a pair on the
 * device, so no other register access may come between them.
 */
#include "bridge/vendor_property_transport.h"

#include <algorithm>
#include <array>
#include <string>

#include "bridge/byte_io.h"
#include "bridge/request_errors.h"
#include "bridge/transfer_limits.h"
#include "platform/transfer_tally.h"

namespace qorvane::bridge {
namespace {

using namespace vendor_prop;
using ShortBuffer = std::array<std::uint8_t, kShortLength>;
using I2cBuffer = std::array<std::uint8_t, kI2cLength>;

// Both buffer forms start with these 24 bytes: 16 of the GUID, then id and flags as 32-bit
// little-endian values. The next byte written therefore lands at kShortValueOffset or
// kI2cSlaveOffset.
void write_header(ByteWriter& w, const Guid& set, std::uint32_t id, std::uint32_t flags) {
  w.bytes(set.to_bytes()).le32(id).le32(flags);
}

// The buffer, its header first, goes whole as the property and as the data.
Result<void> send(PropertyControl& control, const Guid& set, std::uint32_t id, std::uint32_t flags,
                  std::span<std::uint8_t> buffer) {
  PropertyRequest request{set, id, flags, 0};
  request.header_in_data = true;
  if (auto result = control.property(request, buffer); !result) {
    return result.error();
  }
  return ok();
}

// Short form: header, a 32-bit value, a 32-bit zero. Gives the value field afterwards.
Result<std::uint32_t> short_request(PropertyControl& control, const Guid& set, std::uint32_t id,
                                    std::uint32_t flags, std::uint32_t value) {
  ShortBuffer b{};
  ByteWriter w(b);
  write_header(w, set, id, flags);
  w.le32(value).le32(0);
  if (auto sent = send(control, set, id, flags, b); !sent) {
    return sent.error();
  }
  // The answer comes back in the same buffer, so the value is read where the request's value
  // stood. After a kSet the callers look only at the error.
  return read_le(std::span(b).subspan(kShortValueOffset), 4);
}

// I2C form: header, slave, two counts and the data area; the answer is read back in place.
Result<void> i2c_request(PropertyControl& control, const Guid& set, std::uint32_t id,
                         std::uint32_t flags, std::uint32_t slave, std::uint32_t count1,
                         std::uint32_t count2, std::span<const std::uint8_t> first,
                         std::span<const std::uint8_t> second, I2cBuffer& b) {
  // Clearing matters when a buffer is used twice, as in vendor_read_i2c: the bytes of the first
  // request must not go out again in the second.
  b.fill(0);
  ByteWriter w(b);
  write_header(w, set, id, flags);
  w.le32(slave).le32(count1).le32(count2).bytes(first).bytes(second);
  // The data area holds 68 bytes for `first` and `second` together; anything longer is refused
  // here, before it is sent.
  if (!w.ok()) {
    return invalid_request("I2C property request: the bytes do not fit the buffer");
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

// The selector's low byte: 2 and 4 stand for themselves, any other length becomes 1. With the
// address above it, register 0x0A at length 2 gives the selector 0x0A02.
std::uint32_t width_code(std::uint8_t length) { return length == 2 ? 2U : length == 4 ? 4U : 1U; }

Result<void> select_register(PropertyControl& control, const Guid& set, std::uint32_t selector) {
  if (auto selected = short_request(control, set, kRegSelect, kSet, selector); !selected) {
    return selected.error();
  }
  return ok();
}

// Selects a register, then reads or writes its value through the short form.
Result<std::uint32_t> selected_read(PropertyControl& control, const Guid& set,
                                    std::uint32_t selector) {
  if (auto selected = select_register(control, set, selector); !selected) {
    return selected.error();
  }
  return short_request(control, set, kRegValue, kGet, 0);
}

Result<void> selected_write(PropertyControl& control, const Guid& set, std::uint32_t selector,
                            std::uint32_t value) {
  if (auto selected = select_register(control, set, selector); !selected) {
    return selected;
  }
  if (auto written = short_request(control, set, kRegValue, kSet, value); !written) {
    return written.error();
  }
  return ok();
}

// BDA register access in the narrow form: the I2C property addressed to the pseudo slave.
Result<std::uint32_t> bda_narrow_read(PropertyControl& control, std::uint16_t address,
                                      std::uint8_t length) {
  I2cBuffer b{};
  // One byte goes out, the low half of the address, and `length` bytes come back over it at offset
  // 36. Only the wide form can carry an address above 0xFF whole.
  const std::array<std::uint8_t, 1> low{lo8(address)};
  if (auto sent =
          i2c_request(control, kBdaSet, kBdaI2c, kGet, kRegisterSlave, 1, length, low, {}, b);
      !sent) {
    return sent.error();
  }
  return read_le(data_area(b), length);
}

bool bda_uses_wide_form(PropertyControl& control, std::uint16_t address) {
  // The revision is read with bda_narrow_read directly, since bda_read_register would call this
  // function again without end. Revision 0xA1 with address 0x0123 gives the wide form; address
  // 0x0A on the same chip, or revision 0x90 with any address, gives the narrow one.
  const auto revision = bda_narrow_read(control, kRegRevision, 1);
  return revision && *revision >= kWideRevision && address > 0xFF;
}

std::string length_text(const char* what, std::uint8_t length) {
  return std::string(what) + ": length " + std::to_string(length);
}

}  // namespace

Result<std::uint32_t> vendor_read_register(PropertyControl& control, std::uint16_t address,
                                           std::uint8_t length) {
  if (!register_length_fits(length)) {
    return invalid_request(length_text("vendor register read", length));
  }
  const std::uint32_t selector = (std::uint32_t{lo8(address)} << 8U) | width_code(length);
  return selected_read(control, kVendorVideoSet, selector);
}

Result<void> vendor_write_register(PropertyControl& control, const RegisterRequest& r) {
  if (!register_length_fits(r.length)) {
    return invalid_request(length_text("vendor register write", r.length));
  }
  const std::uint32_t selector = (std::uint32_t{lo8(r.address)} << 8U) | width_code(r.length);
  return selected_write(control, kVendorVideoSet, selector, r.value);
}

Result<void> vendor_read_i2c(PropertyControl& control, I2cRequest& r) {
  if (!vendor_i2c_fits(r, Direction::kRead)) {
    return invalid_request("vendor I2C read: the transfer does not fit the property");
  }
  // Two requests share this buffer: the SET names the slave and the counts, then the GET of
  // kVideoI2cData collects the bytes. The GET carries zeros for slave and counts, so it depends on
  // the SET just before it.
  I2cBuffer b{};
  if (auto requested = i2c_request(control, kVendorVideoSet, kVideoI2cRequest, kSet, r.slave,
                                   r.sub_length, r.data_length, sub_of(r), {}, b);
      !requested) {
    return requested;
  }
  if (auto fetched = i2c_request(control, kVendorVideoSet, kVideoI2cData, kGet, 0, 0, 0, {}, {}, b);
      !fetched) {
    return fetched;
  }
  std::copy_n(data_area(b).begin(), r.data_length, r.data.begin());
  return ok();
}

Result<void> vendor_write_i2c(PropertyControl& control, const I2cRequest& r) {
  if (!vendor_i2c_fits(r, Direction::kWrite)) {
    return invalid_request("vendor I2C write: the transfer does not fit the property");
  }
  // The first count covers sub-address and data together and the second is zero, as nothing is
  // read back: 1 sub-address byte and 4 data bytes give 5 and 0.
  I2cBuffer b{};
  return i2c_request(control, kVendorVideoSet, kVideoI2cData, kSet, r.slave,
                     static_cast<std::uint32_t>(r.sub_length + r.data_length), 0, sub_of(r),
                     data_of(r), b);
}

Result<std::uint32_t> bda_read_register(PropertyControl& control, std::uint16_t address,
                                        std::uint8_t length) {
  if (!register_length_fits(length)) {
    return invalid_request(length_text("BDA register read", length));
  }
  if (bda_uses_wide_form(control, address)) {
    // The wide selector takes the full 16-bit address and the plain length: 0x0123 at length 4
    // gives 0x012304.
    const std::uint32_t selector = (std::uint32_t{address} << 8U) | length;
    return selected_read(control, kBdaSet, selector);
  }
  return bda_narrow_read(control, address, length);
}

Result<void> bda_write_register(PropertyControl& control, const RegisterRequest& r) {
  if (!register_length_fits(r.length)) {
    return invalid_request(length_text("BDA register write", r.length));
  }
  if (bda_uses_wide_form(control, r.address)) {
    const std::uint32_t selector = (std::uint32_t{r.address} << 8U) | r.length;
    return selected_write(control, kBdaSet, selector, r.value);
  }
  // Room for one address byte and up to 4 value bytes, lowest first. Value 0x1234 at length 2 for
  // register 0x20 becomes 20 34 12, with a first count of 3.
  std::array<std::uint8_t, 5> bytes{};
  ByteWriter(bytes).u8(lo8(r.address)).le(r.value, r.length);
  I2cBuffer b{};
  return i2c_request(control, kBdaSet, kBdaI2c, kSet, kRegisterSlave, r.length + 1U, 0,
                     std::span(bytes).first(r.length + 1U), {}, b);
}

Result<void> bda_read_i2c(PropertyControl& control, I2cRequest& r) {
  if (!vendor_i2c_fits(r, Direction::kRead)) {
    return invalid_request("BDA I2C read: the transfer does not fit the property");
  }
  // One kGet does both halves here: the buffer takes slave, counts and sub-address out and brings
  // the data back, so no SET has to come first as in vendor_read_i2c.
  I2cBuffer b{};
  if (auto fetched = i2c_request(control, kBdaSet, kBdaI2c, kGet, r.slave, r.sub_length,
                                 r.data_length, sub_of(r), {}, b);
      !fetched) {
    return fetched;
  }
  std::copy_n(data_area(b).begin(), r.data_length, r.data.begin());
  return ok();
}

Result<void> bda_write_i2c(PropertyControl& control, const I2cRequest& r) {
  if (!vendor_i2c_fits(r, Direction::kWrite)) {
    return invalid_request("BDA I2C write: the transfer does not fit the property");
  }
  I2cBuffer b{};
  return i2c_request(control, kBdaSet, kBdaI2c, kSet, r.slave,
                     static_cast<std::uint32_t>(r.sub_length + r.data_length), 0, sub_of(r),
                     data_of(r), b);
}

}  // namespace qorvane::bridge
