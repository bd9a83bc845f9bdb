#include "platform/windows/mutex_lock_service.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/windows/win_util.h"

namespace qorvane::windows_platform {
namespace {

// The longest finite wait WaitForSingleObject takes (INFINITE is one more).
constexpr DWORD kMaxWaitMs = 0xFFFFFFFEU;

DWORD to_wait_ms(Clock::Duration timeout) {
  if (timeout.count() <= 0) {
    return 0;
  }
  return static_cast<DWORD>(std::min<long long>(timeout.count(), kMaxWaitMs));
}

class MutexLock final : public NamedLock {
 public:
  explicit MutexLock(UniqueHandle mutex) : mutex_(std::move(mutex)) {}

  ~MutexLock() override {
    {
      std::lock_guard lock(m_);
      if (!owner_.joinable()) {
        return;
      }
      job_ = Job::kStop;
    }
    cv_.notify_all();
    owner_.join();
  }

  LockWait wait(Clock::Duration timeout) override {
    std::unique_lock lock(m_);
    if (held_) {
      return LockWait::kAcquired;  // an owner that asks again already has it
    }
    if (!owner_.joinable()) {
      owner_ = std::thread([this] { run(); });
    }
    return run_job(lock, Job::kWait, to_wait_ms(timeout));
  }

  void release() override {
    std::unique_lock lock(m_);
    if (held_) {
      run_job(lock, Job::kRelease, 0);
    }
  }

 private:
  enum class Job : std::uint8_t { kNone, kWait, kRelease, kStop };

  // Hands one job to the owner thread and waits for its result; `lock` holds m_.
  LockWait run_job(std::unique_lock<std::mutex>& lock, Job job, DWORD wait_ms) {
    // One caller at a time: another caller's job finishes first.
    cv_.wait(lock, [this] { return job_ == Job::kNone; });
    // The state may have changed while another caller's job ran.
    if (job == Job::kWait && held_) {
      return LockWait::kAcquired;
    }
    if (job == Job::kRelease && !held_) {
      return LockWait::kAcquired;
    }
    job_ = job;
    wait_ms_ = wait_ms;
    done_ = false;
    cv_.notify_all();
    cv_.wait(lock, [this] { return done_; });
    done_ = false;
    job_ = Job::kNone;
    cv_.notify_all();
    return result_;
  }

  // The owner thread: the only thread that waits on and releases the mutex.
  void run() {
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait(lock, [this] { return job_ != Job::kNone && !done_; });
      const Job job = job_;
      if (job == Job::kStop) {
        if (held_) {
          ReleaseMutex(mutex_.get());
          held_ = false;
        }
        return;
      }
      const DWORD wait_ms = wait_ms_;
      lock.unlock();
      LockWait result = LockWait::kFailed;
      if (job == Job::kWait) {
        switch (WaitForSingleObject(mutex_.get(), wait_ms)) {
          case WAIT_OBJECT_0:
            result = LockWait::kAcquired;
            break;
          case WAIT_ABANDONED:
            result = LockWait::kAbandoned;
            break;
          case WAIT_TIMEOUT:
            result = LockWait::kTimedOut;
            break;
          default:
            break;
        }
      } else {
        ReleaseMutex(mutex_.get());
      }
      lock.lock();
      if (job == Job::kWait) {
        held_ = lock_acquired(result);
      } else {
        held_ = false;
      }
      result_ = result;
      done_ = true;
      cv_.notify_all();
    }
  }

  const UniqueHandle mutex_;
  std::mutex m_;
  std::condition_variable cv_;
  std::thread owner_;
  Job job_ = Job::kNone;
  DWORD wait_ms_ = 0;
  bool done_ = false;
  bool held_ = false;
  LockWait result_ = LockWait::kFailed;
};

}  // namespace

LockService::Created MutexLockService::create(std::string_view name) {
  Created created;
  const std::wstring wide = widen(name);
  if (wide.empty()) {
    return created;
  }
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, wide.c_str()));
  // Read at once: nothing may run between the creation and the error it leaves.
  const DWORD error = GetLastError();
  if (!mutex.valid()) {
    return created;
  }
  created.already_existed = error == ERROR_ALREADY_EXISTS;
  created.lock = std::make_unique<MutexLock>(std::move(mutex));
  return created;
}

}  // namespace qorvane::windows_platform
