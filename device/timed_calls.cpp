/*
 * Runs the bridge library's blocking transfers on pooled worker threads so that a caller waits
 * only a bounded time. Each transfer checks the open flag, copies its inputs into a heap block
 * shared with the worker, and lets the worker call the library on that block. Two layers of result
 * come back: an empty optional means no answer and becomes kTimedOut, while a filled one holds the
 * library's own result. Outputs are copied from the block only in the second case. Transfers get
 * past the flag check only after open_library has succeeded, and close_library turns them away
 * again.
 */
#include "device/timed_calls.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qorvane::device {
namespace {

Error library_closed() {
  return make_error(ErrorKind::kNoDevice, "the bridge library is not open");
}

// Also reported when the pool could not start a thread, because WorkerPool::run returns the same
// empty optional for both. Clock::Duration counts milliseconds, so kTransferWait prints as "500
// ms".
Error no_answer(const char* what, Clock::Duration wait) {
  return make_error(ErrorKind::kTimedOut, std::string(what) + ": no answer within " +
                                              std::to_string(wait.count()) + " ms");
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Library opening

TimedCalls::TimedCalls(bridge::BridgeLibrary& library, Clock& clock)
    : library_(library), clock_(clock) {}

Result<void> TimedCalls::open_library() {
  Result<void> opened = library_.open(bridge::DeviceClass::kVideo);
  if (!opened) {
    // Copied out because the second open overwrites `opened`, and the first error is still needed
    // for the comparison.
    const Error video = opened.error();
    opened = library_.open(bridge::DeviceClass::kHid);
    if (!opened) {
      const Error hid = opened.error();
      // more_telling returns a reference to one of the two local copies, and the assignment copies
      // it before they go out of scope. If video gives kNoDevice and HID gives kBusy, the caller
      // sees kBusy; on a tie the video error is kept.
      opened = more_telling(video, hid);  // why neither class opened
    }
  }
  library_open_.store(opened.ok());
  return opened;
}

void TimedCalls::close_library() {
  // The exchange reads and clears the flag in one step, so of two simultaneous calls only one
  // reaches close, and a call while the library is not open does nothing.
  if (library_open_.exchange(false)) {
    library_.close();
  }
}

// ---------------------------------------------------------------------------------------
// Custom commands

Result<void> TimedCalls::custom(int slot, std::uint8_t command, std::size_t length,
                                std::span<const std::uint8_t> data, bool read, CustomData& answer) {
  if (!library_open()) {
    return library_closed();
  }
  // The request always carries all 32 data bytes; the library decides how many it sends.
  auto request = std::make_shared<bridge::CustomRequest>();
  request->command = command;
  // The smallest of the three bounds keeps the copy inside both source and destination: length 40
  // with 10 bytes of data copies 10. The remaining bytes keep the values the new request started
  // with.
  const std::size_t n = std::min({length, kCustomDataLength, data.size()});
  std::copy_n(data.begin(), n, request->data.begin());

  // The entry captures this pointer and the shared request by value, never `this` or the caller's
  // span, because it may still be running after this call has returned.
  bridge::BridgeLibrary* library = &library_;
  auto result = workers_.run(clock_, kCustomWait, [library, slot, request, read] {
    if (!read) {
      return library->write_custom(slot, *request);
    }
    // The request then holds what the library left there, whatever the result.
    auto reading = library->read_custom(slot, *request);
    *request = reading.value;
    return std::move(reading.status);
  });
  // Without an answer the worker may still be writing to the request, so this path reads nothing
  // from it and leaves `answer` alone.
  if (!result) {
    return no_answer(read ? "custom command read" : "custom command write", kCustomWait);
  }
  if (read) {
    // Copied back whatever the result: the request then holds what the library left there.
    answer = request->data;
  }
  return std::move(*result);
}

Reading<TimedCalls::CustomData> TimedCalls::read_custom(int slot, std::uint8_t command,
                                                        std::size_t length,
                                                        const CustomData& request) {
  // The value starts as the caller's bytes, and custom overwrites it only when the worker ended in
  // time, so a closed library or a time-out hands the request back unchanged.
  Reading<CustomData> reading{request, ok()};
  reading.status = custom(slot, command, length, request, true, reading.value);
  return reading;
}

Result<void> TimedCalls::write_custom(int slot, std::uint8_t command, std::size_t length,
                                      std::span<const std::uint8_t> data) {
  // custom needs an object to bind its output to, but does not write to it when `read` is false.
  CustomData unused{};
  return custom(slot, command, length, data, false, unused);
}

// ---------------------------------------------------------------------------------------
// I2C transfers

Result<void> TimedCalls::i2c(std::uint32_t slave, std::span<const std::uint8_t> sub_address,
                             std::span<const std::uint8_t> data_in,
                             std::span<std::uint8_t> data_out, bool read) {
  if (!library_open()) {
    return library_closed();
  }
  // This call runs on the calling thread before the worker starts, so kTransferWait does not cover
  // it. It gets only the low byte of `slave` (0x1A0 gives 0xA0), while the transfer itself gets
  // the full value.
  library_.set_i2c_option(static_cast<std::uint8_t>(slave & 0xFF), 0);

  struct Block {
    std::uint32_t slave = 0;
    std::vector<std::uint8_t> sub_address;
    std::vector<std::uint8_t> data;
  };
  // The entry holds its own reference, so after a time-out the block lives on until the worker is
  // done with it.
  auto block = std::make_shared<Block>();
  block->slave = slave;
  block->sub_address.assign(sub_address.begin(), sub_address.end());
  block->data.assign(data_in.begin(), data_in.end());

  bridge::BridgeLibrary* library = &library_;
  auto result = workers_.run(clock_, kTransferWait, [library, block, read] {
    return read ? library->read_i2c(block->slave, block->sub_address, block->data)
                : library->write_i2c(block->slave, block->sub_address, block->data);
  });
  if (!result) {
    return no_answer(read ? "I2C read" : "I2C write", kTransferWait);
  }
  if (read) {
    // `data_out` must have room for as many bytes as `data_in` held. The copy is made even when
    // the library reports a failure.
    std::copy(block->data.begin(), block->data.end(), data_out.begin());
  }
  return std::move(*result);
}

Result<void> TimedCalls::read_i2c(std::uint32_t slave, std::span<const std::uint8_t> sub_address,
                                  std::span<std::uint8_t> data) {
  // One buffer serves as both starting contents and destination, which keeps the two sizes in i2c
  // equal.
  return i2c(slave, sub_address, data, data, true);
}

Result<void> TimedCalls::write_i2c(std::uint32_t slave, std::span<const std::uint8_t> sub_address,
                                   std::span<const std::uint8_t> data) {
  return i2c(slave, sub_address, data, {}, false);
}

// ---------------------------------------------------------------------------------------
// Bridge registers

Reading<std::uint32_t> TimedCalls::read_register(std::uint16_t address, std::uint8_t length,
                                                 std::uint32_t prior) {
  if (!library_open()) {
    return {prior, library_closed()};
  }
  auto block =
      std::make_shared<bridge::RegisterRequest>(bridge::RegisterRequest{address, length, prior});
  bridge::BridgeLibrary* library = &library_;
  // The return type is spelled out so that both an Error and ok() convert to it; deduction would
  // require the returns to have one type.
  auto result = workers_.run(clock_, kTransferWait, [library, block]() -> Result<void> {
    auto read = library->read_register(block->address, block->length);
    if (!read) {
      return read.error();  // a failed read leaves the value as it was
    }
    block->value = *read;
    return ok();
  });
  if (!result) {
    return {prior, no_answer("register read", kTransferWait)};
  }
  // The worker stored the value before handing its result over under the pool's mutex, so this
  // read is ordered after that write. After a failed read it is still `prior`, returned beside the
  // error.
  return {block->value, std::move(*result)};
}

Result<void> TimedCalls::write_register(std::uint16_t address, std::uint8_t length,
                                        std::uint32_t value) {
  if (!library_open()) {
    return library_closed();
  }
  auto block =
      std::make_shared<bridge::RegisterRequest>(bridge::RegisterRequest{address, length, value});
  bridge::BridgeLibrary* library = &library_;
  auto result = workers_.run(clock_, kTransferWait, [library, block] {
    return library->write_register(block->address, block->length, block->value);
  });
  // A time-out does not say whether the register was written: the abandoned worker may still
  // complete the write later.
  if (!result) {
    return no_answer("register write", kTransferWait);
  }
  return std::move(*result);
}

}  // namespace qorvane::device
