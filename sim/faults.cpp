/*
 * Picks the fault for a transfer by walking the rules in order under one lock, with counters in
 * each entry deciding when its rule starts and retires.
 */
#include "sim/faults.h"

namespace qorvane::sim {

void FaultPlan::add(FaultRule rule) {
  std::lock_guard lock(mutex_);
  rules_.push_back(Entry{std::move(rule)});
}

void FaultPlan::clear() {
  std::lock_guard lock(mutex_);
  rules_.clear();
}

std::optional<FaultRule> FaultPlan::take(const TransferInfo& transfer) {
  std::lock_guard lock(mutex_);
  for (Entry& e : rules_) {
    const FaultRule& r = e.rule;
    if (r.times >= 0 && e.used >= r.times) {
      continue;
    }
    if (!r.device.empty() && transfer.device.find(r.device) == std::string::npos) {
      continue;
    }
    if (!r.op.empty() && r.op != transfer.op) {
      continue;
    }
    if (r.code && r.code != transfer.code) {
      continue;
    }
    // With skip 2 and times 1, the third match gets the rule; skipped matches still fall through
    // to later rules.
    if (e.skipped < r.skip) {
      ++e.skipped;
      continue;
    }
    ++e.used;
    return r;
  }
  return std::nullopt;
}

}  // namespace qorvane::sim
