#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "bridge/bridge_library.h"
#include "device/worker_pool.h"
#include "platform/clock.h"
#include "platform/error.h"

namespace qorvane::device {

// The bridge library's transfers, each on a worker with a fixed time-out (1000 ms for custom
// commands, 500 ms for register and I2C transfers), and the library's opening. A worker works
// on copies of the caller's inputs; outputs come back only when it ended in time, so an
// abandoned worker never touches the caller's memory. A worker that did not end in time is a
// kTimedOut failure; a transfer while the library is closed is kNoDevice.
class TimedCalls {
 public:
  static constexpr Clock::Duration kCustomWait{1000};
  static constexpr Clock::Duration kTransferWait{500};
  static constexpr std::size_t kCustomDataLength = 32;
  using CustomData = std::array<std::uint8_t, kCustomDataLength>;

  TimedCalls(bridge::BridgeLibrary& library, Clock& clock);
  TimedCalls(const TimedCalls&) = delete;
  TimedCalls& operator=(const TimedCalls&) = delete;

  // Opens the library for video-class devices, else for HID-class ones.
  Result<void> open_library();
  void close_library();
  bool library_open() const { return library_open_.load(); }

  // Sends the first min(length, 32) bytes of `request` as a custom read. The value is the
  // request's 32 data bytes as the library left them when the worker ended in time, whatever
  // the transfer's result, and `request` unchanged otherwise.
  Reading<CustomData> read_custom(int slot, std::uint8_t command, std::size_t length,
                                  const CustomData& request);
  Result<void> write_custom(int slot, std::uint8_t command, std::size_t length,
                            std::span<const std::uint8_t> data);
  // `data` is sent as the read's starting buffer and comes back as the library left it when
  // the worker ended in time.
  Result<void> read_i2c(std::uint32_t slave, std::span<const std::uint8_t> sub_address,
                        std::span<std::uint8_t> data);
  Result<void> write_i2c(std::uint32_t slave, std::span<const std::uint8_t> sub_address,
                         std::span<const std::uint8_t> data);
  // The value starts as `prior` and is what the library left when the worker ended in time.
  Reading<std::uint32_t> read_register(std::uint16_t address, std::uint8_t length,
                                       std::uint32_t prior = 0);
  Result<void> write_register(std::uint16_t address, std::uint8_t length, std::uint32_t value);

  const WorkerPool& workers() const { return workers_; }
  // The device layer's other timed requests share the pool.
  WorkerPool& workers() { return workers_; }

 private:
  Result<void> custom(int slot, std::uint8_t command, std::size_t length,
                      std::span<const std::uint8_t> data, bool read, CustomData& answer);
  Result<void> i2c(std::uint32_t slave, std::span<const std::uint8_t> sub_address,
                   std::span<const std::uint8_t> data_in, std::span<std::uint8_t> data_out,
                   bool read);

  bridge::BridgeLibrary& library_;
  Clock& clock_;
  std::atomic<bool> library_open_{false};
  WorkerPool workers_;  // last member: destroyed first, waiting for abandoned workers
};

}  // namespace qorvane::device
