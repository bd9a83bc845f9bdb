/*
 * Implements in-process named locks: handles created for one name share a State, and the handle
 * whose address is in its owner field holds the lock. A wait claims a free State; a release, or
 * the handle's destruction, clears the owner and wakes the waiters. The service's own mutex guards
 * the name map, while a State's mutex guards its owner, abandoned flag and handle count.
 */
#include "sim/sim_lock_service.h"

namespace qorvane::sim {

class SimLockService::Handle final : public NamedLock {
 public:
  Handle(Clock& clock, std::shared_ptr<State> state) : clock_(clock), state_(std::move(state)) {}

  ~Handle() override {
    std::lock_guard lock(state_->mutex);
    // Destroying the owning handle counts as a normal release, so the next wait does not report
    // kAbandoned.
    if (state_->owner == this) {
      state_->owner = nullptr;
      state_->cv.notify_all();
    }
    --state_->handles;
  }

  LockWait wait(Clock::Duration timeout) override {
    std::unique_lock lock(state_->mutex);
    const auto free = [this] { return state_->owner == nullptr; };
    // A zero or negative timeout just tries the lock. A handle that already owns it also finds it
    // taken.
    if (!free() && (timeout.count() <= 0 || !clock_.wait_for(lock, state_->cv, timeout, free))) {
      return LockWait::kTimedOut;
    }
    state_->owner = this;
    if (state_->abandoned) {
      state_->abandoned = false;
      return LockWait::kAbandoned;
    }
    return LockWait::kAcquired;
  }

  void release() override {
    std::lock_guard lock(state_->mutex);
    // After abandon() another handle may own the lock, and a late release must not free that one.
    if (state_->owner == this) {
      state_->owner = nullptr;
      state_->cv.notify_all();
    }
  }

 private:
  Clock& clock_;
  std::shared_ptr<State> state_;
};

LockService::Created SimLockService::create(std::string_view name) {
  std::shared_ptr<State> state;
  {
    std::lock_guard lock(mutex_);
    auto& slot = states_[std::string(name)];
    if (!slot) {
      slot = std::make_shared<State>();
    }
    state = slot;
  }
  bool existed = false;
  {
    std::lock_guard lock(state->mutex);
    // The State stays in the map after its last handle is gone, so the count decides, not the map
    // entry.
    existed = state->handles > 0;
    ++state->handles;
  }
  return Created{std::make_unique<Handle>(clock_, state), existed};
}

bool SimLockService::held(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = states_.find(name);
  if (it == states_.end()) {
    return false;
  }
  std::lock_guard state_lock(it->second->mutex);
  return it->second->owner != nullptr;
}

void SimLockService::abandon(const std::string& name) {
  std::shared_ptr<State> state;
  {
    std::lock_guard lock(mutex_);
    auto& slot = states_[name];
    if (!slot) {
      slot = std::make_shared<State>();
    }
    state = slot;
  }
  std::lock_guard lock(state->mutex);
  state->owner = nullptr;
  state->abandoned = true;
  state->cv.notify_all();
}

}  // namespace qorvane::sim
