#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace qorvane::sim {

// What a transfer looks like to the fault plan.
struct TransferInfo {
  std::string device;                 // device path
  std::string op;                     // the wire log's op name
  std::optional<std::uint32_t> code;  // HID report id, or property id (selector)
};

enum class FaultAction : std::uint8_t {
  kFail,    // the transfer fails, nothing reaches the device
  kHang,    // the transfer waits `hang` first, then goes through
  kVanish,  // the device is unplugged and the transfer fails
};

struct FaultRule {
  std::string device;                 // substring of the device path; empty matches every device
  std::string op;                     // exact op name; empty matches every op
  std::optional<std::uint32_t> code;  // report id or selector; empty matches any
  FaultAction action = FaultAction::kFail;
  int skip = 0;    // let this many matching transfers through first
  int times = -1;  // apply to this many matching transfers, then retire; -1: forever
  Clock::Duration hang{0};
};

// Fault injection for every simulated transfer. Rules are checked in the order they were
// added; the first that matches (and is not skipping) decides. Thread-safe.
class FaultPlan {
 public:
  void add(FaultRule rule);
  void clear();
  // The rule that applies to this transfer, counted as used; nullopt for a clean transfer.
  std::optional<FaultRule> take(const TransferInfo& transfer);

 private:
  struct Entry {
    FaultRule rule;
    int skipped = 0;
    int used = 0;
  };
  std::mutex mutex_;
  std::vector<Entry> rules_;
};

}  // namespace qorvane::sim
