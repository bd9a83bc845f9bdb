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

Error no_answer(const char* what, Clock::Duration wait) {
  return make_error(ErrorKind::kTimedOut, std::string(what) + ": no answer within " +
                                              std::to_string(wait.count()) + " ms");
}

// A library status as a result (the library answers kS_OK or a failure status).
Result<void> from_status(HResult status, const char* what) {
  if (status == kS_OK) {
    return ok();
  }
  return error_from_status(status, what);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Library opening

TimedCalls::TimedCalls(bridge::BridgeLibrary& library, Clock& clock)
    : library_(library), clock_(clock) {}

Result<void> TimedCalls::open_library() {
  int result = library_.brVidHidCls_Init_Ex(static_cast<std::uint8_t>(bridge::DeviceClass::kVideo));
  if (result == 0) {
    result = library_.brVidHidCls_Init_Ex(static_cast<std::uint8_t>(bridge::DeviceClass::kHid));
  }
  library_open_.store(result != 0);
  if (result == 0) {
    return make_error(ErrorKind::kNoDevice, "no bridge device could be opened");
  }
  return ok();
}

void TimedCalls::close_library() {
  if (library_open_.exchange(false)) {
    library_.brVidHidCls_Close();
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
  auto request = std::make_shared<bridge::BrCustomRequest>();
  request->cmd = command;
  const std::size_t n = std::min({length, kCustomDataLength, data.size()});
  std::copy_n(data.begin(), n, request->data.begin());

  bridge::BridgeLibrary* library = &library_;
  auto result = workers_.run(clock_, kCustomWait, [library, slot, request, read] {
    return read ? from_status(library->brVidHidCls_CustomCmdRead(slot, request.get()),
                              "custom command read")
                : from_status(library->brVidHidCls_CustomCmdWrite(slot, request.get()),
                              "custom command write");
  });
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
  Reading<CustomData> reading{request, ok()};
  reading.status = custom(slot, command, length, request, true, reading.value);
  return reading;
}

Result<void> TimedCalls::write_custom(int slot, std::uint8_t command, std::size_t length,
                                      std::span<const std::uint8_t> data) {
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
  library_.brVidHidCls_SetI2cOption(static_cast<std::uint8_t>(slave & 0xFF), 0);

  struct Block {
    std::uint32_t slave = 0;
    std::vector<std::uint8_t> sub_address;
    std::vector<std::uint8_t> data;
  };
  auto block = std::make_shared<Block>();
  block->slave = slave;
  block->sub_address.assign(sub_address.begin(), sub_address.end());
  block->data.assign(data_in.begin(), data_in.end());

  bridge::BridgeLibrary* library = &library_;
  auto result = workers_.run(clock_, kTransferWait, [library, block, read] {
    const auto sub_len = static_cast<std::uint32_t>(block->sub_address.size());
    const auto data_len = static_cast<std::uint32_t>(block->data.size());
    return read ? from_status(
                      library->brVidHidCls_I2cRead(block->slave, sub_len, block->sub_address.data(),
                                                   data_len, block->data.data()),
                      "I2C read")
                : from_status(library->brVidHidCls_I2cWrite(block->slave, sub_len,
                                                            block->sub_address.data(), data_len,
                                                            block->data.data()),
                              "I2C write");
  });
  if (!result) {
    return no_answer(read ? "I2C read" : "I2C write", kTransferWait);
  }
  if (read) {
    std::copy(block->data.begin(), block->data.end(), data_out.begin());
  }
  return std::move(*result);
}

Result<void> TimedCalls::read_i2c(std::uint32_t slave, std::span<const std::uint8_t> sub_address,
                                  std::span<std::uint8_t> data) {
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
  auto block = std::make_shared<bridge::BrRegRequest>(bridge::BrRegRequest{address, length, prior});
  bridge::BridgeLibrary* library = &library_;
  auto result = workers_.run(clock_, kTransferWait, [library, block] {
    return from_status(library->brVidHidCls_RegRead(block->address, block->length, &block->value),
                       "register read");
  });
  if (!result) {
    return {prior, no_answer("register read", kTransferWait)};
  }
  return {block->value, std::move(*result)};
}

Result<void> TimedCalls::write_register(std::uint16_t address, std::uint8_t length,
                                        std::uint32_t value) {
  if (!library_open()) {
    return library_closed();
  }
  auto block = std::make_shared<bridge::BrRegRequest>(bridge::BrRegRequest{address, length, value});
  bridge::BridgeLibrary* library = &library_;
  auto result = workers_.run(clock_, kTransferWait, [library, block] {
    return from_status(library->brVidHidCls_RegWrite(block->address, block->length, &block->value),
                       "register write");
  });
  if (!result) {
    return no_answer("register write", kTransferWait);
  }
  return std::move(*result);
}

}  // namespace qorvane::device
