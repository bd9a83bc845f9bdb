#include "device/timed_calls.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace qorvane::device {

// ---------------------------------------------------------------------------------------
// Library opening

TimedCalls::TimedCalls(bridge::BridgeLibrary& library, Clock& clock)
    : library_(library), clock_(clock) {}

int TimedCalls::BridgeOpen() {
  int result = library_.brVidHidCls_Init_Ex(static_cast<std::uint8_t>(bridge::DeviceClass::kVideo));
  if (result == 0) {
    result = library_.brVidHidCls_Init_Ex(static_cast<std::uint8_t>(bridge::DeviceClass::kHid));
  }
  bridge_open_.store(result != 0);
  return result;
}

void TimedCalls::BridgeClose() {
  if (bridge_open_.exchange(false)) {
    library_.brVidHidCls_Close();
  }
}

// ---------------------------------------------------------------------------------------
// Custom commands

HResult TimedCalls::custom(int device, std::uint8_t command, std::size_t length,
                           std::span<const std::uint8_t> data, bool read,
                           std::span<std::uint8_t, kCustomDataLength> answer) {
  if (!bridge_open()) {
    return kE_FAIL;
  }
  // The request always carries all 32 data bytes; the library decides how many it sends.
  auto request = std::make_shared<bridge::BrCustomRequest>();
  request->cmd = command;
  const std::size_t n = std::min({length, kCustomDataLength, data.size()});
  std::copy_n(data.begin(), n, request->data.begin());

  bridge::BridgeLibrary* library = &library_;
  const auto status = workers_.run(clock_, kCustomWait, [library, device, request, read] {
    return read ? library->brVidHidCls_CustomCmdRead(device, request.get())
                : library->brVidHidCls_CustomCmdWrite(device, request.get());
  });
  if (!status) {
    return kE_FAIL;
  }
  if (read) {
    // Copied back whatever the status: the request then holds what the library left there.
    std::copy(request->data.begin(), request->data.end(), answer.begin());
  }
  return *status;
}

HResult TimedCalls::TimedCustomRead(int device, std::uint8_t command, std::size_t length,
                                    std::span<std::uint8_t, kCustomDataLength> data) {
  return custom(device, command, length, data, true, data);
}

HResult TimedCalls::TimedCustomWrite(int device, std::uint8_t command, std::size_t length,
                                     std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, kCustomDataLength> unused{};
  return custom(device, command, length, data, false, unused);
}

// ---------------------------------------------------------------------------------------
// I2C transfers

HResult TimedCalls::i2c(std::uint32_t slave, std::span<const std::uint8_t> sub_address,
                        std::span<const std::uint8_t> data_in, std::span<std::uint8_t> data_out,
                        bool read) {
  if (!bridge_open()) {
    return kE_FAIL;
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
  const auto status = workers_.run(clock_, kTransferWait, [library, block, read] {
    const auto sub_len = static_cast<std::uint32_t>(block->sub_address.size());
    const auto data_len = static_cast<std::uint32_t>(block->data.size());
    return read ? library->brVidHidCls_I2cRead(block->slave, sub_len, block->sub_address.data(),
                                               data_len, block->data.data())
                : library->brVidHidCls_I2cWrite(block->slave, sub_len, block->sub_address.data(),
                                                data_len, block->data.data());
  });
  if (!status) {
    return kE_FAIL;
  }
  if (read) {
    std::copy(block->data.begin(), block->data.end(), data_out.begin());
  }
  return *status;
}

HResult TimedCalls::TimedI2cRead(std::uint32_t slave, std::span<const std::uint8_t> sub_address,
                                 std::span<std::uint8_t> data) {
  return i2c(slave, sub_address, data, data, true);
}

HResult TimedCalls::TimedI2cWrite(std::uint32_t slave, std::span<const std::uint8_t> sub_address,
                                  std::span<const std::uint8_t> data) {
  return i2c(slave, sub_address, data, {}, false);
}

// ---------------------------------------------------------------------------------------
// Bridge registers

HResult TimedCalls::TimedRegRead(std::uint16_t address, std::uint8_t length, std::uint32_t& value) {
  if (!bridge_open()) {
    return kE_FAIL;
  }
  auto block = std::make_shared<bridge::BrRegRequest>(bridge::BrRegRequest{address, length, value});
  bridge::BridgeLibrary* library = &library_;
  const auto status = workers_.run(clock_, kTransferWait, [library, block] {
    return library->brVidHidCls_RegRead(block->address, block->length, &block->value);
  });
  if (!status) {
    return kE_FAIL;
  }
  value = block->value;
  return *status;
}

HResult TimedCalls::TimedRegWrite(std::uint16_t address, std::uint8_t length, std::uint32_t value) {
  if (!bridge_open()) {
    return kE_FAIL;
  }
  auto block = std::make_shared<bridge::BrRegRequest>(bridge::BrRegRequest{address, length, value});
  bridge::BridgeLibrary* library = &library_;
  const auto status = workers_.run(clock_, kTransferWait, [library, block] {
    return library->brVidHidCls_RegWrite(block->address, block->length, &block->value);
  });
  return status.value_or(kE_FAIL);
}

}  // namespace qorvane::device
