/*
 * Keeps the state of a simulated bridge chip in memory: a register file, I2C devices, codec
 * registers, controller answers and external memory. Front ends use read_registers and
 * write_registers, where touching the codec port has side effects; the plain setters and getters
 * bypass these. A write that reaches the codec command register starts an access, and status reads
 * count down to its completion, when the value moves between the register file and the codec
 * array. One mutex guards the state, and helpers ending in _locked expect the caller to hold it
 * already.
 */
#include "sim/bridge_chip/bridge_chip.h"

#include <algorithm>

namespace qorvane::sim::bridge_chip {
namespace {

// The file spans the full range of a 16-bit address, so a single uint16_t index needs no bounds
// check; multi-byte loops mask with 0xFFFF to wrap instead.
constexpr std::size_t kAddressSpace = 0x10000;
constexpr std::uint16_t kCtlUnlock = 0xBF76;
constexpr std::uint16_t kCtlMode = 0x0109;
constexpr std::uint16_t kCtlProtect = 0x0107;

// True when an access of n bytes from address touches reg: 4 bytes at 0x0912 reach 0x0915 and so
// cover 0x0914. Zero bytes cover nothing. The sum is not wrapped at 64 KiB, unlike the copy loops.
bool covers(std::uint16_t address, std::size_t n, std::uint16_t reg) {
  return reg >= address && reg < address + n;
}

}  // namespace

BridgeChip::BridgeChip(std::uint8_t chip_id)
    : registers_(kAddressSpace, 0), memory_(kAddressSpace, 0) {
  registers_[kRegChipId] = chip_id;
  i2c_[kReceiverSlave] = I2cDevice{};
}

// Takes no lock here because set_register does so itself, and a std::mutex must not be locked
// twice by one thread.
void BridgeChip::set_chip_id(std::uint8_t id) { set_register(kRegChipId, id); }
std::uint8_t BridgeChip::chip_id() const { return register_value(kRegChipId); }

// The identifier is fetched once, so both comparisons judge the same value: 0xB3 gives 0xB0 and
// 0xC1 gives 0xC0, both wide here, while wide_over_video accepts just the first.
bool BridgeChip::wide_over_hid() const {
  const unsigned nibble = chip_id() & 0xF0U;
  return nibble == 0xB0U || nibble == 0xC0U;
}
bool BridgeChip::wide_over_video() const { return (chip_id() & 0xF0U) == 0xB0U; }

// Sets the byte without logging it and without codec side effects: storing to the command register
// this way starts no access.
void BridgeChip::set_register(std::uint16_t address, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  registers_[address] = value;
}

std::uint8_t BridgeChip::register_value(std::uint16_t address) const {
  std::lock_guard lock(mutex_);
  return registers_[address];
}

// Stores the lowest byte first: 0x11223344 at 0x0910 becomes 44 33 22 11 in 0x0910 to 0x0913. An
// address near the top wraps to 0x0000.
void BridgeChip::set_register32(std::uint16_t address, std::uint32_t value) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < 4; ++i) {
    registers_[(address + i) & 0xFFFFU] = static_cast<std::uint8_t>(value >> (8U * i));
  }
}

// Reads the file directly, so looking at the codec status this way does not count as a poll.
std::uint32_t BridgeChip::register32(std::uint16_t address) const {
  std::lock_guard lock(mutex_);
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    v |= static_cast<std::uint32_t>(registers_[(address + i) & 0xFFFFU]) << (8U * i);
  }
  return v;
}

std::vector<BridgeChip::RegisterWrite> BridgeChip::register_writes() const {
  std::lock_guard lock(mutex_);
  return register_writes_;
}

std::vector<std::uint8_t> BridgeChip::read_registers(std::uint16_t address, std::size_t n) {
  std::lock_guard lock(mutex_);
  // The poll has to run before the copy below, so that the read which completes an access already
  // returns the done bit.
  if (codec_pending_ && covers(address, n, kCodecStatus)) {
    codec_poll_locked();
  }
  // Reading the data register uses the result of the last addressed access, so its owner is
  // compared with the current opener.
  if (covers(address, n, kCodecData)) {
    note_codec_user_locked(codec_addressed_by_);
  }
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = registers_[(address + i) & 0xFFFFU];
  }
  return out;
}

void BridgeChip::write_registers(std::uint16_t address, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    registers_[(address + i) & 0xFFFFU] = bytes[i];
  }
  register_writes_.push_back(RegisterWrite{address, {bytes.begin(), bytes.end()}});
  // Ownership of the data is noted before after_write_locked runs, so one write spanning data and
  // command counts as the opener's own data.
  if (covers(address, bytes.size(), kCodecData)) {
    codec_data_by_ = opener_;
  }
  after_write_locked(address, bytes.size());
}

// Starts a codec access if the write reached the command register, whatever else it covered. A new
// command replaces one still pending.
void BridgeChip::after_write_locked(std::uint16_t address, std::size_t n) {
  if (!covers(address, n, kCodecCommand)) {
    return;
  }
  // A codec write takes whatever the data register holds now.
  if ((registers_[kCodecCommand] & kCodecRead) == 0) {
    note_codec_user_locked(codec_data_by_);
  }
  codec_addressed_by_ = opener_;
  // Clearing the done bit keeps the completion of the previous access from being taken for this
  // one.
  registers_[kCodecStatus] = static_cast<std::uint8_t>(registers_[kCodecStatus] & ~kCodecDone);
  codec_pending_ = true;
  codec_polls_ = 0;
  // With a count of 0 no status read is needed; the access completes within the write itself.
  if (codec_done_after_ && *codec_done_after_ == 0) {
    codec_poll_locked();
  }
}

// Counts one status read and completes the access once enough have passed. With a count of 2 the
// first two reads return early and the third finds the done bit set. With nullopt the access stays
// pending.
void BridgeChip::codec_poll_locked() {
  if (!codec_done_after_ || codec_polls_++ < *codec_done_after_) {
    return;
  }
  // Whoever polls last completes the access the last address write started.
  note_codec_user_locked(codec_addressed_by_);
  const std::uint8_t command = registers_[kCodecCommand];
  const std::size_t reg = command & 0x7FU;
  if ((command & kCodecRead) != 0) {
    // A read puts the 16-bit value in the data register low byte first and clears the upper two:
    // 0x1234 becomes 34 12 00 00. The result then belongs to whoever gave the address.
    const std::uint16_t v = codec_[reg];
    registers_[kCodecData] = static_cast<std::uint8_t>(v & 0xFFU);
    registers_[kCodecData + 1] = static_cast<std::uint8_t>(v >> 8U);
    registers_[kCodecData + 2] = 0;
    registers_[kCodecData + 3] = 0;
    codec_data_by_ = codec_addressed_by_;
  } else {
    // A write takes its value at completion, so with a late done bit, data stored in the meantime
    // are what reaches the codec.
    codec_[reg] =
        static_cast<std::uint16_t>(registers_[kCodecData] | (registers_[kCodecData + 1] << 8U));
  }
  registers_[kCodecStatus] = static_cast<std::uint8_t>(registers_[kCodecStatus] | kCodecDone);
  codec_pending_ = false;
}

// Counts a use of the port by someone other than the owner of its contents. Owner or opener 0 is
// exempt. One exchange can count more than once, for instance at completion and again when the
// data are read.
void BridgeChip::note_codec_user_locked(std::uint64_t owner) {
  if (owner != 0 && opener_ != 0 && owner != opener_) {
    ++interleaved_;
  }
}

// Registers and in-flight state are taken under one lock so that they belong together. The codec
// registers and the configured delay are not part of the snapshot.
CodecPortState BridgeChip::codec_port() const {
  std::lock_guard lock(mutex_);
  CodecPortState port;
  port.status = registers_[kCodecStatus];
  port.command = registers_[kCodecCommand];
  for (std::size_t i = 0; i < 4; ++i) {
    port.data |= static_cast<std::uint32_t>(registers_[kCodecData + i]) << (8U * i);
  }
  port.pending = codec_pending_;
  port.polls = codec_polls_;
  port.addressed_by = codec_addressed_by_;
  port.data_by = codec_data_by_;
  return port;
}

// Writes the registers directly rather than through write_registers, which would start a new
// access and reset the poll count being restored.
void BridgeChip::set_codec_port(const CodecPortState& port) {
  std::lock_guard lock(mutex_);
  registers_[kCodecStatus] = port.status;
  registers_[kCodecCommand] = port.command;
  for (std::size_t i = 0; i < 4; ++i) {
    registers_[kCodecData + i] = static_cast<std::uint8_t>(port.data >> (8U * i));
  }
  codec_pending_ = port.pending;
  codec_polls_ = port.polls;
  codec_addressed_by_ = port.addressed_by;
  codec_data_by_ = port.data_by;
}

void BridgeChip::set_opener(std::uint64_t opener) {
  std::lock_guard lock(mutex_);
  opener_ = opener;
}

std::uint32_t BridgeChip::interleaved() const {
  std::lock_guard lock(mutex_);
  return interleaved_;
}

void BridgeChip::set_interleaved(std::uint32_t count) {
  std::lock_guard lock(mutex_);
  interleaved_ = count;
}

// An existing device keeps its registers and pointer, since try_emplace does nothing for a known
// address.
void BridgeChip::add_i2c_device(std::uint8_t slave) {
  std::lock_guard lock(mutex_);
  i2c_.try_emplace(slave);
}

void BridgeChip::remove_i2c_device(std::uint8_t slave) {
  std::lock_guard lock(mutex_);
  i2c_.erase(slave);
}

// Creates the device when it is missing, after which transfers to that address succeed.
void BridgeChip::set_i2c_register(std::uint8_t slave, std::uint8_t reg, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  i2c_[slave].regs[reg] = value;
}

std::uint8_t BridgeChip::i2c_register(std::uint8_t slave, std::uint8_t reg) const {
  std::lock_guard lock(mutex_);
  const auto it = i2c_.find(slave);
  return it == i2c_.end() ? 0 : it->second.regs[reg];
}

bool BridgeChip::i2c_write(std::uint8_t slave, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  // Logged before the lookup, so transfers to absent devices appear too.
  i2c_log_.push_back(I2cTransfer{true, slave, {bytes.begin(), bytes.end()}});
  const auto it = i2c_.find(slave);
  const bool ok = it != i2c_.end();
  // An empty write succeeds on a present device and leaves its pointer alone.
  if (ok && !bytes.empty()) {
    I2cDevice& dev = it->second;
    dev.pointer = bytes[0];
    for (std::size_t i = 1; i < bytes.size(); ++i) {
      // The 8-bit pointer wraps: {FE, 01, 02, 03} fills 0xFE, 0xFF and 0x00 and leaves the pointer
      // at 0x01.
      dev.regs[dev.pointer++] = bytes[i];
    }
  }
  // Changes just the fail bit, so the status tells of the latest transfer alone and the other bits
  // survive.
  registers_[kRegI2cStatus] =
      static_cast<std::uint8_t>(ok ? (registers_[kRegI2cStatus] & ~kI2cStatusFail)
                                   : (registers_[kRegI2cStatus] | kI2cStatusFail));
  return ok;
}

bool BridgeChip::i2c_read(std::uint8_t slave, std::span<std::uint8_t> out) {
  std::lock_guard lock(mutex_);
  const auto it = i2c_.find(slave);
  const bool ok = it != i2c_.end();
  // Without a device the caller's buffer is left as it was, and those bytes are what the log
  // records.
  if (ok) {
    I2cDevice& dev = it->second;
    for (auto& b : out) {
      b = dev.regs[dev.pointer++];
    }
  }
  i2c_log_.push_back(I2cTransfer{false, slave, {out.begin(), out.end()}});
  registers_[kRegI2cStatus] =
      static_cast<std::uint8_t>(ok ? (registers_[kRegI2cStatus] & ~kI2cStatusFail)
                                   : (registers_[kRegI2cStatus] | kI2cStatusFail));
  return ok;
}

std::vector<BridgeChip::I2cTransfer> BridgeChip::i2c_log() const {
  std::lock_guard lock(mutex_);
  return i2c_log_;
}

void BridgeChip::set_codec_register(std::uint8_t reg, std::uint16_t value) {
  std::lock_guard lock(mutex_);
  // Seven bits select one of 128 registers, so a number with the read bit set, such as 0x82,
  // reaches register 0x02.
  codec_[reg & 0x7FU] = value;
}

std::uint16_t BridgeChip::codec_register(std::uint8_t reg) const {
  std::lock_guard lock(mutex_);
  return codec_[reg & 0x7FU];
}

void BridgeChip::set_codec_done_after(std::optional<int> status_reads) {
  std::lock_guard lock(mutex_);
  // Also applies to an access already in flight, from its next status read on.
  codec_done_after_ = status_reads;
}

void BridgeChip::set_controller_register(std::uint16_t reg, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  controller_[reg] = value;
}

std::uint8_t BridgeChip::controller_register(std::uint16_t reg) const {
  std::lock_guard lock(mutex_);
  const auto it = controller_.find(reg);
  return it == controller_.end() ? 0 : it->second;
}

void BridgeChip::set_controller_answer(std::uint8_t command_byte, std::uint16_t reg,
                                       std::uint8_t value) {
  std::lock_guard lock(mutex_);
  controller_by_command_[{command_byte, reg}] = value;
}

void BridgeChip::queue_controller_answers(std::uint16_t reg, std::vector<std::uint8_t> answers) {
  std::lock_guard lock(mutex_);
  auto& q = controller_queue_[reg];
  q.insert(q.end(), answers.begin(), answers.end());
}

// Looks for an answer in fixed order: the queue for the register, then the answer staged for this
// command byte, then the plain register, then 0. A queued answer is consumed by the read; the
// others stay.
std::uint8_t BridgeChip::controller_read(std::optional<std::uint8_t> command_byte,
                                         std::uint16_t reg) {
  std::lock_guard lock(mutex_);
  if (auto q = controller_queue_.find(reg); q != controller_queue_.end() && !q->second.empty()) {
    const std::uint8_t v = q->second.front();
    q->second.pop_front();
    return v;
  }
  if (command_byte) {
    if (auto it = controller_by_command_.find({*command_byte, reg});
        it != controller_by_command_.end()) {
      return it->second;
    }
  }
  const auto it = controller_.find(reg);
  return it == controller_.end() ? 0 : it->second;
}

void BridgeChip::controller_write(std::optional<std::uint8_t> command_byte, std::uint16_t reg,
                                  std::uint8_t value) {
  std::lock_guard lock(mutex_);
  // Updates the plain register only, so a queued or staged answer for the same register still wins
  // on later reads.
  controller_[reg] = value;
  controller_writes_.push_back(ControllerWrite{command_byte, reg, value});
}

std::vector<BridgeChip::ControllerWrite> BridgeChip::controller_writes() const {
  std::lock_guard lock(mutex_);
  return controller_writes_;
}

void BridgeChip::set_memory(std::uint16_t address, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  memory_[address] = value;
}

std::uint8_t BridgeChip::memory(std::uint16_t address) const {
  std::lock_guard lock(mutex_);
  return memory_[address];
}

void BridgeChip::set_memory_mode(int mode) {
  std::lock_guard lock(mutex_);
  memory_mode_ = mode;
}

int BridgeChip::memory_mode() const {
  std::lock_guard lock(mutex_);
  // The mode is stored as given and reduced to 0, 1 or 2 here.
  return (memory_mode_ == 1 || memory_mode_ == 2) ? memory_mode_ : 0;
}

void BridgeChip::set_control_register(std::uint16_t reg, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  control_regs_[reg] = value;
}

std::uint8_t BridgeChip::control_register(std::uint16_t reg) const {
  std::lock_guard lock(mutex_);
  const auto it = control_regs_.find(reg);
  return it == control_regs_.end() ? 0 : it->second;
}

bool BridgeChip::program_memory(std::uint16_t address, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  // Looks the register up directly, because control_register would lock the mutex this method
  // already holds. A register not yet set reads as 0, so a new chip refuses programming.
  const auto reg = [&](std::uint16_t r) {
    const auto it = control_regs_.find(r);
    return it == control_regs_.end() ? std::uint8_t{0} : it->second;
  };
  // Both mode bits must be set: 0xA0 or 0xE1 in 0x0109 passes, 0x80 does not.
  const bool unlocked = reg(kCtlUnlock) == 0x20 && (reg(kCtlProtect) & 0x01U) == 0 &&
                        (reg(kCtlMode) & 0xA0U) == 0xA0U;
  if (!unlocked) {
    return false;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    memory_[(address + i) & 0xFFFFU] = bytes[i];
  }
  // Counts accepted requests, not bytes; a refused one leaves memory and count unchanged.
  ++programs_;
  return true;
}

int BridgeChip::programs() const {
  std::lock_guard lock(mutex_);
  return programs_;
}

}  // namespace qorvane::sim::bridge_chip
