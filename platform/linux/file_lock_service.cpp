#include "platform/linux/file_lock_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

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

// Joins the handles open on `name` (<name>.open, shared for the handle's lifetime) and says
// whether another was open already; an invalid descriptor when the files cannot be used.
UniqueFd join_presence(int dir, std::string_view name, bool& already_existed) {
  UniqueFd presence = open_lock_file(dir, encode_file_name(name, ".open"));
  const UniqueFd guard = open_lock_file(dir, encode_file_name(name, ".guard"));
  if (!presence.valid() || !guard.valid() || flock_retry(guard.get(), LOCK_EX) != 0) {
    return {};
  }
  // Under the guard nobody else holds `.open` exclusively, so exactly one of these holds:
  // nobody has it (we are first) or others share it.
  if (flock_retry(presence.get(), LOCK_EX | LOCK_NB) == 0) {
    already_existed = false;
  } else if (errno == EWOULDBLOCK) {
    already_existed = true;
  } else {
    return {};
  }
  if (flock_retry(presence.get(), LOCK_SH) != 0) {
    return {};
  }
  flock_retry(guard.get(), LOCK_UN);
  return presence;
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

// The shared part of a thread-bound lock, at the start of its file.
struct SharedMutex {
  static constexpr std::uint32_t kMagic = 0x51524D59;  // written last, once the mutex is set up
  pthread_mutex_t mutex;
  // Owners that found the lock taken and are waiting for it. Someone who finds waiters does
  // not take the lock past them but waits a turn too, so a program that takes the lock again
  // and again cannot starve the others. (A waiter killed while counted only makes later
  // owners wait one poll step.)
  std::uint32_t waiters;
  std::uint32_t magic;
};

class ThreadBoundLock final : public NamedLock {
 public:
  ThreadBoundLock(Clock& clock, UniqueFd file, UniqueFd presence, SharedMutex* shared)
      : clock_(clock), file_(std::move(file)), presence_(std::move(presence)), shared_(shared) {}

  ~ThreadBoundLock() override {
    release();
    ::munmap(shared_, sizeof(SharedMutex));
  }

  LockWait wait(Clock::Duration timeout) override {
    if (held_) {
      return LockWait::kAcquired;  // an owner that asks again already has it
    }
    const auto deadline = clock_.now() + timeout;
    bool waiting = false;
    const auto stop_waiting = [&] {
      if (waiting) {
        __atomic_fetch_sub(&shared_->waiters, 1U, __ATOMIC_RELAXED);
        waiting = false;
      }
    };
    // With others waiting, a newcomer waits its turn instead of taking the lock past them.
    bool polite = __atomic_load_n(&shared_->waiters, __ATOMIC_RELAXED) != 0 && timeout.count() > 0;
    for (;;) {
      const int r = polite ? EBUSY : ::pthread_mutex_trylock(&shared_->mutex);
      polite = false;
      if (r == 0 || r == EOWNERDEAD) {
        stop_waiting();
        if (r == EOWNERDEAD) {
          ::pthread_mutex_consistent(&shared_->mutex);
        }
        held_ = true;
        return r == 0 ? LockWait::kAcquired : LockWait::kAbandoned;
      }
      if (r != EBUSY) {
        stop_waiting();
        return LockWait::kFailed;
      }
      const auto now = clock_.now();
      if (now >= deadline) {
        stop_waiting();
        return LockWait::kTimedOut;
      }
      if (!waiting) {
        __atomic_fetch_add(&shared_->waiters, 1U, __ATOMIC_RELAXED);
        waiting = true;
      }
      const auto left = std::chrono::duration_cast<Clock::Duration>(deadline - now);
      clock_.sleep_for(std::max(Clock::Duration{1}, std::min(kPollStep, left)));
    }
  }

  void release() override {
    if (held_) {
      held_ = false;
      ::pthread_mutex_unlock(&shared_->mutex);
    }
  }

 private:
  static constexpr Clock::Duration kPollStep{1};

  Clock& clock_;
  const UniqueFd file_;
  const UniqueFd presence_;  // holds LOCK_SH for the handle's lifetime
  SharedMutex* const shared_;
  bool held_ = false;  // touched only by the thread that holds or takes the lock
};

// Maps the file's shared mutex, setting it up when the file is new or was left half made.
// The file's own flock keeps two processes from setting it up at once.
SharedMutex* map_shared_mutex(int fd) {
  if (flock_retry(fd, LOCK_EX) != 0) {
    return nullptr;
  }
  struct stat st {};
  SharedMutex* shared = nullptr;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      (st.st_size == sizeof(SharedMutex) || ::ftruncate(fd, sizeof(SharedMutex)) == 0)) {
    void* mapped = ::mmap(nullptr, sizeof(SharedMutex), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped != MAP_FAILED) {
      shared = static_cast<SharedMutex*>(mapped);
      if (shared->magic != SharedMutex::kMagic) {
        pthread_mutexattr_t attr;
        ::pthread_mutexattr_init(&attr);
        ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        const bool made = ::pthread_mutex_init(&shared->mutex, &attr) == 0;
        ::pthread_mutexattr_destroy(&attr);
        if (made) {
          shared->waiters = 0;
          __atomic_store_n(&shared->magic, SharedMutex::kMagic, __ATOMIC_RELEASE);
        } else {
          ::munmap(mapped, sizeof(SharedMutex));
          shared = nullptr;
        }
      }
    }
  }
  flock_retry(fd, LOCK_UN);
  return shared;
}

}  // namespace

LockService::Created FileLockService::create_thread_bound(std::string_view name) {
  Created created;
  const UniqueFd dir = open_private_directory(directory_, false);
  if (!dir.valid()) {
    return created;
  }
  UniqueFd file = open_lock_file(dir.get(), encode_file_name(name, ".mutex"));
  UniqueFd presence = join_presence(dir.get(), name, created.already_existed);
  if (!file.valid() || !presence.valid()) {
    return created;
  }
  SharedMutex* shared = map_shared_mutex(file.get());
  if (shared == nullptr) {
    return created;
  }
  created.lock =
      std::make_unique<ThreadBoundLock>(clock_, std::move(file), std::move(presence), shared);
  return created;
}

LockService::Created FileLockService::create(std::string_view name) {
  Created created;
  const UniqueFd dir = open_private_directory(directory_, false);
  if (!dir.valid()) {
    return created;
  }
  UniqueFd lock = open_lock_file(dir.get(), encode_file_name(name, ".lock"));
  UniqueFd presence = join_presence(dir.get(), name, created.already_existed);
  if (!lock.valid() || !presence.valid()) {
    return created;
  }
  created.lock = std::make_unique<FileLock>(clock_, std::move(lock), std::move(presence));
  return created;
}

int FileLockService::remove_unused(std::string_view prefix, std::string_view part) {
  const UniqueFd dir = open_private_directory(directory_, false);
  if (!dir.valid()) {
    return 0;
  }
  const std::string head = encode_file_name(prefix, "");
  const std::string middle = encode_file_name(part, "");
  constexpr std::string_view kGuard = ".guard";
  std::vector<std::string> names;
  {
    const int listing = ::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (entries == nullptr) {
      if (listing >= 0) {
        ::close(listing);
      }
      return 0;
    }
    while (const dirent* entry = ::readdir(entries)) {
      const std::string_view file = entry->d_name;
      if (file.size() > kGuard.size() && file.ends_with(kGuard) && file.starts_with(head) &&
          file.find(middle) != std::string_view::npos) {
        names.emplace_back(file.substr(0, file.size() - kGuard.size()));
      }
    }
    ::closedir(entries);  // closes `listing` too
  }
  int removed = 0;
  for (const std::string& name : names) {
    // Every handle holds `.open` shared for its lifetime and joins under `.guard`: with both
    // taken here, no handle is open and none can join until the files are gone.
    const UniqueFd guard(
        ::openat(dir.get(), (name + ".guard").c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!guard.valid() || flock_retry(guard.get(), LOCK_EX | LOCK_NB) != 0) {
      continue;
    }
    const UniqueFd presence(
        ::openat(dir.get(), (name + ".open").c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (presence.valid() && flock_retry(presence.get(), LOCK_EX | LOCK_NB) != 0) {
      continue;
    }
    for (const char* suffix : {".mutex", ".lock", ".open", ".guard"}) {
      (void)::unlinkat(dir.get(), (name + suffix).c_str(), 0);
    }
    ++removed;
  }
  return removed;
}

}  // namespace qorvane::linux_platform
