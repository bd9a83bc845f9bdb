#pragma once

#include "platform/platform.h"
#include "platform/wire_log.h"
#include "sim/memory_state_store.h"
#include "sim/sim_lock_service.h"
#include "sim/virtual_bus.h"

namespace qorvane::sim {

// The whole simulated platform: one virtual bus for USB presence, HID, video capture and
// notifications, an in-memory state store, in-process named locks and the given clock.
class SimPlatform {
 public:
  explicit SimPlatform(Clock& clock = system_clock());

  Platform platform();

  VirtualBus& bus() { return bus_; }
  WireLog& wire() { return wire_; }
  MemoryStateStore& state() { return state_; }
  SimLockService& locks() { return locks_; }
  Clock& clock() { return clock_; }

 private:
  Clock& clock_;
  WireLog wire_;
  VirtualBus bus_;
  MemoryStateStore state_;
  SimLockService locks_;
};

}  // namespace qorvane::sim
