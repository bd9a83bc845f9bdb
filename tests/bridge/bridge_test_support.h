#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/bridge_library.h"
#include "platform/trace.h"
#include "platform/wire_log.h"
#include "sim/bridge_chip/simulated_bridge.h"
#include "sim/fake_clock.h"
#include "sim/sim_platform.h"

namespace qorvane::bridge::testing {

// "08 A0 01 02" -> bytes.
inline std::vector<std::uint8_t> hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
  }
  return out;
}

// `prefix` followed by zeros up to `size` bytes.
inline std::vector<std::uint8_t> padded(const std::string& prefix, std::size_t size,
                                        std::uint8_t fill = 0) {
  auto out = hex(prefix);
  out.resize(size, fill);
  return out;
}

// Collects the trace texts while alive.
class TraceCapture {
 public:
  TraceCapture() {
    trace::set_sink([this](std::string_view text) {
      std::lock_guard lock(mutex_);
      texts_.emplace_back(text);
    });
  }
  ~TraceCapture() { trace::clear_sink(); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  bool contains(const std::string& text) const {
    for (const auto& t : texts()) {
      if (t == text) {
        return true;
      }
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

// A library outcome as a status: kS_OK or kE_FAIL.
template <typename T>
HResult hresult(const Result<T>& result) {
  return result.ok() ? kS_OK : kE_FAIL;
}
// The kind of a failed outcome; nothing when it succeeded.
template <typename T>
std::optional<ErrorKind> error_kind(const Result<T>& result) {
  if (result.ok()) {
    return std::nullopt;
  }
  return result.error().kind;
}
// 1 when the opening found a device, else 0.
inline int opened(const Result<void>& result) { return result.ok() ? 1 : 0; }
// A register read into `value`, which a failed read leaves as it was.
inline Result<void> read_into(const Result<std::uint32_t>& read, std::uint32_t& value) {
  if (!read) {
    return read.error();
  }
  value = *read;
  return ok();
}
// A custom read in place: `request` then holds what the library left there.
inline Result<void> custom_read(BridgeLibrary& library, int slot, CustomRequest& request) {
  auto reading = library.read_custom(slot, request);
  request = reading.value;
  return reading.status;
}

// A simulated platform with the library on it; waits are recorded and shortened, sleeps
// are recorded and skipped.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() { sim.wire().set_capture(true); }

  sim::VirtualBus::DeviceId plug(sim::VirtualUsbDevice device) {
    return sim.bus().plug(std::move(device));
  }
  std::vector<WireRecord> wire() { return sim.wire().records(); }
  void clear_wire() { sim.wire().clear(); }

  // Transfers of one op (xu.set, hid.get_feature ...), optionally of one selector or report.
  std::vector<WireRecord> ops(const std::string& op) {
    std::vector<WireRecord> out;
    for (const auto& r : wire()) {
      if (r.op == op) {
        out.push_back(r);
      }
    }
    return out;
  }

  sim::FakeClock clock{0.0, 0.01};
  sim::SimPlatform sim{clock};
  BridgeLibrary lib{sim.platform()};
};

// A compact view of a property transfer for comparisons: "set 26 a0 01 02 00 ...".
inline std::string describe(const WireRecord& r) {
  std::string s = r.op;
  if (r.sel) {
    s += " " + std::to_string(*r.sel);
  }
  if (r.report) {
    s += " r" + std::to_string(*r.report);
  }
  return s;
}

}  // namespace qorvane::bridge::testing
