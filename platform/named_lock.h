#pragma once

#include <memory>
#include <string_view>

#include "platform/clock.h"

namespace qorvane {

enum class LockWait : std::uint8_t {
  kAcquired,
  kAbandoned,  // acquired, but its previous owner died holding it
  kTimedOut,
  kFailed,
};

constexpr bool lock_acquired(LockWait w) {
  return w == LockWait::kAcquired || w == LockWait::kAbandoned;
}

// A named lock shared by every thread of every process of the user's session. Each handle
// is one owner: two handles to the same name exclude each other even within one process.
class NamedLock {
 public:
  NamedLock() = default;
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;
  virtual ~NamedLock() = default;  // releases the lock if held

  // Waits at most `timeout` (0: try once).
  virtual LockWait wait(Clock::Duration timeout) = 0;
  virtual void release() = 0;
};

class LockService {
 public:
  struct Created {
    std::unique_ptr<NamedLock> lock;  // nullptr when the lock could not be created
    bool already_existed = false;     // another handle to the name was open already
  };

  LockService() = default;
  LockService(const LockService&) = delete;
  LockService& operator=(const LockService&) = delete;
  virtual ~LockService() = default;

  virtual Created create(std::string_view name) = 0;
  // A lock that each holder takes and releases on one thread, around short sections, many
  // times a second: a backend may give a cheaper form (no system call while nobody else
  // holds it). A name is always created the same way, never with both calls. It still dies
  // with a process that holds it (kAbandoned for the next owner).
  virtual Created create_thread_bound(std::string_view name) { return create(name); }
};

}  // namespace qorvane
