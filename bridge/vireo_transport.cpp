#include "bridge/vireo_transport.h"

#include <algorithm>
#include <array>
#include <vector>

#include "bridge/bridge_library.h"
#include "bridge/byte_io.h"
#include "bridge/hid_transport.h"
#include "bridge/transfer_limits.h"
#include "platform/trace.h"

namespace qorvane::bridge {
namespace {

using ExBuffer = std::array<std::uint8_t, vireo::kExControlLength>;

std::uint8_t flag_bit4(std::uint16_t flags) {
  return static_cast<std::uint8_t>((flags >> 4U) & 1U);
}

// The register bytes of a request: the low `length` bytes of its value, lowest first.
void put_register_bytes(ByteWriter& w, const RegisterRequest& r) { w.le(r.value, r.length); }

// GET `length` bytes straight into the low bytes of `value`.
int get_into_value(const XuUnit& unit, std::uint32_t selector, RegisterRequest& r) {
  std::array<std::uint8_t, 4> bytes{};
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[i] = static_cast<std::uint8_t>(r.value >> (8U * i));
  }
  if (vidxu_XuGet(unit, selector, std::span(bytes).first(r.length)) == 0) {
    return 0;
  }
  merge_le(r.value, bytes, r.length);
  return 1;
}

}  // namespace

XuUnit vireo_unit(KsControl& control, std::uint32_t node) {
  return XuUnit{control, kVireoSet, node};
}

int vidxu_SetDataLen(const XuUnit& unit, std::uint32_t n) {
  std::array<std::uint8_t, 1> b{static_cast<std::uint8_t>(n)};
  return vidxu_XuSet(unit, vireo::kDataLen, b);
}

int vidxu_RegRead(const XuUnit& unit, RegisterRequest& r) {
  if (!register_length_fits(r.length)) {
    return 0;
  }
  // 1. Extended control: one SET and one GET of 32 bytes.
  ExBuffer b{};
  ByteWriter(b).u8(lo8(r.address)).u8(hi8(r.address)).u8(r.length);
  if (vidxu_XuSet(unit, vireo::kXdataExRead, b) != 0) {
    b.fill(0);
    if (vidxu_XuGet(unit, vireo::kXdataExRead, b) != 0) {
      merge_le(r.value, b, r.length);
      QTRACE("vidxu_RegRead XU_XDATA_EX_READ Get Index:0x%04x  Len:%x -> 0x%x OK", u(r.address),
             u(r.length), u(r.value));
      return 1;
    }
    QTRACE("vidxu_RegRead XU_XDATA_EX_READ Get Index:0x%04x  Len:%x -> 0x%x Fail", u(r.address),
           u(r.length), u(r.value));
  }
  // 2. XDATA control with a 16-bit address.
  if (vidxu_SetDataLen(unit, 3) == 0) {
    return 0;
  }
  std::array<std::uint8_t, 3> xdata{lo8(r.address), hi8(r.address), r.length};
  bool got = false;
  if (vidxu_XuSet(unit, vireo::kXdataRead, xdata) == 0) {
    QTRACE("vidxu_RegRead XU_XDATA_READ Set Index:0x%04x  Len:%x -> Fail 0x%x", u(r.address),
           u(r.length), 0U);
  } else {
    got = get_into_value(unit, vireo::kXdataRead, r) != 0;
    if (got) {
      QTRACE("vidxu_RegRead XU_XDATA_READ Get Index:0x%04x  Len:%x -> 0x%08x OK", u(r.address),
             u(r.length), u(r.value));
    } else {
      QTRACE("vidxu_RegRead XU_XDATA_READ Get Index:0x%04x  Len:%x -> Fail 0x%x", u(r.address),
             u(r.length), 0U);
    }
  }
  vidxu_SetDataLen(unit, 1);
  if (got) {
    return 1;
  }
  // 3. The oldest control, with only the low address byte.
  if (vidxu_SetDataLen(unit, 2) == 0) {
    return 0;
  }
  std::array<std::uint8_t, 2> reg{lo8(r.address), r.length};
  got = false;
  if (vidxu_XuSet(unit, vireo::kRegRead, reg) == 0) {
    QTRACE("vidxu_RegRead XU_REG_READ Set Index:0x%08x  Len:%x -> Fail", u(r.address), u(r.length));
  } else {
    got = get_into_value(unit, vireo::kRegRead, r) != 0;
    if (got) {
      QTRACE("vidxu_RegRead XU_REG_READ Get Index:0x%08x  Len:%x -> 0x%08x OK", u(r.address),
             u(r.length), u(r.value));
    } else {
      QTRACE("vidxu_RegRead XU_REG_READ Get Index:0x%08x  Len:%x -> Fail", u(r.address),
             u(r.length));
    }
  }
  vidxu_SetDataLen(unit, 1);
  return got ? 1 : 0;
}

int vidxu_RegRead_Ex(const XuUnit& unit, RegisterRequest& r) {
  if (!register_length_fits(r.length)) {
    return 0;
  }
  if (vidxu_SetDataLen(unit, 3) == 0) {
    return 0;
  }
  std::array<std::uint8_t, 3> xdata{lo8(r.address), hi8(r.address), r.length};
  const bool set = vidxu_XuSet(unit, vireo::kXdataRead, xdata) != 0;
  const bool got = set && get_into_value(unit, vireo::kXdataRead, r) != 0;
  if (!set) {
    QTRACE("vidxu_RegRead_Ex PUT Index:0x%04x  Len:%x -> Fail 0x%x", u(r.address), u(r.length), 0U);
  }
  if (!got) {
    QTRACE("vidxu_RegRead_Ex GET Index:0x%04x  Len:%x -> Fail 0x%x", u(r.address), u(r.length), 0U);
    return 0;
  }
  QTRACE("vidxu_RegRead_Ex Index:0x%04x  Len:%x -> 0x%08x OK", u(r.address), u(r.length),
         u(r.value));
  vidxu_SetDataLen(unit, 1);
  return 1;
}

int vidxu_RegWrite(const XuUnit& unit, const RegisterRequest& r) {
  if (!register_length_fits(r.length)) {
    return 0;
  }
  // 1. Extended control.
  ExBuffer b{};
  {
    ByteWriter w(b);
    w.u8(lo8(r.address)).u8(hi8(r.address)).u8(r.length);
    put_register_bytes(w, r);
  }
  if (vidxu_XuSet(unit, vireo::kXdataExWrite, b) != 0) {
    QTRACE("vidxu_RegWrite XU_XDATA_EX_WRITE Index:0x%04x  Len:%x OK", u(r.address), u(r.length));
    return 1;
  }
  QTRACE("vidxu_RegWrite XU_XDATA_EX_WRITE Index:0x%04x  Len:%x -> Fail 0x%x", u(r.address),
         u(r.length), 0U);
  // 2. XDATA control: the same layout, length + 3 bytes.
  const std::size_t xdata_len = r.length + 3U;
  if (vidxu_SetDataLen(unit, static_cast<std::uint32_t>(xdata_len)) == 0) {
    return 0;
  }
  const bool xdata_ok = vidxu_XuSet(unit, vireo::kXdataWrite, std::span(b).first(xdata_len)) != 0;
  if (xdata_ok) {
    QTRACE("vidxu_RegWrite XU_XDATA_WRITE Index:0x%04x  Len:%x OK", u(r.address), u(r.length));
  } else {
    QTRACE("vidxu_RegWrite XU_XDATA_WRITE Index:0x%04x  Len:%x -> Fail 0x%x", u(r.address),
           u(r.length), 0U);
  }
  vidxu_SetDataLen(unit, 1);
  if (xdata_ok) {
    return 1;
  }
  // 3. Register control: {address low, length, bytes}.
  const std::size_t reg_len = r.length + 2U;
  if (vidxu_SetDataLen(unit, static_cast<std::uint32_t>(reg_len)) == 0) {
    return 0;
  }
  std::array<std::uint8_t, 2 + 4> reg{};
  {
    ByteWriter w(reg);
    w.u8(lo8(r.address)).u8(r.length);
    put_register_bytes(w, r);
  }
  const bool reg_ok = vidxu_XuSet(unit, vireo::kRegWrite, std::span(reg).first(reg_len)) != 0;
  vidxu_SetDataLen(unit, 1);
  if (reg_ok) {
    QTRACE("vidxu_RegWrite  XU_REG_WRITE Index:0x%08x  Len:%x -> 0x%08x OK", u(r.address),
           u(r.length), u(r.value));
    return 1;
  }
  QTRACE("vidxu_RegWite  XU_REG_WRITE Index:0x%08x  Len:%x -> Fail", u(r.address), u(r.length));
  return 0;
}

std::uint32_t vidxu_I2cStatus(const XuUnit& unit) {
  RegisterRequest status{kRegI2cStatus, 1, 0};
  if (vidxu_RegRead(unit, status) == 0) {
    return 0;
  }
  return status.value & kI2cStatusFailBit;
}

int vidxu_I2cRead(const XuUnit& unit, I2cRequest& r) {
  if (!vireo_i2c_fits(r, Direction::kRead)) {
    return 0;
  }
  // 1. Extended control: the reply counts its data bytes in byte 0.
  ExBuffer b{};
  ByteWriter(b)
      .u8(0)
      .u8(lo8(r.slave))
      .u8(flag_bit4(r.flags))
      .u8(r.sub_length)
      .bytes(std::span(r.sub_address).first(r.sub_length))
      .u8(r.data_length);
  if (vidxu_XuSet(unit, vireo::kI2cReadEx, b) != 0) {
    b.fill(0);
    if (vidxu_XuGet(unit, vireo::kI2cReadEx, b) != 0) {
      QTRACE("Vidxu I2c Read XU_I2C_READ_EX Read Add:0x%x SubAdd[00:0x%x Len:%x -> [0]0x%x OK",
             u(r.slave), u(r.sub_address[0]), u(r.data_length), u(b[1]));
      // A count beyond the 31 bytes the reply holds is cut to them.
      const std::size_t n = std::min<std::size_t>(b[0], limits::kVireoReplyMaxData);
      std::copy_n(b.begin() + 1, n, r.data.begin());
      return 1;
    }
  }
  // 2. Legacy: sub-address write, then the read control framed by XU_DATA_LEN.
  if (r.sub_length != 0 && (r.flags & 0x01U) != 0) {
    I2cRequest sub_only = r;
    sub_only.data_length = 0;
    if (vidxu_I2cWrite(unit, sub_only) == 0) {
      return 0;
    }
  }
  if (vidxu_SetDataLen(unit, 3) == 0) {
    return 0;
  }
  std::array<std::uint8_t, 3> cmd{lo8(r.slave), r.data_length, 1};
  const bool set = vidxu_XuSet(unit, vireo::kI2cRead, cmd) != 0;
  const bool got =
      set && vidxu_XuGet(unit, vireo::kI2cRead, std::span(r.data).first(r.data_length)) != 0;
  vidxu_SetDataLen(unit, 1);
  if (!got) {
    return 0;
  }
  return vidxu_I2cStatus(unit) != 0 ? 0 : 1;
}

int vidxu_I2cWrite(const XuUnit& unit, const I2cRequest& r) {
  if (!vireo_i2c_fits(r, Direction::kWrite)) {
    return 0;
  }
  ExBuffer b{};
  ByteWriter(b)
      .u8(0)
      .u8(lo8(r.slave))
      .u8(flag_bit4(r.flags))
      .u8(r.sub_length)
      .bytes(std::span(r.sub_address).first(r.sub_length))
      .u8(r.data_length)
      .bytes(std::span(r.data).first(r.data_length));
  if (vidxu_XuSet(unit, vireo::kI2cWriteEx, b) != 0) {
    QTRACE("Vidxu I2c Read XU_I2C_WRITE_EX Write Add:0x%x SubAdd[0]:0x%x Len:%x -> [0]0x%x OK",
           u(r.slave), u(r.sub_address[0]), u(r.data_length), u(r.data[0]));
    return 1;
  }
  // Legacy: the length counts the sub-address even when it is not sent.
  const std::size_t n = r.data_length + 3U + r.sub_length;
  if (vidxu_SetDataLen(unit, static_cast<std::uint32_t>(n)) == 0) {
    return 0;
  }
  std::vector<std::uint8_t> legacy(n, 0);
  ByteWriter w(legacy);
  w.u8(lo8(r.slave))
      .u8(static_cast<std::uint8_t>(r.sub_length + r.data_length))
      .u8(r.data_length != 0 ? 1 : flag_bit4(r.flags));
  if ((r.flags & 0x01U) != 0) {
    w.bytes(std::span(r.sub_address).first(r.sub_length));
  }
  w.bytes(std::span(r.data).first(r.data_length));
  const bool ok = vidxu_XuSet(unit, vireo::kI2cWrite, legacy) != 0;
  vidxu_SetDataLen(unit, 1);
  if (!ok) {
    return 0;
  }
  return vidxu_I2cStatus(unit) != 0 ? 0 : 1;
}

bool vidxu_CheckWideChip(const XuUnit& unit) {
  RegisterRequest id{kRegChipId, 4, 0};
  if (vidxu_RegRead_Ex(unit, id) == 0) {
    return false;
  }
  return (id.value & 0xF0U) == 0xB0U;
}

int vireo_custom_read(const XuUnit& unit, CustomRequest& request) {
  ExBuffer b = request.data;
  if (vidxu_XuSet(unit, vireo::kCustomRead, b) == 0) {
    return 0;
  }
  if (vidxu_XuGet(unit, vireo::kCustomRead, b) == 0) {
    return 0;
  }
  request.data = b;
  return 1;
}

int vireo_custom_write(const XuUnit& unit, const CustomRequest& request) {
  ExBuffer b = request.data;
  return vidxu_XuSet(unit, vireo::kCustomWrite, b);
}

}  // namespace qorvane::bridge
