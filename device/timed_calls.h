#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "bridge/bridge_library.h"
#include "device/worker_pool.h"
#include "platform/clock.h"
#include "platform/status.h"

namespace qorvane::device {

// The bridge library's transfers, each on a worker with a fixed time-out (1000 ms for custom
// commands, 500 ms for register and I2C transfers), and the library's opening. Statuses are
// kS_OK or kE_FAIL. A worker works on copies of the caller's inputs; outputs are copied back
// only when it ended in time, so an abandoned worker never touches the caller's memory.
class TimedCalls {
 public:
  static constexpr Clock::Duration kCustomWait{1000};
  static constexpr Clock::Duration kTransferWait{500};
  static constexpr std::size_t kCustomDataLength = 32;

  TimedCalls(bridge::BridgeLibrary& library, Clock& clock);
  TimedCalls(const TimedCalls&) = delete;
  TimedCalls& operator=(const TimedCalls&) = delete;

  int BridgeOpen();
  void BridgeClose();
  bool bridge_open() const { return bridge_open_.load(); }

  // `data` is the caller's 32-byte buffer: its first min(length, 32) bytes are sent, and the
  // request's 32 data bytes come back into it when the worker ended in time.
  HResult TimedCustomRead(int device, std::uint8_t command, std::size_t length,
                          std::span<std::uint8_t, kCustomDataLength> data);
  HResult TimedCustomWrite(int device, std::uint8_t command, std::size_t length,
                           std::span<const std::uint8_t> data);
  HResult TimedI2cRead(std::uint32_t slave, std::span<const std::uint8_t> sub_address,
                       std::span<std::uint8_t> data);
  HResult TimedI2cWrite(std::uint32_t slave, std::span<const std::uint8_t> sub_address,
                        std::span<const std::uint8_t> data);
  HResult TimedRegRead(std::uint16_t address, std::uint8_t length, std::uint32_t& value);
  HResult TimedRegWrite(std::uint16_t address, std::uint8_t length, std::uint32_t value);

  const WorkerPool& workers() const { return workers_; }

 private:
  HResult custom(int device, std::uint8_t command, std::size_t length,
                 std::span<const std::uint8_t> data, bool read,
                 std::span<std::uint8_t, kCustomDataLength> answer);
  HResult i2c(std::uint32_t slave, std::span<const std::uint8_t> sub_address,
              std::span<const std::uint8_t> data_in, std::span<std::uint8_t> data_out, bool read);

  bridge::BridgeLibrary& library_;
  Clock& clock_;
  std::atomic<bool> bridge_open_{false};
  WorkerPool workers_;  // last member: destroyed first, waiting for abandoned workers
};

}  // namespace qorvane::device
