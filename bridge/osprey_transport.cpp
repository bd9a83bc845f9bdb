/*
 * Carries register-style blocks and custom commands to the Osprey unit through two of its
 * controls, one for a 30-byte command and one for 256 bytes of data. A custom request is first
 * turned into an OspreyBlock, whose header yields the command and whose payload fills or receives
 * the data. Reads send the command and then fetch the data; writes load the data and then send the
 * command. Both transfers of an exchange are attempted even if the first fails, and nothing is
 * kept between calls.
 */
#include "bridge/osprey_transport.h"

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/bridge_library.h"
#include "bridge/byte_io.h"
#include "bridge/request_errors.h"
#include "bridge/transfer_limits.h"
#include "platform/trace.h"
#include "platform/transfer_tally.h"

namespace qorvane::bridge {
namespace {

using namespace osprey;
using CmdBuffer = std::array<std::uint8_t, kCmdLength>;

// The 30-byte command: magic, direction, kind, then the block's header fields.
CmdBuffer command_for(const OspreyBlock& block, std::uint8_t direction) {
  CmdBuffer c{};
  const auto& b = block.bytes;
  // The zero byte goes out before d0, the reverse of their order in the block: command 0x12 with
  // d0 0x34 is sent as 0x12, 1, 0, 0x34. The buffer starts zeroed, so the positions passed over
  // hold zero.
  ByteWriter(c)
      .u8(kCmdMagic)
      .skip_to(3)
      .u8(direction)
      .skip_to(5)
      .u8(kCmdKind)
      .skip_to(7)
      .u8(b[OspreyBlock::kCmd])
      .u8(b[OspreyBlock::kOne])
      .u8(b[OspreyBlock::kZero])
      .u8(b[OspreyBlock::kD0])
      .skip_to(14)
      .u8(b[OspreyBlock::kCount]);
  return c;
}

// Splits the custom data: data[0] becomes d0 and data[1] the count. The payload stays zero here,
// so a write has to fill it afterwards.
OspreyBlock block_header(const CustomRequest& r) {
  OspreyBlock block;
  block.bytes[OspreyBlock::kCmd] = r.command;
  block.bytes[OspreyBlock::kOne] = 1;
  block.bytes[OspreyBlock::kD0] = r.data[0];
  block.bytes[OspreyBlock::kZero] = 0;
  block.bytes[OspreyBlock::kCount] = r.data[1];
  return block;
}

void trace_block(const char* caller, const OspreyBlock& block) {
  for (std::size_t i = 0; i < block.bytes.size(); ++i) {
    QTRACE("[%s] OspreyDataBuf[%d]:0x%X", caller, static_cast<int>(i), u(block.bytes[i]));
  }
}

}  // namespace

XuUnit osprey_unit(PropertyControl& control, std::uint32_t node) {
  return XuUnit{control, kOspreySet, node};
}

Result<void> osprey_read_block(const XuUnit& unit, OspreyBlock& block) {
  std::vector<std::uint8_t> buffer(kDataLength, 0);
  CmdBuffer cmd = command_for(block, kCmdRead);
  TransferTally failure;
  // The data control is read even when the command did not go through.
  const bool set = failure.count(unit_set(unit, kCmdSelector, cmd));
  std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
  const bool got = failure.count(unit_get(unit, kDataSelector, buffer));
  if (!set || !got) {
    QTRACE("vidxu_Osprey_RegRead  Fail");
    return failure.error();
  }
  // Cleared only after both transfers succeed, so a failed read leaves the caller's block
  // untouched. With a count of 4, the first four answer bytes land in block bytes 5 to 8 and the
  // other 28 stay zero.
  auto payload = std::span(block.bytes).subspan(OspreyBlock::kPayload);
  std::fill(payload.begin(), payload.end(), std::uint8_t{0});
  const std::size_t count = block.bytes[OspreyBlock::kCount];
  if (count <= OspreyBlock::kPayloadLength) {
    std::copy_n(buffer.begin(), count, payload.begin());
  }
  QTRACE("vidxu_Osprey_RegRead OK -> 0x%X ", u(block.bytes[OspreyBlock::kPayload]));
  return ok();
}

Result<void> osprey_write_block(const XuUnit& unit, const OspreyBlock& block) {
  const std::size_t count = block.bytes[OspreyBlock::kCount];
  // Checked before the copy, since the count is a raw byte of up to 255 while the block holds only
  // 32 payload bytes.
  if (count > OspreyBlock::kPayloadLength) {
    return invalid_request("Osprey block write: count " + std::to_string(count));
  }
  // The whole 256-byte control is sent whatever the count, with zeros after the payload.
  std::vector<std::uint8_t> buffer(kDataLength, 0);
  std::copy_n(block.bytes.begin() + OspreyBlock::kPayload, count, buffer.begin());
  TransferTally failure;
  // The command goes out even when the data did not.
  const bool data = failure.count(unit_set(unit, kDataSelector, buffer));
  CmdBuffer cmd = command_for(block, kCmdWrite);
  const bool set = failure.count(unit_set(unit, kCmdSelector, cmd));
  if (!data || !set) {
    QTRACE("vidxu_Osprey_RegRead  Fail");
    return failure.error();
  }
  return ok();
}

// d0 and the count take two of the 32 data bytes, which leaves 30 for a write's payload. Reads fit
// with any count.
bool osprey_custom_fits(const CustomRequest& r, bool write) {
  return !write || r.data[1] <= limits::kOspreyWriteMax;
}

Result<void> osprey_read_custom(const XuUnit& unit, CustomRequest& request) {
  OspreyBlock block = block_header(request);
  trace_block("vidxu_Custom_CMD_Read", block);
  if (auto read = osprey_read_block(unit, block); !read) {
    return read;
  }
  // All 32 bytes are replaced, including d0 and the count in data[0] and data[1], so a caller
  // repeating the read must set them again.
  std::copy_n(block.bytes.begin() + OspreyBlock::kPayload, request.data.size(),
              request.data.begin());
  return ok();
}

Result<void> osprey_write_custom(const XuUnit& unit, const CustomRequest& request) {
  if (!osprey_custom_fits(request, true)) {
    return invalid_request("Osprey custom write: count " + std::to_string(request.data[1]));
  }
  OspreyBlock block = block_header(request);
  // Data of 0x10, 3, a, b, c gives d0 0x10, count 3 and payload a, b, c. At the limit of 30 the
  // copy ends exactly at the last data byte.
  const std::size_t count = request.data[1];
  std::copy_n(request.data.begin() + 2, count, block.bytes.begin() + OspreyBlock::kPayload);
  trace_block("vidxu_Custom_CMD_Write", block);
  return osprey_write_block(unit, block);
}

}  // namespace qorvane::bridge
