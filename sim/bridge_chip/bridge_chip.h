#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/boxes/box_state.h"

namespace qorvane::sim::bridge_chip {

// A simulated bridge chip: what its front ends (HID feature reports, extension units,
// property sets) reach. It holds
//   - a byte-addressed register file (64 KiB) with the chip identifier at 0x0000, the I2C
//     status register 0x05 (bit 4 set = the last I2C transfer failed) and register 0x06;
//   - an I2C bus with register devices (the HDMI receiver at 0x90 is present by default);
//   - the AC97 codec port at 0x0908 (status, bit 5 = done), 0x0910 (data), 0x0914 (command,
//     bit 7 = read), whose done bit can be made late or never to come;
//   - the capture box controller behind the custom commands (registers 0x010B to 0x01A0 and
//     any other 16-bit number), with answers staged per command byte or queued per read;
//   - the 2595 external memory with its control registers and addressing mode.
// Thread-safe: every member takes the chip's mutex.
class BridgeChip {
 public:
  static constexpr std::uint16_t kRegChipId = 0x0000;
  static constexpr std::uint16_t kRegI2cStatus = 0x05;
  static constexpr std::uint8_t kI2cStatusFail = 0x10;
  static constexpr std::uint16_t kRegI2cControl = 0x06;
  static constexpr std::uint16_t kCodecStatus = 0x0908;
  static constexpr std::uint16_t kCodecData = 0x0910;
  static constexpr std::uint16_t kCodecCommand = 0x0914;
  static constexpr std::uint8_t kCodecDone = 0x20;
  static constexpr std::uint8_t kCodecRead = 0x80;
  static constexpr std::uint8_t kReceiverSlave = 0x90;

  explicit BridgeChip(std::uint8_t chip_id = 0x15);

  // --- register file -------------------------------------------------------------------
  void set_chip_id(std::uint8_t id);
  std::uint8_t chip_id() const;
  // 0xB_ and 0xC_ identifiers make a wide (16-bit addressed) chip over HID; only 0xB_ does
  // over the video class.
  bool wide_over_hid() const;
  bool wide_over_video() const;
  void set_register(std::uint16_t address, std::uint8_t value);
  std::uint8_t register_value(std::uint16_t address) const;
  void set_register32(std::uint16_t address, std::uint32_t value);
  std::uint32_t register32(std::uint16_t address) const;
  // Every register write as the chip saw it (address, bytes), oldest first.
  struct RegisterWrite {
    std::uint16_t address;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<RegisterWrite> register_writes() const;

  // Register access as the front ends do it (side effects of the codec port included).
  std::vector<std::uint8_t> read_registers(std::uint16_t address, std::size_t n);
  void write_registers(std::uint16_t address, std::span<const std::uint8_t> bytes);

  // --- I2C bus ---------------------------------------------------------------------------
  // A device with 256 byte registers, 1-byte register pointer, auto-increment. Writing sets
  // the pointer from the first byte, then stores the rest.
  void add_i2c_device(std::uint8_t slave);
  void remove_i2c_device(std::uint8_t slave);
  void set_i2c_register(std::uint8_t slave, std::uint8_t reg, std::uint8_t value);
  std::uint8_t i2c_register(std::uint8_t slave, std::uint8_t reg) const;
  // Transfers as the front ends start them; false (and status bit 4 set) when no device
  // answers at that address.
  bool i2c_write(std::uint8_t slave, std::span<const std::uint8_t> bytes);
  bool i2c_read(std::uint8_t slave, std::span<std::uint8_t> out);
  struct I2cTransfer {
    bool write;
    std::uint8_t slave;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<I2cTransfer> i2c_log() const;

  // --- AC97 codec port -------------------------------------------------------------------
  void set_codec_register(std::uint8_t reg, std::uint16_t value);
  std::uint16_t codec_register(std::uint8_t reg) const;
  // The done bit appears after this many status reads (0: at once); nullopt: never.
  void set_codec_done_after(std::optional<int> status_reads);
  // The port's registers and the access in flight, to carry the chip between processes.
  CodecPortState codec_port() const;
  void set_codec_port(const CodecPortState& port);

  // --- openers -------------------------------------------------------------------------------
  // Who the front ends act for (0: nobody in particular). Reading the codec data register, or
  // completing or starting a codec access, with another opener's address or data in the port
  // is counted as an interleaved exchange; the chip answers as it would anyway.
  void set_opener(std::uint64_t opener);
  std::uint32_t interleaved() const;
  void set_interleaved(std::uint32_t count);

  // --- box controller (custom commands) ----------------------------------------------------
  void set_controller_register(std::uint16_t reg, std::uint8_t value);
  std::uint8_t controller_register(std::uint16_t reg) const;
  // An answer that only reads made with this command byte see (the byte travels on the
  // wire only for some units).
  void set_controller_answer(std::uint8_t command_byte, std::uint16_t reg, std::uint8_t value);
  // One-shot answers for the next reads of a register, in order, whatever the unit.
  void queue_controller_answers(std::uint16_t reg, std::vector<std::uint8_t> answers);
  std::uint8_t controller_read(std::optional<std::uint8_t> command_byte, std::uint16_t reg);
  void controller_write(std::optional<std::uint8_t> command_byte, std::uint16_t reg,
                        std::uint8_t value);
  struct ControllerWrite {
    std::optional<std::uint8_t> command_byte;
    std::uint16_t reg;
    std::uint8_t value;
  };
  std::vector<ControllerWrite> controller_writes() const;

  // --- 2595 external memory ----------------------------------------------------------------
  void set_memory(std::uint16_t address, std::uint8_t value);
  std::uint8_t memory(std::uint16_t address) const;
  void set_memory_mode(int mode);  // 1 or 2; anything else answers mode 0
  int memory_mode() const;
  void set_control_register(std::uint16_t reg, std::uint8_t value);
  std::uint8_t control_register(std::uint16_t reg) const;
  // Programs `bytes` at `address` when the control registers allow it (0xBF76 = 0x20, bit 0
  // of 0x0107 clear, bits 7 and 5 of 0x0109 set); false otherwise.
  bool program_memory(std::uint16_t address, std::span<const std::uint8_t> bytes);
  int programs() const;

 private:
  void codec_poll_locked();
  void note_codec_user_locked(std::uint64_t owner);
  void after_write_locked(std::uint16_t address, std::size_t n);

  mutable std::mutex mutex_;
  std::vector<std::uint8_t> registers_;
  std::vector<RegisterWrite> register_writes_;

  struct I2cDevice {
    std::array<std::uint8_t, 256> regs{};
    std::uint8_t pointer = 0;
  };
  std::map<std::uint8_t, I2cDevice> i2c_;
  std::vector<I2cTransfer> i2c_log_;

  std::array<std::uint16_t, 128> codec_{};
  std::optional<int> codec_done_after_ = 0;
  bool codec_pending_ = false;
  int codec_polls_ = 0;
  std::uint64_t codec_addressed_by_ = 0;
  std::uint64_t codec_data_by_ = 0;
  std::uint64_t opener_ = 0;
  std::uint32_t interleaved_ = 0;

  std::map<std::uint16_t, std::uint8_t> controller_;
  std::map<std::pair<std::uint8_t, std::uint16_t>, std::uint8_t> controller_by_command_;
  std::map<std::uint16_t, std::deque<std::uint8_t>> controller_queue_;
  std::vector<ControllerWrite> controller_writes_;

  std::vector<std::uint8_t> memory_;
  std::map<std::uint16_t, std::uint8_t> control_regs_;
  int memory_mode_ = 1;
  int programs_ = 0;
};

}  // namespace qorvane::sim::bridge_chip
