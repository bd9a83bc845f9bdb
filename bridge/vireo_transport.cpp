/*
 * Carries register, I2C and custom transfers over the selectors of an extension unit, falling back
 * from one control to older ones. A register or I2C call checks its lengths, tries the fixed
 * 32-byte control, and on failure repeats the transfer through controls whose length it first sets
 * with vireo_set_data_length. That length is state on the device, so the fallback steps put it
 * back to 1 after their SET and GET. One TransferTally per call collects the platform failures and
 * supplies the error if the transfer does not go through. Legacy I2C transfers also end with a
 * status register read; custom commands have no fallback.
 */
#include "bridge/vireo_transport.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "bridge/bridge_library.h"
#include "bridge/byte_io.h"
#include "bridge/hid_transport.h"
#include "bridge/request_errors.h"
#include "bridge/transfer_limits.h"
#include "platform/trace.h"
#include "platform/transfer_tally.h"

namespace qorvane::bridge {
namespace {

using ExBuffer = std::array<std::uint8_t, vireo::kExControlLength>;

// Gives 1 when 0x10 is set in the flags, else 0, as the I2C layouts take this flag as a byte of
// its own.
std::uint8_t flag_bit4(std::uint16_t flags) {
  return static_cast<std::uint8_t>((flags >> 4U) & 1U);
}

// The register bytes of a request: the low `length` bytes of its value, lowest first.
void put_register_bytes(ByteWriter& w, const RegisterRequest& r) { w.le(r.value, r.length); }

// GET `length` register bytes, lowest first.
Result<std::uint32_t> get_register_bytes(const XuUnit& unit, std::uint32_t selector,
                                         std::uint8_t length) {
  // Only the first `length` bytes are asked for, so length must not exceed 4; the callers run
  // register_length_fits before they get here.
  std::array<std::uint8_t, 4> bytes{};
  if (auto got = unit_get(unit, selector, std::span(bytes).first(length)); !got) {
    return got.error();
  }
  return read_le(bytes, length);
}

// A register read through the extended control: one SET and one GET of 32 bytes.
Result<std::uint32_t> read_extended(const XuUnit& unit, std::uint16_t address,
                                    std::uint8_t length) {
  // Address 0x0123 at length 4 goes out as 23 01 04, then 29 zero bytes.
  ExBuffer b{};
  ByteWriter(b).u8(lo8(address)).u8(hi8(address)).u8(length);
  if (auto set = unit_set(unit, vireo::kXdataExRead, b); !set) {
    return set.error();
  }
  // The request is wiped because merge_le takes the value from byte 0 on, where the address and
  // length still stand.
  b.fill(0);
  std::uint32_t value = 0;
  if (auto got = unit_get(unit, vireo::kXdataExRead, b); !got) {
    QTRACE("vidxu_RegRead XU_XDATA_EX_READ Get Index:0x%04x  Len:%x -> 0x%x Fail", u(address),
           u(length), u(value));
    return got.error();
  }
  merge_le(value, b, length);
  QTRACE("vidxu_RegRead XU_XDATA_EX_READ Get Index:0x%04x  Len:%x -> 0x%x OK", u(address),
         u(length), u(value));
  return value;
}

// Only 0xB_ identifiers make a wide chip over the video class.
bool wide_video_id(std::uint32_t id) { return (id & 0xF0U) == 0xB0U; }

// The I2C status check that ends a legacy transfer, which went through: its status decides.
// A status that cannot be read counts as clear.
Result<void> checked_i2c_status(const XuUnit& unit, const char* step) {
  // This read runs the whole fallback chain with a tally of its own, so a failure in it does not
  // become the transfer's error. It may set data lengths too, so the callers finish their own
  // framing before they come here.
  const auto status = vireo_read_register(unit, kRegI2cStatus, 1);
  if (!status || (*status & kI2cStatusFailBit) == 0) {
    return ok();
  }
  return refused(std::string(step) + ": the chip's I2C status reports a failed transfer");
}

}  // namespace

XuUnit vireo_unit(PropertyControl& control, std::uint32_t node) {
  return XuUnit{control, kVireoSet, node};
}

Result<void> vireo_set_data_length(const XuUnit& unit, std::uint32_t n) {
  // The control takes a single byte, so n must stay below 256. The longest register frame is 7: 4
  // value bytes with 3 in front.
  std::array<std::uint8_t, 1> b{static_cast<std::uint8_t>(n)};
  return unit_set(unit, vireo::kDataLen, b);
}

Result<std::uint32_t> vireo_read_register(const XuUnit& unit, std::uint16_t address,
                                          std::uint8_t length) {
  if (!register_length_fits(length)) {
    return invalid_request("Vireo register read: length " + std::to_string(length));
  }
  // count() tells whether a step succeeded and keeps the error if it did not, so each test below
  // both records and branches.
  TransferTally failure;
  std::uint32_t value = 0;
  // 1. Extended control.
  if (const auto extended = read_extended(unit, address, length); failure.count(extended)) {
    return *extended;
  }
  // 2. XDATA control with a 16-bit address.
  if (!failure.count(vireo_set_data_length(unit, 3))) {
    // A control that fails moves the read on to the next step, but a data length that cannot be
    // set ends it: the last control depends on the same framing call.
    return failure.error();
  }
  std::array<std::uint8_t, 3> xdata{lo8(address), hi8(address), length};
  bool got = false;
  if (!failure.count(unit_set(unit, vireo::kXdataRead, xdata))) {
    QTRACE("vidxu_RegRead XU_XDATA_READ Set Index:0x%04x  Len:%x -> Fail 0x%x", u(address),
           u(length), 0U);
  } else {
    const auto read = get_register_bytes(unit, vireo::kXdataRead, length);
    got = failure.count(read);
    if (got) {
      value = *read;
      QTRACE("vidxu_RegRead XU_XDATA_READ Get Index:0x%04x  Len:%x -> 0x%08x OK", u(address),
             u(length), u(value));
    } else {
      QTRACE("vidxu_RegRead XU_XDATA_READ Get Index:0x%04x  Len:%x -> Fail 0x%x", u(address),
             u(length), 0U);
    }
  }
  (void)vireo_set_data_length(unit, 1);
  // The framing is restored before the outcome is looked at, so success and failure both pass
  // through it. The restore's own result is dropped, because a value already read stays good
  // without it.
  if (got) {
    return value;
  }
  // 3. The oldest control, with only the low address byte.
  if (!failure.count(vireo_set_data_length(unit, 2))) {
    return failure.error();
  }
  std::array<std::uint8_t, 2> reg{lo8(address), length};
  got = false;
  if (!failure.count(unit_set(unit, vireo::kRegRead, reg))) {
    QTRACE("vidxu_RegRead XU_REG_READ Set Index:0x%08x  Len:%x -> Fail", u(address), u(length));
  } else {
    const auto read = get_register_bytes(unit, vireo::kRegRead, length);
    got = failure.count(read);
    if (got) {
      value = *read;
      QTRACE("vidxu_RegRead XU_REG_READ Get Index:0x%08x  Len:%x -> 0x%08x OK", u(address),
             u(length), u(value));
    } else {
      QTRACE("vidxu_RegRead XU_REG_READ Get Index:0x%08x  Len:%x -> Fail", u(address), u(length));
    }
  }
  (void)vireo_set_data_length(unit, 1);
  if (got) {
    return value;
  }
  return failure.error();
}

Result<std::uint32_t> vireo_read_xdata_register(const XuUnit& unit, std::uint16_t address,
                                                std::uint8_t length) {
  if (!register_length_fits(length)) {
    return invalid_request("Vireo register read: length " + std::to_string(length));
  }
  if (auto framed = vireo_set_data_length(unit, 3); !framed) {
    return framed.error();
  }
  std::array<std::uint8_t, 3> xdata{lo8(address), hi8(address), length};
  const auto set = unit_set(unit, vireo::kXdataRead, xdata);
  // The GET runs only after a good SET; otherwise `got` takes over the SET's error, so one check
  // below ends both cases. The error keeps its kind, which vireo_wide_chip needs for its decision.
  const Result<std::uint32_t> got = set ? get_register_bytes(unit, vireo::kXdataRead, length)
                                        : Result<std::uint32_t>(set.error());
  if (!set) {
    QTRACE("vidxu_RegRead_Ex PUT Index:0x%04x  Len:%x -> Fail 0x%x", u(address), u(length), 0U);
  }
  if (!got) {
    QTRACE("vidxu_RegRead_Ex GET Index:0x%04x  Len:%x -> Fail 0x%x", u(address), u(length), 0U);
    return got.error();
  }
  QTRACE("vidxu_RegRead_Ex Index:0x%04x  Len:%x -> 0x%08x OK", u(address), u(length), u(*got));
  (void)vireo_set_data_length(unit, 1);
  return *got;
}

Result<void> vireo_write_register(const XuUnit& unit, const RegisterRequest& r) {
  if (!register_length_fits(r.length)) {
    return invalid_request("Vireo register write: length " + std::to_string(r.length));
  }
  TransferTally failure;
  // 1. Extended control.
  ExBuffer b{};
  {
    // Address 0x0123, length 2 and value 0x1234 give 23 01 02 34 12, then zeros. Step 2 sends the
    // first 2 + 3 = 5 bytes of this same buffer, so it must stay unchanged until then.
    ByteWriter w(b);
    w.u8(lo8(r.address)).u8(hi8(r.address)).u8(r.length);
    put_register_bytes(w, r);
  }
  if (failure.count(unit_set(unit, vireo::kXdataExWrite, b))) {
    QTRACE("vidxu_RegWrite XU_XDATA_EX_WRITE Index:0x%04x  Len:%x OK", u(r.address), u(r.length));
    return ok();
  }
  QTRACE("vidxu_RegWrite XU_XDATA_EX_WRITE Index:0x%04x  Len:%x -> Fail 0x%x", u(r.address),
         u(r.length), 0U);
  // 2. XDATA control: the same layout, length + 3 bytes.
  const std::size_t xdata_len = r.length + 3U;
  if (!failure.count(vireo_set_data_length(unit, static_cast<std::uint32_t>(xdata_len)))) {
    return failure.error();
  }
  const bool xdata_ok =
      failure.count(unit_set(unit, vireo::kXdataWrite, std::span(b).first(xdata_len)));
  if (xdata_ok) {
    QTRACE("vidxu_RegWrite XU_XDATA_WRITE Index:0x%04x  Len:%x OK", u(r.address), u(r.length));
  } else {
    QTRACE("vidxu_RegWrite XU_XDATA_WRITE Index:0x%04x  Len:%x -> Fail 0x%x", u(r.address),
           u(r.length), 0U);
  }
  (void)vireo_set_data_length(unit, 1);
  if (xdata_ok) {
    return ok();
  }
  // 3. Register control: {address low, length, bytes}.
  const std::size_t reg_len = r.length + 2U;
  if (!failure.count(vireo_set_data_length(unit, static_cast<std::uint32_t>(reg_len)))) {
    return failure.error();
  }
  // Sized for the largest value, 4 bytes after the 2 in front; only reg_len bytes are sent, so
  // length 2 sends 4.
  std::array<std::uint8_t, 2 + 4> reg{};
  {
    ByteWriter w(reg);
    w.u8(lo8(r.address)).u8(r.length);
    put_register_bytes(w, r);
  }
  const bool reg_ok =
      failure.count(unit_set(unit, vireo::kRegWrite, std::span(reg).first(reg_len)));
  (void)vireo_set_data_length(unit, 1);
  if (reg_ok) {
    QTRACE("vidxu_RegWrite  XU_REG_WRITE Index:0x%08x  Len:%x -> 0x%08x OK", u(r.address),
           u(r.length), u(r.value));
    return ok();
  }
  QTRACE("vidxu_RegWite  XU_REG_WRITE Index:0x%08x  Len:%x -> Fail", u(r.address), u(r.length));
  return failure.error();
}

namespace {

// The write exchange. Its platform failures go into `failure`, which an I2C read shares
// when its legacy form starts with this write.
Result<void> write_i2c(const XuUnit& unit, const I2cRequest& r, TransferTally& failure) {
  // Slave 0xA0, sub-address 10 and data 55 66, with flag bit 4 clear, go out as 00 A0 00 01 10 02
  // 55 66, then zeros. The sub-address is included whatever flag 0x01 says, unlike in the legacy
  // frame below.
  ExBuffer b{};
  ByteWriter(b)
      .u8(0)
      .u8(lo8(r.slave))
      .u8(flag_bit4(r.flags))
      .u8(r.sub_length)
      .bytes(std::span(r.sub_address).first(r.sub_length))
      .u8(r.data_length)
      .bytes(std::span(r.data).first(r.data_length));
  if (failure.count(unit_set(unit, vireo::kI2cWriteEx, b))) {
    QTRACE("Vidxu I2c Read XU_I2C_WRITE_EX Write Add:0x%x SubAdd[0]:0x%x Len:%x -> [0]0x%x OK",
           u(r.slave), u(r.sub_address[0]), u(r.data_length), u(r.data[0]));
    return ok();
  }
  // Legacy: the length counts the sub-address even when it is not sent.
  const std::size_t n = r.data_length + 3U + r.sub_length;
  if (!failure.count(vireo_set_data_length(unit, static_cast<std::uint32_t>(n)))) {
    return failure.error();
  }
  // The same transfer with flag 0x01 set takes 2 + 3 + 1 = 6 bytes: A0 03 01 10 55 66. With the
  // flag clear the sub-address is left out and the zero fill supplies the unused end.
  std::vector<std::uint8_t> legacy(n, 0);
  ByteWriter w(legacy);
  // The third byte is 1 whenever data follows; only a write without data, such as the sub-address
  // write of a read, takes it from flag bit 4.
  w.u8(lo8(r.slave))
      .u8(static_cast<std::uint8_t>(r.sub_length + r.data_length))
      .u8(r.data_length != 0 ? 1 : flag_bit4(r.flags));
  if ((r.flags & 0x01U) != 0) {
    w.bytes(std::span(r.sub_address).first(r.sub_length));
  }
  w.bytes(std::span(r.data).first(r.data_length));
  const bool sent = failure.count(unit_set(unit, vireo::kI2cWrite, legacy));
  (void)vireo_set_data_length(unit, 1);
  if (!sent) {
    return failure.error();
  }
  return checked_i2c_status(unit, "Vireo I2C write");
}

}  // namespace

Result<void> vireo_read_i2c(const XuUnit& unit, I2cRequest& r) {
  if (!vireo_i2c_fits(r, Direction::kRead)) {
    return invalid_request("Vireo I2C read: the transfer does not fit the controls");
  }
  TransferTally failure;
  // 1. Extended control: the reply counts its data bytes in byte 0.
  ExBuffer b{};
  ByteWriter(b)
      .u8(0)
      .u8(lo8(r.slave))
      .u8(flag_bit4(r.flags))
      .u8(r.sub_length)
      .bytes(std::span(r.sub_address).first(r.sub_length))
      .u8(r.data_length);
  if (failure.count(unit_set(unit, vireo::kI2cReadEx, b))) {
    // Zeroing removes the request's slave and flag bytes, which stand where the reply's data
    // begins, so they cannot be taken for data.
    b.fill(0);
    if (failure.count(unit_get(unit, vireo::kI2cReadEx, b))) {
      QTRACE("Vidxu I2c Read XU_I2C_READ_EX Read Add:0x%x SubAdd[00:0x%x Len:%x -> [0]0x%x OK",
             u(r.slave), u(r.sub_address[0]), u(r.data_length), u(b[1]));
      // A count beyond the 31 bytes the reply holds is cut to them.
      const std::size_t n = std::min<std::size_t>(b[0], limits::kVireoReplyMaxData);
      std::copy_n(b.begin() + 1, n, r.data.begin());
      return ok();
    }
  }
  // 2. Legacy: sub-address write, then the read control framed by XU_DATA_LEN.
  if (r.sub_length != 0 && (r.flags & 0x01U) != 0) {
    // A copy without data makes write_i2c send just the sub-address, while r keeps its length for
    // the read that follows. The shared tally already holds the extended read's error when this
    // starts.
    I2cRequest sub_only = r;
    sub_only.data_length = 0;
    if (auto sub = write_i2c(unit, sub_only, failure); !sub) {
      return sub;
    }
  }
  if (!failure.count(vireo_set_data_length(unit, 3))) {
    return failure.error();
  }
  std::array<std::uint8_t, 3> cmd{lo8(r.slave), r.data_length, 1};
  // The && keeps the GET from running after a refused SET. The data length of 3 fits the command,
  // while the GET asks the same selector for data_length bytes, straight into r.data.
  const bool got =
      failure.count(unit_set(unit, vireo::kI2cRead, cmd)) &&
      failure.count(unit_get(unit, vireo::kI2cRead, std::span(r.data).first(r.data_length)));
  (void)vireo_set_data_length(unit, 1);
  if (!got) {
    return failure.error();
  }
  return checked_i2c_status(unit, "Vireo I2C read");
}

Result<void> vireo_write_i2c(const XuUnit& unit, const I2cRequest& r) {
  if (!vireo_i2c_fits(r, Direction::kWrite)) {
    return invalid_request("Vireo I2C write: the transfer does not fit the controls");
  }
  TransferTally failure;
  return write_i2c(unit, r, failure);
}

bool vireo_wide_chip(const XuUnit& unit) {
  const auto id = vireo_read_xdata_register(unit, kRegChipId, 4);
  // Any outcome but kInvalidRequest settles the test here: identifier 0xB3 gives true, 0xC3 gives
  // false, and an error of another kind gives false without a second try.
  if (id || id.error().kind != ErrorKind::kInvalidRequest) {
    return id && wide_video_id(*id);
  }
  // The XDATA control would not take the 4-byte answer after its 3-byte request: a driver
  // that holds each control to one length (uvcvideo) refuses the other. The extended
  // control carries the same read at its own fixed length; the framing goes back to 1
  // first, as every framed exchange leaves it.
  (void)vireo_set_data_length(unit, 1);
  const auto extended = read_extended(unit, kRegChipId, 4);
  return extended && wide_video_id(*extended);
}

Result<void> vireo_read_custom(const XuUnit& unit, CustomRequest& request) {
  // One copy serves as the SET's command and then as the GET's reply buffer, so a failure between
  // the two cannot touch the caller's bytes.
  ExBuffer b = request.data;
  if (auto set = unit_set(unit, vireo::kCustomRead, b); !set) {
    return set;
  }
  if (auto got = unit_get(unit, vireo::kCustomRead, b); !got) {
    return got;
  }
  request.data = b;
  return ok();
}

Result<void> vireo_write_custom(const XuUnit& unit, const CustomRequest& request) {
  ExBuffer b = request.data;
  return unit_set(unit, vireo::kCustomWrite, b);
}

}  // namespace qorvane::bridge
