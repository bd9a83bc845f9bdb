#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/named_lock.h"

namespace qorvane::device {

// The lock of one box's exchanges. A command that takes several transfers (a HID command and
// its answer, a codec access, a read-modify-write, the probe's classification reads, the
// restore's writes) holds it from its first transfer to its last, so no other thread or
// program talking to the same box gets between them. It is a named lock per box (keyed by
// the box's identity and where it is plugged in), so programs sharing one box take turns and
// two boxes never wait for each other; the operating system drops it with a process that
// dies holding it.
//
// Holds nest on one thread: a restore holds the lock across the commands it runs, and each
// command's own hold then shares it. The bridge library's lock is only ever taken inside an
// exchange, never the other way round.
class ExchangeLock {
 public:
  // How long an exchange waits for another program's exchange on the same box.
  static constexpr Clock::Duration kWait{3000};

  ExchangeLock(LockService& locks, Clock& clock);
  ExchangeLock(const ExchangeLock&) = delete;
  ExchangeLock& operator=(const ExchangeLock&) = delete;

  // Names the box later exchanges go to (empty: none; exchanges then exclude only this
  // process's threads). Waits for an exchange under way in this process to end first, so it
  // must not be called from inside one.
  void bind(const std::string& box_key);
  const std::string& box_key() const { return key_; }

  // A hold ends on the thread that took it.
  class [[nodiscard]] Hold {
   public:
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&&) = delete;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

    // kBusy when another program kept the box past the wait.
    const Result<void>& status() const { return status_; }
    bool held() const { return status_.ok(); }

   private:
    friend class ExchangeLock;
    Hold(ExchangeLock* lock, Result<void> status) : lock_(lock), status_(std::move(status)) {}
    ExchangeLock* lock_;  // null when nothing is to be released
    Result<void> status_;
  };

  Hold hold();

  // Without the lock every hold succeeds at once and excludes nothing: for measuring what
  // the lock costs, and for showing what goes wrong without it. On by default.
  void set_enabled(bool enabled);

  // The name of a box's lock for a key (what other programs derive from the same box).
  static std::string lock_name(const std::string& box_key);

 private:
  Result<void> acquire();
  void release();

  LockService& locks_;
  Clock& clock_;
  std::mutex mutex_;
  std::condition_variable free_;
  std::thread::id owner_;
  int depth_ = 0;
  std::atomic<bool> enabled_{true};
  std::string key_;
  std::unique_ptr<NamedLock> named_;  // of the bound box; null when none
};

}  // namespace qorvane::device
