#include "bridge/kite_transport.h"

#include <algorithm>
#include <array>

#include "bridge/bridge_library.h"
#include "bridge/byte_io.h"
#include "bridge/transfer_limits.h"
#include "platform/trace.h"

namespace qorvane::bridge {
namespace {

using namespace kite;
using CmdBuffer = std::array<std::uint8_t, kCmdLength>;
using MemBuffer = std::array<std::uint8_t, kMemLength>;

// The I2C forms carry two sub-address bytes, high byte first when there are two, and a mode
// byte m: bit 0 marks a 2- or 3-byte data count, bit 4 a 2- or 3-byte sub-address.
struct KiteI2cAddressing {
  std::uint8_t s0;
  std::uint8_t s1;
  std::uint8_t m;
};

KiteI2cAddressing kite_addressing(const I2cRequest& r) {
  const bool two_byte_sub = r.sub_length > 1;
  KiteI2cAddressing a{};
  a.s0 = two_byte_sub ? r.sub_address[1] : r.sub_address[0];
  a.s1 = two_byte_sub ? r.sub_address[0] : r.sub_address[1];
  a.m = static_cast<std::uint8_t>(((r.data_length >> 1U) & 1U) | ((r.sub_length & 2U) << 3U));
  return a;
}

// A memory-node control command: the named bytes, then 0xFF to the end.
MemBuffer ctl_command(std::uint8_t code, std::span<const std::uint8_t> bytes) {
  MemBuffer b{};
  ByteWriter(b).u8(code).bytes(bytes).fill_rest(kCtlFill);
  return b;
}

int ctl_set(const XuUnit& mem, std::uint8_t code, std::span<const std::uint8_t> bytes) {
  MemBuffer b = ctl_command(code, bytes);
  return vidxu_XuSetExact(mem, kMemCtl, b);
}

int ctl_set16(const XuUnit& mem, std::uint8_t code, std::uint16_t v) {
  const std::array<std::uint8_t, 2> le{lo8(v), hi8(v)};
  return ctl_set(mem, code, le);
}

// Reads one byte of the memory through the data control.
int mem_read_byte(const XuUnit& mem, std::uint16_t address, std::uint8_t& value) {
  const int mode = vidxu_Kite_MemMode(mem);
  MemBuffer b{};
  if (mode == 1) {
    ByteWriter(b).u8(kMemByteRead).u8(lo8(address)).u8(hi8(address));
  } else if (mode == 2) {
    ByteWriter(b).u8(lo8(address)).u8(kMemByteRead).u8(hi8(address));
  }
  if (vidxu_XuSetExact(mem, kMemData, b) == 0 || vidxu_XuGetExact(mem, kMemData, b) == 0) {
    return 0;
  }
  value = b[1];
  return 1;
}

// One programming attempt; stops at the first failed transfer.
bool mem_program(const XuUnit& mem, std::uint16_t address, std::span<const std::uint8_t> bytes) {
  return ctl_set16(mem, kMemCtlAddress, address) != 0 && ctl_set(mem, kMemCtlData, bytes) != 0 &&
         ctl_set16(mem, kMemCtlCount, static_cast<std::uint16_t>(bytes.size())) != 0 &&
         ctl_set(mem, kMemCtlStart, {}) != 0;
}

// The first SET of a custom command (read or write form).
CmdBuffer custom_first(const CustomRequest& r, bool write) {
  CmdBuffer b{};
  const auto& d = r.data;
  switch (r.command) {
    case 0x00:
      ByteWriter(b).u8(kCodeCustomAddress).u8(d[1]).u8(d[0]);
      break;
    case 0x01:
      ByteWriter(b).u8(kCodeRegAddress).u8(d[1]).u8(d[0]);
      break;
    case kCustomF0:
      if (write) {
        ByteWriter(b).u8(d[0]).u8(d[1]);
      } else {
        ByteWriter(b).u8(kCodeF0).u8(d[0]);
      }
      break;
    default:
      break;  // every other command goes out as zeros
  }
  return b;
}

// The second SET of a custom write, in the buffer of the first.
void custom_second(const CustomRequest& r, CmdBuffer& b) {
  const std::uint8_t code = r.command == 0x00   ? kCodeCustomData
                            : r.command == 0x01 ? kCodeRegData
                                                : kCodeCustomAddress;
  ByteWriter(b).u8(code).u8(r.data[3]).u8(r.data[2]);
}

std::uint16_t memory_address(const CustomRequest& r) {
  return static_cast<std::uint16_t>(r.data[0] * 256U + r.data[1]);
}

}  // namespace

XuUnit kite_unit(KsControl& control, std::uint32_t node) { return XuUnit{control, k2595Set, node}; }
XuUnit kite_memory_unit(KsControl& control) { return XuUnit{control, k2595Set, kMemNode}; }

int vidxu_Kite_RegRead(const XuUnit& unit, RegisterRequest& r) {
  CmdBuffer b{};
  ByteWriter(b).u8(kCodeRegAddress).u8(lo8(r.address)).u8(hi8(r.address));
  if (vidxu_XuSet(unit, kCmdSelector, b) == 0 || vidxu_XuGet(unit, kCmdSelector, b) == 0) {
    QTRACE("vidxu_Kite_RegRead  Index:0x%08x  -> Fail", u(r.address));
    return 0;
  }
  r.value = b[1] + 256U * b[2];  // 16 bits whatever the length
  QTRACE("vidxu_Kite_RegRead  Index:0x%08x  -> 0x%08x OK", u(r.address), u(r.value));
  return 1;
}

int vidxu_Kite_RegWrite(const XuUnit& unit, const RegisterRequest& r) {
  CmdBuffer b{};
  ByteWriter(b).u8(kCodeRegAddress).u8(lo8(r.address)).u8(hi8(r.address));
  if (vidxu_XuSet(unit, kCmdSelector, b) == 0) {
    return 0;
  }
  b.fill(0);
  ByteWriter(b).u8(kCodeRegData).u8(lo8(r.value)).u8(hi8(r.value));
  return vidxu_XuSet(unit, kCmdSelector, b);
}

int vidxu_Kite_I2cRead(const XuUnit& unit, I2cRequest& r) {
  if (!kite_i2c_fits(r)) {
    return 0;
  }
  const auto a = kite_addressing(r);
  CmdBuffer b{};
  ByteWriter(b).u8(kCodeI2cRead).u8(0).u8(0).u8(a.s0).u8(a.s1).u8(lo8(r.slave)).u8(a.m);
  if (vidxu_XuSet(unit, kCmdSelector, b) == 0 || vidxu_XuGet(unit, kCmdSelector, b) == 0) {
    QTRACE("vidxu_Kite_I2cRead  Index:0x%08x  -> Fail",
           u(r.sub_address[0] * 256U + r.sub_address[1]));
    return 0;
  }
  r.data[0] = b[1];
  return 1;
}

int vidxu_Kite_I2cWrite(const XuUnit& unit, const I2cRequest& r) {
  if (!kite_i2c_fits(r)) {
    return 0;
  }
  const auto a = kite_addressing(r);
  CmdBuffer b{};
  ByteWriter(b).u8(kCodeI2cWrite).u8(r.data[0]).u8(0).u8(a.s0).u8(a.s1).u8(lo8(r.slave)).u8(a.m);
  return vidxu_XuSet(unit, kCmdSelector, b);
}

int vidxu_Kite_MemMode(const XuUnit& mem) {
  MemBuffer b{};
  ByteWriter(b).u8(kMemModeQuery).u8(kMemModeQuery);
  if (vidxu_XuSetExact(mem, kMemData, b) == 0 || vidxu_XuGetExact(mem, kMemData, b) == 0) {
    return 0;
  }
  return (b[1] == 1 || b[1] == 2) ? b[1] : 0;
}

int vidxu_Kite_CtlRead(const XuUnit& mem, std::uint16_t reg, std::uint8_t& value) {
  if (ctl_set16(mem, kMemCtlRead, reg) == 0) {
    return 0;
  }
  MemBuffer b{};
  if (vidxu_XuGetExact(mem, kMemCtl, b) == 0) {
    return 0;
  }
  value = b[0];
  return 1;
}

int vidxu_Kite_CtlWrite(const XuUnit& mem, std::uint16_t reg, std::uint16_t value) {
  return (ctl_set16(mem, kMemCtlSelect, reg) != 0 &&
          ctl_set16(mem, kMemCtlWriteSelected, value) != 0)
             ? 1
             : 0;
}

int vidxu_Kite_MemRead(const XuUnit& mem, std::uint16_t address, std::span<std::uint8_t> out) {
  if (out.size() > limits::kKiteMemReadMax) {
    return 0;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (mem_read_byte(mem, static_cast<std::uint16_t>(address + i), out[i]) == 0) {
      return 0;
    }
  }
  return 1;
}

int vidxu_Kite_MemWrite(const XuUnit& mem, Clock& clock, std::uint16_t address,
                        std::span<const std::uint8_t> bytes) {
  if (bytes.size() > limits::kKiteMemReadMax) {
    return 0;
  }
  // Prepare: unlock programming, saving the three control registers for the restore.
  std::uint8_t saved_unlock = 0;
  std::uint8_t saved_mode = 0;
  std::uint8_t saved_protect = 0;
  if (vidxu_Kite_CtlRead(mem, kCtlRegUnlock, saved_unlock) == 0 ||
      vidxu_Kite_CtlWrite(mem, kCtlRegUnlock, kUnlockValue) == 0 ||
      vidxu_Kite_CtlRead(mem, kCtlRegMode, saved_mode) == 0 ||
      vidxu_Kite_CtlWrite(mem, kCtlRegMode,
                          static_cast<std::uint16_t>((saved_mode & 0x4FU) | 0xA0U)) == 0 ||
      vidxu_Kite_CtlRead(mem, kCtlRegProtect, saved_protect) == 0 ||
      vidxu_Kite_CtlWrite(mem, kCtlRegProtect, static_cast<std::uint16_t>(saved_protect & 0xFEU)) ==
          0) {
    return 0;
  }
  bool programmed = false;
  for (int attempt = 0; attempt < kMemWriteAttempts && !programmed; ++attempt) {
    programmed = mem_program(mem, address, bytes);
    if (!programmed) {
      clock.sleep_for(kRetryWait);
    }
  }
  // Restore in every case once the prepare step has passed.
  const bool r1 = vidxu_Kite_CtlWrite(mem, kCtlRegUnlock, saved_unlock) != 0;
  const bool r2 = vidxu_Kite_CtlWrite(mem, kCtlRegProtect, saved_protect) != 0;
  const bool r3 = vidxu_Kite_CtlWrite(mem, kCtlRegMode, saved_mode) != 0;
  return (programmed && r1 && r2 && r3) ? 1 : 0;
}

bool kite_custom_fits(const CustomRequest& r, bool write) {
  if (r.command != kCustomMemory) {
    return true;
  }
  return write ? r.data[2] <= limits::kKiteMemWriteMax : r.data[2] <= limits::kKiteMemReadMax;
}

int kite_custom_read(KsControl& control, std::uint32_t node, Clock& clock, CustomRequest& request) {
  if (request.command == kCustomMemory) {
    if (!kite_custom_fits(request, false)) {
      return 0;
    }
    std::array<std::uint8_t, limits::kKiteMemReadMax> bytes{};
    const std::size_t n = request.data[2];
    if (vidxu_Kite_MemRead(kite_memory_unit(control), memory_address(request),
                           std::span(bytes).first(n)) == 0) {
      return 0;
    }
    request.data.fill(0);
    std::copy_n(bytes.begin(), n, request.data.begin());
    return 1;
  }
  const XuUnit unit = kite_unit(control, node);
  CmdBuffer b = custom_first(request, false);
  if (vidxu_XuSet(unit, kCmdSelector, b) == 0) {
    clock.sleep_for(kRetryWait);
    if (vidxu_XuSet(unit, kCmdSelector, b) == 0) {
      QTRACE("BR27595 ExRead put Retry Fail");
      return 0;
    }
  }
  clock.sleep_for(kReplyWait);
  if (vidxu_XuGet(unit, kCmdSelector, b) == 0) {
    clock.sleep_for(kRetryWait);
    if (vidxu_XuGet(unit, kCmdSelector, b) == 0) {
      QTRACE("BR27595 Read get Retry Fail");
      return 0;
    }
  }
  QTRACE("BR27595 ExRead OK Cmd:0x%02x Data[0-3]:0x%02x, 0x%02x, 0x%02x, 0x%02x",
         u(request.command), u(b[0]), u(b[1]), u(b[2]), u(b[3]));
  request.data.fill(0);
  request.data[0] = b[0];
  request.data[1] = b[2];
  request.data[2] = b[1];
  return 1;
}

int kite_custom_write(KsControl& control, std::uint32_t node, Clock& clock,
                      const CustomRequest& request) {
  if (request.command == kCustomMemory) {
    if (!kite_custom_fits(request, true)) {
      return 0;
    }
    std::array<std::uint8_t, 32> block{};
    const std::size_t n = request.data[2];
    std::copy_n(request.data.begin() + 3, n, block.begin());
    return vidxu_Kite_MemWrite(kite_memory_unit(control), clock, memory_address(request),
                               std::span(block).first(n));
  }
  const XuUnit unit = kite_unit(control, node);
  CmdBuffer b = custom_first(request, true);
  bool ok = vidxu_XuSet(unit, kCmdSelector, b) != 0;
  if (ok && request.command != kCustomF0) {
    custom_second(request, b);
    ok = vidxu_XuSet(unit, kCmdSelector, b) != 0;
  }
  if (!ok) {
    QTRACE("BR27595 ExWrite Fail Cmd:0x%02x Addr:0x%02x 0x%02x ", u(request.command),
           u(request.data[0]), u(request.data[1]));
    return 0;
  }
  QTRACE(
      "BR27595 ExWrite OK Cmd:0x%02x Addr:0x%02x 0x%02x Data[0-3]:0x%02x, 0x%02x, 0x%02x, 0x%02x",
      u(request.command), u(request.data[0]), u(request.data[1]), u(b[0]), u(b[1]), u(b[2]),
      u(b[3]));
  return 1;
}

}  // namespace qorvane::bridge
