#pragma once

#include "platform/named_lock.h"

namespace qorvane::windows_platform {

// Named locks as named mutexes of the user's session (CreateMutexW, not initially owned;
// the name is used as the core gives it, without a namespace prefix). `already_existed` is
// the creation's ERROR_ALREADY_EXISTS. A wait is WaitForSingleObject with the time-out,
// WAIT_ABANDONED (the previous owner ended holding it) counts as kAbandoned, and release is
// ReleaseMutex.
//
// A mutex belongs to a thread and counts recursive waits, while the seam makes each handle
// one owner whatever thread uses it. So every handle that waits gets an owner thread of its
// own that does the waiting and releasing on the caller's behalf: two handles exclude each
// other also within one thread of one process, any thread may release, and a process that
// ends holding the lock leaves the mutex abandoned for the next owner.
class MutexLockService final : public LockService {
 public:
  Created create(std::string_view name) override;
};

}  // namespace qorvane::windows_platform
