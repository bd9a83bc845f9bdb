#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/named_lock.h"

namespace qorvane::sim {

// Named locks within one process: every handle is an owner of its own, so two handles to
// one name exclude each other whatever threads use them. Waits go through the clock.
class SimLockService final : public LockService {
 public:
  explicit SimLockService(Clock& clock) : clock_(clock) {}

  Created create(std::string_view name) override;

  // Test hooks: whether a name is held now; make the next wait on a name report that the
  // previous owner died holding it.
  bool held(const std::string& name) const;
  void abandon(const std::string& name);

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    const void* owner = nullptr;
    bool abandoned = false;
    int handles = 0;
  };
  class Handle;

  Clock& clock_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<State>, std::less<>> states_;
};

}  // namespace qorvane::sim
