#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/named_lock.h"

namespace qorvane::linux_platform {

// Named locks as file locks in a private directory of the user (see private_dirs.h). A name
// maps to three files:
//   <name>.lock   the lock itself: flock(LOCK_EX) on a descriptor of the handle's own, so two
//                 handles exclude each other within one process as across processes; its
//                 first byte is 1 while an owner holds it, which tells a later owner that its
//                 predecessor died holding it (kAbandoned);
//   <name>.open   every handle holds flock(LOCK_SH) on it for its lifetime, which is how a
//                 new handle learns that another handle to the name is open
//                 (`already_existed`), in any process of the user;
//   <name>.guard  held exclusively for the moment a handle checks and joins `.open`.
// The kernel drops all three with the process, so a lock dies with its owner. Timed waits
// poll through the injected clock.
class FileLockService final : public LockService {
 public:
  // `directory`: where the lock files go; "" makes every create fail.
  FileLockService(Clock& clock, std::string directory)
      : clock_(clock), directory_(std::move(directory)) {}

  Created create(std::string_view name) override;
  // A robust, process-shared mutex in a file of the directory (<name>.mutex, in place of
  // <name>.lock), mapped into each process: taking and releasing it while it is free costs
  // no system call, and the kernel hands it on as abandoned when its owner dies. Timed waits
  // poll through the clock; `.open` and `.guard` serve as for create().
  Created create_thread_bound(std::string_view name) override;

  // Removes the files of every lock that no handle has open, in any process, and whose name
  // begins with `prefix` and holds `part`: the locks of names no longer used. Returns how
  // many locks went.
  int remove_unused(std::string_view prefix, std::string_view part);

  // How often a timed wait tries again.
  static constexpr Clock::Duration kPollInterval{5};

 private:
  Clock& clock_;
  const std::string directory_;
};

}  // namespace qorvane::linux_platform
