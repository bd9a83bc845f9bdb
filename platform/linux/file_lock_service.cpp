#include "platform/linux/file_lock_service.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/linux/private_dirs.h"

namespace qorvane::linux_platform {
namespace {

constexpr std::uint8_t kHeldMark = 1;
constexpr std::uint8_t kFreeMark = 0;

UniqueFd open_lock_file(int dir, const std::string& name) {
  return UniqueFd(::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
}

int flock_retry(int fd, int operation) {
  int r = 0;
  do {
    r = ::flock(fd, operation);
  } while (r < 0 && errno == EINTR);
  return r;
}

class FileLock final : public NamedLock {
 public:
  FileLock(Clock& clock, UniqueFd lock, UniqueFd presence)
      : clock_(clock), lock_(std::move(lock)), presence_(std::move(presence)) {}

  ~FileLock() override { release(); }

  LockWait wait(Clock::Duration timeout) override {
    std::unique_lock guard(mutex_);
    if (held_) {
      return LockWait::kAcquired;  // an owner that asks again already has it
    }
    const auto deadline = clock_.now() + timeout;
    for (;;) {
      if (flock_retry(lock_.get(), LOCK_EX | LOCK_NB) == 0) {
        break;
      }
      if (errno != EWOULDBLOCK) {
        return LockWait::kFailed;
      }
      const auto now = clock_.now();
      if (now >= deadline) {
        return LockWait::kTimedOut;
      }
      const auto left = std::chrono::duration_cast<Clock::Duration>(deadline - now);
      guard.unlock();
      clock_.sleep_for(std::max(Clock::Duration{1}, std::min(kPollStep, left)));
      guard.lock();
      if (held_) {
        return LockWait::kAcquired;
      }
    }
    held_ = true;
    std::uint8_t mark = kFreeMark;
    const bool abandoned = ::pread(lock_.get(), &mark, 1, 0) == 1 && mark == kHeldMark;
    const std::uint8_t held = kHeldMark;
    // The mark is advisory: a lock that cannot be marked still excludes.
    (void)!::pwrite(lock_.get(), &held, 1, 0);
    return abandoned ? LockWait::kAbandoned : LockWait::kAcquired;
  }

  void release() override {
    std::lock_guard guard(mutex_);
    if (!held_) {
      return;
    }
    const std::uint8_t free = kFreeMark;
    (void)!::pwrite(lock_.get(), &free, 1, 0);
    flock_retry(lock_.get(), LOCK_UN);
    held_ = false;
  }

 private:
  static constexpr Clock::Duration kPollStep = FileLockService::kPollInterval;

  Clock& clock_;
  const UniqueFd lock_;
  const UniqueFd presence_;  // holds LOCK_SH for the handle's lifetime
  std::mutex mutex_;
  bool held_ = false;
};

}  // namespace

LockService::Created FileLockService::create(std::string_view name) {
  Created created;
  const UniqueFd dir = open_private_directory(directory_, false);
  if (!dir.valid()) {
    return created;
  }
  UniqueFd lock = open_lock_file(dir.get(), encode_file_name(name, ".lock"));
  UniqueFd presence = open_lock_file(dir.get(), encode_file_name(name, ".open"));
  const UniqueFd guard = open_lock_file(dir.get(), encode_file_name(name, ".guard"));
  if (!lock.valid() || !presence.valid() || !guard.valid() ||
      flock_retry(guard.get(), LOCK_EX) != 0) {
    return created;
  }
  // Under the guard nobody else holds `.open` exclusively, so exactly one of these holds:
  // nobody has it (we are first) or others share it.
  if (flock_retry(presence.get(), LOCK_EX | LOCK_NB) == 0) {
    created.already_existed = false;
  } else if (errno == EWOULDBLOCK) {
    created.already_existed = true;
  } else {
    return created;
  }
  if (flock_retry(presence.get(), LOCK_SH) != 0) {
    return created;
  }
  flock_retry(guard.get(), LOCK_UN);
  created.lock = std::make_unique<FileLock>(clock_, std::move(lock), std::move(presence));
  return created;
}

}  // namespace qorvane::linux_platform
