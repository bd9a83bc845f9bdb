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

namespace {

HResult status_of(const Result<void>& result) { return result.ok() ? kS_OK : kE_FAIL; }

}  // namespace

int TimedCalls::BridgeOpen() {
  bool opened = library_.open(bridge::DeviceClass::kVideo).ok();
  if (!opened) {
    opened = library_.open(bridge::DeviceClass::kHid).ok();
  }
  bridge_open_.store(opened);
  return opened ? 1 : 0;
}

void TimedCalls::BridgeClose() {
  if (bridge_open_.exchange(false)) {
    library_.close();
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
  auto request = std::make_shared<bridge::CustomRequest>();
  request->command = command;
  const std::size_t n = std::min({length, kCustomDataLength, data.size()});
  std::copy_n(data.begin(), n, request->data.begin());

  bridge::BridgeLibrary* library = &library_;
  const auto status = workers_.run(clock_, kCustomWait, [library, device, request, read] {
    if (!read) {
      return status_of(library->write_custom(device, *request));
    }
    // The request then holds what the library left there, whatever the status.
    const auto reading = library->read_custom(device, *request);
    *request = reading.value;
    return status_of(reading.status);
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
  library_.set_i2c_option(static_cast<std::uint8_t>(slave & 0xFF), 0);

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
    return status_of(read ? library->read_i2c(block->slave, block->sub_address, block->data)
                          : library->write_i2c(block->slave, block->sub_address, block->data));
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
  auto block =
      std::make_shared<bridge::RegisterRequest>(bridge::RegisterRequest{address, length, value});
  bridge::BridgeLibrary* library = &library_;
  const auto status = workers_.run(clock_, kTransferWait, [library, block] {
    const auto read = library->read_register(block->address, block->length);
    if (read) {
      block->value = *read;  // a failed read leaves the value as it was
    }
    return status_of(read.ok() ? ok() : Result<void>(read.error()));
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
  auto block =
      std::make_shared<bridge::RegisterRequest>(bridge::RegisterRequest{address, length, value});
  bridge::BridgeLibrary* library = &library_;
  const auto status = workers_.run(clock_, kTransferWait, [library, block] {
    return status_of(library->write_register(block->address, block->length, block->value));
  });
  return status.value_or(kE_FAIL);
}

}  // namespace qorvane::device
