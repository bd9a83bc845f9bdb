/*
 * Turns register, I2C, custom and external-memory requests for the Kite unit into fixed-size SET
 * and GET transfers. A register read is a SET that names the address and then a GET on the same
 * selector, and a register write is two SETs, so the halves of an exchange must stay together and
 * in order. Custom commands take their bytes from custom_first and custom_second, except 0xEE,
 * which is passed to kite_read_memory or kite_write_memory on the memory node. A memory write is
 * the longest path: it saves and changes three control registers, programs with retries and then
 * puts the registers back.
 */
#include "bridge/kite_transport.h"

#include <algorithm>
#include <array>

#include "bridge/bridge_library.h"
#include "bridge/byte_io.h"
#include "bridge/request_errors.h"
#include "bridge/transfer_limits.h"
#include "platform/trace.h"
#include "platform/transfer_tally.h"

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

// With sub_length 2 and sub_address {0x12, 0x34} this gives s0 = 0x34 and s1 = 0x12; with
// sub_length 1 the bytes keep their order. The mode byte comes from bit 1 of each length:
// data_length 2 gives 0x01 and sub_length 2 gives 0x10, together 0x11, while two lengths of 1 give
// 0x00.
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
  // Code 0xF2 with the bytes 76 BF becomes F2 76 BF and then thirty bytes of FF. The code takes
  // one of the 33 bytes, which leaves room for at most 32 operands.
  MemBuffer b{};
  ByteWriter(b).u8(code).bytes(bytes).fill_rest(kCtlFill);
  return b;
}

Result<void> ctl_set(const XuUnit& mem, std::uint8_t code, std::span<const std::uint8_t> bytes) {
  MemBuffer b = ctl_command(code, bytes);
  return unit_set(mem, kMemCtl, b);
}

Result<void> ctl_set16(const XuUnit& mem, std::uint8_t code, std::uint16_t v) {
  const std::array<std::uint8_t, 2> le{lo8(v), hi8(v)};
  return ctl_set(mem, code, le);
}

// How the chip wants a memory address in the data control, as its mode query answers.
enum class MemoryForm : std::uint8_t {
  kUnknown,       // the query failed or named no form: the address goes out as zeros
  kCommandFirst,  // {04, lo, hi}
  kAddressFirst,  // {lo, 04, hi}
};

// Sends the query and reads the answer back through the same control, taking the form from byte 1.
// A failed transfer is not reported as an error here; it ends as kUnknown, and the caller goes on
// with its own transfers.
MemoryForm memory_form(const XuUnit& mem) {
  MemBuffer b{};
  ByteWriter(b).u8(kMemModeQuery).u8(kMemModeQuery);
  if (!unit_set(mem, kMemData, b) || !unit_get(mem, kMemData, b)) {
    return MemoryForm::kUnknown;
  }
  switch (b[1]) {
    case 1:
      return MemoryForm::kCommandFirst;
    case 2:
      return MemoryForm::kAddressFirst;
    default:
      return MemoryForm::kUnknown;
  }
}

// Reads one byte of the memory through the data control.
Result<std::uint8_t> mem_read_byte(const XuUnit& mem, std::uint16_t address) {
  // The form is asked for again for each byte, so reading one byte takes four transfers: query
  // SET, query GET, address SET and data GET.
  const MemoryForm form = memory_form(mem);
  MemBuffer b{};
  if (form == MemoryForm::kCommandFirst) {
    ByteWriter(b).u8(kMemByteRead).u8(lo8(address)).u8(hi8(address));
  } else if (form == MemoryForm::kAddressFirst) {
    ByteWriter(b).u8(lo8(address)).u8(kMemByteRead).u8(hi8(address));
  }
  if (auto set = unit_set(mem, kMemData, b); !set) {
    return set.error();
  }
  if (auto got = unit_get(mem, kMemData, b); !got) {
    return got.error();
  }
  return b[1];
}

// One programming attempt; stops at the first failed transfer.
Result<void> mem_program(const XuUnit& mem, std::uint16_t address,
                         std::span<const std::uint8_t> bytes) {
  // The chip is given the address, the data and the count before the start command. Since each
  // failure returns at once, a start is never sent after an incomplete setup.
  if (auto r = ctl_set16(mem, kMemCtlAddress, address); !r) {
    return r;
  }
  if (auto r = ctl_set(mem, kMemCtlData, bytes); !r) {
    return r;
  }
  if (auto r = ctl_set16(mem, kMemCtlCount, static_cast<std::uint16_t>(bytes.size())); !r) {
    return r;
  }
  // The start command has no operands: the code goes out followed by fill bytes only.
  return ctl_set(mem, kMemCtlStart, {});
}

// The first SET of a custom command (read or write form).
CmdBuffer custom_first(const CustomRequest& r, bool write) {
  // The request holds its address high byte first and the chip takes it low byte first, hence the
  // swap: command 0x01 with data {0x12, 0x34} goes out as 01 34 12. The F0 write form sends its
  // two data bytes bare, without a leading code, whereas the F0 read form puts the code in front
  // of one byte.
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
  // Overwrites the first three bytes, which are all that custom_first can have set, so the rest of
  // the buffer is still zero. The value is swapped like the address: command 0x01 with data[2] =
  // 0xAB and data[3] = 0xCD sends 03 CD AB.
  ByteWriter(b).u8(code).u8(r.data[3]).u8(r.data[2]);
}

// High byte first: data {0x01, 0x20} means address 0x0120.
std::uint16_t memory_address(const CustomRequest& r) {
  return static_cast<std::uint16_t>(r.data[0] * 256U + r.data[1]);
}

}  // namespace

XuUnit kite_unit(PropertyControl& control, std::uint32_t node) {
  return XuUnit{control, kKiteSet, node};
}
// The memory node is fixed, so this takes no node argument; the node passed to the custom calls
// applies to the command control only.
XuUnit kite_memory_unit(PropertyControl& control) { return XuUnit{control, kKiteSet, kMemNode}; }

// The SET names the register and the GET fetches its value from bytes 1 and 2, low byte first: an
// answer of 01 34 12 gives 0x1234. If the SET fails the GET is not sent, and the tally supplies
// the error to return.
Result<std::uint32_t> kite_read_register(const XuUnit& unit, std::uint16_t address) {
  CmdBuffer b{};
  ByteWriter(b).u8(kCodeRegAddress).u8(lo8(address)).u8(hi8(address));
  TransferTally failure;
  if (!failure.count(unit_set(unit, kCmdSelector, b)) ||
      !failure.count(unit_get(unit, kCmdSelector, b))) {
    QTRACE("vidxu_Kite_RegRead  Index:0x%08x  -> Fail", u(address));
    return failure.error();
  }
  const std::uint32_t value = b[1] + 256U * b[2];  // 16 bits whatever the length
  QTRACE("vidxu_Kite_RegRead  Index:0x%08x  -> 0x%08x OK", u(address), u(value));
  return value;
}

Result<void> kite_write_register(const XuUnit& unit, const RegisterRequest& r) {
  CmdBuffer b{};
  ByteWriter(b).u8(kCodeRegAddress).u8(lo8(r.address)).u8(hi8(r.address));
  if (auto selected = unit_set(unit, kCmdSelector, b); !selected) {
    return selected;
  }
  // The address SET has to succeed first, because this second buffer holds the value alone. Only
  // the low 16 bits of the value travel: 0x00012345 is written as 0x2345.
  b.fill(0);
  ByteWriter(b).u8(kCodeRegData).u8(lo8(r.value)).u8(hi8(r.value));
  return unit_set(unit, kCmdSelector, b);
}

Result<void> kite_read_i2c(const XuUnit& unit, I2cRequest& r) {
  if (!kite_i2c_fits(r)) {
    return invalid_request("2595 I2C read: the transfer does not fit the command control");
  }
  const auto a = kite_addressing(r);
  CmdBuffer b{};
  // Bytes 1 and 2 stay zero here because the write form puts its data byte at offset 1. This keeps
  // the sub-address, slave and mode byte at offsets 3 to 6 in both forms.
  ByteWriter(b).u8(kCodeI2cRead).u8(0).u8(0).u8(a.s0).u8(a.s1).u8(lo8(r.slave)).u8(a.m);
  TransferTally failure;
  if (!failure.count(unit_set(unit, kCmdSelector, b)) ||
      !failure.count(unit_get(unit, kCmdSelector, b))) {
    QTRACE("vidxu_Kite_I2cRead  Index:0x%08x  -> Fail",
           u(r.sub_address[0] * 256U + r.sub_address[1]));
    return failure.error();
  }
  r.data[0] = b[1];
  return ok();
}

Result<void> kite_write_i2c(const XuUnit& unit, const I2cRequest& r) {
  if (!kite_i2c_fits(r)) {
    return invalid_request("2595 I2C write: the transfer does not fit the command control");
  }
  const auto a = kite_addressing(r);
  CmdBuffer b{};
  ByteWriter(b).u8(kCodeI2cWrite).u8(r.data[0]).u8(0).u8(a.s0).u8(a.s1).u8(lo8(r.slave)).u8(a.m);
  return unit_set(unit, kCmdSelector, b);
}

// The register number goes out in a control command, and the next GET on that same selector
// returns the value. It is taken from byte 0, unlike the data and command controls, whose answers
// start at byte 1.
Result<std::uint8_t> kite_read_control(const XuUnit& mem, std::uint16_t reg) {
  if (auto selected = ctl_set16(mem, kMemCtlRead, reg); !selected) {
    return selected.error();
  }
  MemBuffer b{};
  if (auto got = unit_get(mem, kMemCtl, b); !got) {
    return got.error();
  }
  return b[0];
}

// Works in two commands: the first selects the register and the second carries just the value. The
// second does not name a register, so it depends on the selection made immediately before it.
Result<void> kite_write_control(const XuUnit& mem, std::uint16_t reg, std::uint16_t value) {
  if (auto selected = ctl_set16(mem, kMemCtlSelect, reg); !selected) {
    return selected;
  }
  return ctl_set16(mem, kMemCtlWriteSelected, value);
}

Result<void> kite_read_memory(const XuUnit& mem, std::uint16_t address,
                              std::span<std::uint8_t> out) {
  if (out.size() > limits::kKiteMemReadMax) {
    return invalid_request("2595 memory read: more than 32 bytes");
  }
  // Addresses wrap at 16 bits: a read of two bytes from 0xFFFF takes the second from 0x0000. A
  // failure stops the loop with the earlier bytes already stored in `out`, and an empty `out`
  // succeeds without a transfer.
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto byte = mem_read_byte(mem, static_cast<std::uint16_t>(address + i));
    if (!byte) {
      return byte.error();
    }
    out[i] = *byte;
  }
  return ok();
}

Result<void> kite_write_memory(const XuUnit& mem, Clock& clock, std::uint16_t address,
                               std::span<const std::uint8_t> bytes) {
  if (bytes.size() > limits::kKiteMemReadMax) {
    return invalid_request("2595 memory write: more than 32 bytes");
  }
  // Prepare: unlock programming, saving the three control registers for the restore.
  const auto saved_unlock = kite_read_control(mem, kCtlRegUnlock);
  if (!saved_unlock) {
    return saved_unlock.error();
  }
  if (auto unlocked = kite_write_control(mem, kCtlRegUnlock, kUnlockValue); !unlocked) {
    return unlocked;
  }
  const auto saved_mode = kite_read_control(mem, kCtlRegMode);
  if (!saved_mode) {
    return saved_mode.error();
  }
  // Keeps bits 0 to 3 and bit 6, clears bit 4 and sets bits 5 and 7: a saved 0x5F becomes 0xEF.
  // The saved value itself is left alone for the restore.
  if (auto moded = kite_write_control(mem, kCtlRegMode,
                                      static_cast<std::uint16_t>((*saved_mode & 0x4FU) | 0xA0U));
      !moded) {
    return moded;
  }
  const auto saved_protect = kite_read_control(mem, kCtlRegProtect);
  if (!saved_protect) {
    return saved_protect.error();
  }
  // Clears bit 0 and keeps the other seven bits, so 0x03 becomes 0x02.
  if (auto unprotected = kite_write_control(mem, kCtlRegProtect,
                                            static_cast<std::uint16_t>(*saved_protect & 0xFEU));
      !unprotected) {
    return unprotected;
  }
  TransferTally failure;
  bool programmed = false;
  // Each attempt repeats the whole sequence from the address on. The wait follows every failed
  // attempt, including the third, so there is also a pause before the registers are restored.
  for (int attempt = 0; attempt < kMemWriteAttempts && !programmed; ++attempt) {
    programmed = failure.count(mem_program(mem, address, bytes));
    if (!programmed) {
      clock.sleep_for(kRetryWait);
    }
  }
  if (programmed) {
    failure = TransferTally{};  // the attempt that went through replaces the failed ones
  }
  // Restore in every case once the prepare step has passed.
  const bool r1 = failure.count(kite_write_control(mem, kCtlRegUnlock, *saved_unlock));
  const bool r2 = failure.count(kite_write_control(mem, kCtlRegProtect, *saved_protect));
  const bool r3 = failure.count(kite_write_control(mem, kCtlRegMode, *saved_mode));
  if (programmed && r1 && r2 && r3) {
    return ok();
  }
  return failure.error();
}

// For 0xEE, data[2] is the byte count. A write allows fewer bytes than a read because its payload
// follows the three header bytes in the same request data: 3 + 29 = 32.
bool kite_custom_fits(const CustomRequest& r, bool write) {
  if (r.command != kCustomMemory) {
    return true;
  }
  return write ? r.data[2] <= limits::kKiteMemWriteMax : r.data[2] <= limits::kKiteMemReadMax;
}

Result<void> kite_read_custom(PropertyControl& control, std::uint32_t node, Clock& clock,
                              CustomRequest& request) {
  if (request.command == kCustomMemory) {
    if (!kite_custom_fits(request, false)) {
      return invalid_request("2595 memory read: more than 32 bytes");
    }
    // The bytes are collected in a local array so that a read failing halfway leaves the request
    // as it was. The count has to be copied out before the fill below, which wipes data[2].
    std::array<std::uint8_t, limits::kKiteMemReadMax> bytes{};
    const std::size_t n = request.data[2];
    if (auto read = kite_read_memory(kite_memory_unit(control), memory_address(request),
                                     std::span(bytes).first(n));
        !read) {
      return read;
    }
    request.data.fill(0);
    std::copy_n(bytes.begin(), n, request.data.begin());
    return ok();
  }
  const XuUnit unit = kite_unit(control, node);
  CmdBuffer b = custom_first(request, false);
  // Each transfer is tried twice; when both tries fail, the first one's error is reported.
  if (auto put = unit_set(unit, kCmdSelector, b); !put) {
    clock.sleep_for(kRetryWait);
    if (!unit_set(unit, kCmdSelector, b)) {
      QTRACE("BR27595 ExRead put Retry Fail");
      return put;
    }
  }
  // Gives the chip 5 ms to prepare its answer between the SET and the GET.
  clock.sleep_for(kReplyWait);
  if (auto got = unit_get(unit, kCmdSelector, b); !got) {
    clock.sleep_for(kRetryWait);
    if (!unit_get(unit, kCmdSelector, b)) {
      QTRACE("BR27595 Read get Retry Fail");
      return got;
    }
  }
  QTRACE("BR27595 ExRead OK Cmd:0x%02x Data[0-3]:0x%02x, 0x%02x, 0x%02x, 0x%02x",
         u(request.command), u(b[0]), u(b[1]), u(b[2]), u(b[3]));
  request.data.fill(0);
  // Undoes the byte swap of custom_first: an answer of 01 34 12 is stored as {0x01, 0x12, 0x34},
  // with the high byte first again.
  request.data[0] = b[0];
  request.data[1] = b[2];
  request.data[2] = b[1];
  return ok();
}

Result<void> kite_write_custom(PropertyControl& control, std::uint32_t node, Clock& clock,
                               const CustomRequest& request) {
  if (request.command == kCustomMemory) {
    if (!kite_custom_fits(request, true)) {
      return invalid_request("2595 memory write: more than 29 bytes");
    }
    std::array<std::uint8_t, 32> block{};
    const std::size_t n = request.data[2];
    // The payload starts at data[3], after the two address bytes and the count. The size check
    // above keeps the copy within the 32-byte block.
    std::copy_n(request.data.begin() + 3, n, block.begin());
    return kite_write_memory(kite_memory_unit(control), clock, memory_address(request),
                             std::span(block).first(n));
  }
  const XuUnit unit = kite_unit(control, node);
  CmdBuffer b = custom_first(request, true);
  auto written = unit_set(unit, kCmdSelector, b);
  // F0 is complete after one SET, as its data bytes went out in the first buffer. The other
  // commands need the second SET for their value, and it is sent only when the first went through.
  if (written && request.command != kCustomF0) {
    custom_second(request, b);
    written = unit_set(unit, kCmdSelector, b);
  }
  if (!written) {
    QTRACE("BR27595 ExWrite Fail Cmd:0x%02x Addr:0x%02x 0x%02x ", u(request.command),
           u(request.data[0]), u(request.data[1]));
    return written;
  }
  QTRACE(
      "BR27595 ExWrite OK Cmd:0x%02x Addr:0x%02x 0x%02x Data[0-3]:0x%02x, 0x%02x, 0x%02x, 0x%02x",
      u(request.command), u(request.data[0]), u(request.data[1]), u(b[0]), u(b[1]), u(b[2]),
      u(b[3]));
  return ok();
}

}  // namespace qorvane::bridge
