#include "platform/windows/mutex_lock_service.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/windows/process.h"

namespace qorvane::windows_platform {
namespace {

using namespace std::chrono_literals;
using testing_windows::own_program;
using testing_windows::unique_name;

std::string ascii(const std::wstring& w) { return {w.begin(), w.end()}; }

// The second copy of this program: started with
//   --qorvane-lock-child NAME READY_EVENT FINISH_EVENT release|die
// it takes the lock, signals READY_EVENT, waits for FINISH_EVENT, then releases the lock and
// ends, or ends at once still holding it. It runs before the test framework starts.
int lock_child(const std::wstring& name, const std::wstring& ready_name,
               const std::wstring& finish_name, const std::wstring& mode) {
  MutexLockService locks;
  auto created = locks.create(ascii(name));
  if (!created.lock || created.lock->wait(Clock::Duration{0}) != LockWait::kAcquired) {
    return 10;
  }
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, ready_name.c_str());
  HANDLE finish = OpenEventW(SYNCHRONIZE, FALSE, finish_name.c_str());
  if (ready == nullptr || finish == nullptr || !SetEvent(ready) ||
      WaitForSingleObject(finish, 30000) != WAIT_OBJECT_0) {
    return 11;
  }
  if (mode == L"die") {
    TerminateProcess(GetCurrentProcess(), 0);  // no destructor, no release
  }
  created.lock->release();
  return 0;
}

const bool g_child_mode_checked = [] {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv != nullptr && argc == 6 && std::wstring(argv[1]) == L"--qorvane-lock-child") {
    const int code = lock_child(argv[2], argv[3], argv[4], argv[5]);
    ExitProcess(static_cast<UINT>(code));
  }
  LocalFree(argv);
  return true;
}();

// A child holding the lock `name` until finish() (see lock_child).
class LockChild {
 public:
  LockChild(const std::wstring& name, const std::wstring& mode)
      : ready_name_(name + L"-ready"), finish_name_(name + L"-finish") {
    ready_ = CreateEventW(nullptr, TRUE, FALSE, ready_name_.c_str());
    finish_ = CreateEventW(nullptr, TRUE, FALSE, finish_name_.c_str());
    process_ = testing_windows::start_process(
        own_program(), {L"--qorvane-lock-child", name, ready_name_, finish_name_, mode});
  }
  ~LockChild() {
    if (process_ != nullptr) {
      finish();
      CloseHandle(process_);
    }
    CloseHandle(ready_);
    CloseHandle(finish_);
  }
  LockChild(const LockChild&) = delete;
  LockChild& operator=(const LockChild&) = delete;

  bool holding() {
    return process_ != nullptr && WaitForSingleObject(ready_, 20000) == WAIT_OBJECT_0;
  }
  // Lets the child go on and waits for it to end; its exit code, or ~0 when it hangs.
  DWORD finish() {
    SetEvent(finish_);
    DWORD code = ~DWORD{0};
    if (WaitForSingleObject(process_, 20000) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process_, &code);
    }
    return code;
  }

 private:
  std::wstring ready_name_;
  std::wstring finish_name_;
  HANDLE ready_ = nullptr;
  HANDLE finish_ = nullptr;
  HANDLE process_ = nullptr;
};

class MutexLockServiceTest : public testing::Test {
 protected:
  std::wstring wide_name_ = unique_name(L"QorvaneTestLock");
  std::string name_ = ascii(wide_name_);
  MutexLockService locks_;
};

TEST_F(MutexLockServiceTest, AlreadyExistedOnlyWhileAnotherHandleIsOpen) {
  {
    auto first = locks_.create(name_);
    auto second = locks_.create(name_);
    ASSERT_TRUE(first.lock && second.lock);
    EXPECT_FALSE(first.already_existed);
    EXPECT_TRUE(second.already_existed);
  }
  auto again = locks_.create(name_);
  ASSERT_TRUE(again.lock);
  EXPECT_FALSE(again.already_existed) << "no handle is open: a new start is not a second copy";
}

TEST_F(MutexLockServiceTest, HandlesExcludeEachOtherOnOneThread) {
  auto first = locks_.create(name_);
  auto second = locks_.create(name_);
  ASSERT_TRUE(first.lock && second.lock);

  EXPECT_EQ(first.lock->wait(Clock::Duration{0}), LockWait::kAcquired);
  EXPECT_EQ(first.lock->wait(Clock::Duration{0}), LockWait::kAcquired) << "the owner asks again";
  EXPECT_EQ(second.lock->wait(Clock::Duration{0}), LockWait::kTimedOut);
  // One release gives it up, however often the owner asked.
  first.lock->release();
  EXPECT_EQ(second.lock->wait(Clock::Duration{0}), LockWait::kAcquired);
  EXPECT_EQ(first.lock->wait(Clock::Duration{0}), LockWait::kTimedOut);
  // Destroying the owner releases the lock.
  second.lock.reset();
  EXPECT_EQ(first.lock->wait(Clock::Duration{0}), LockWait::kAcquired);
}

TEST_F(MutexLockServiceTest, AnyThreadMayReleaseForTheHandle) {
  auto first = locks_.create(name_);
  auto second = locks_.create(name_);
  std::thread([&] { EXPECT_EQ(first.lock->wait(Clock::Duration{0}), LockWait::kAcquired); }).join();
  EXPECT_EQ(second.lock->wait(Clock::Duration{0}), LockWait::kTimedOut);
  std::thread([&] { first.lock->release(); }).join();
  EXPECT_EQ(second.lock->wait(Clock::Duration{0}), LockWait::kAcquired);
}

TEST_F(MutexLockServiceTest, TimedWaitWaitsItsTimeAndGetsTheLockWhenFreed) {
  auto first = locks_.create(name_);
  auto second = locks_.create(name_);
  ASSERT_EQ(first.lock->wait(Clock::Duration{0}), LockWait::kAcquired);

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(second.lock->wait(Clock::Duration{100}), LockWait::kTimedOut);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 90ms);
  EXPECT_LT(waited, 2000ms);

  // A waiter gets the lock as soon as it is given up, not at the end of its time.
  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    first.lock->release();
  });
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(second.lock->wait(Clock::Duration{10000}), LockWait::kAcquired);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5000ms);
  releaser.join();
}

TEST_F(MutexLockServiceTest, SecondProcessIsExcludedAndSeesTheGuard) {
  LockChild child(wide_name_, L"release");
  ASSERT_TRUE(child.holding());

  auto mine = locks_.create(name_);
  ASSERT_TRUE(mine.lock);
  EXPECT_TRUE(mine.already_existed) << "the single-instance guard must see the other copy";
  EXPECT_EQ(mine.lock->wait(Clock::Duration{50}), LockWait::kTimedOut);

  EXPECT_EQ(child.finish(), 0U);
  EXPECT_EQ(mine.lock->wait(Clock::Duration{0}), LockWait::kAcquired) << "released properly";
}

TEST_F(MutexLockServiceTest, LockOfAProcessThatDiedHoldingItIsAbandoned) {
  LockChild child(wide_name_, L"die");
  ASSERT_TRUE(child.holding());
  auto mine = locks_.create(name_);
  ASSERT_TRUE(mine.lock);
  EXPECT_EQ(mine.lock->wait(Clock::Duration{0}), LockWait::kTimedOut);

  child.finish();
  EXPECT_EQ(mine.lock->wait(Clock::Duration{1000}), LockWait::kAbandoned);
  // Abandoned still means acquired: the others are kept out until it is released.
  auto other = locks_.create(name_);
  EXPECT_EQ(other.lock->wait(Clock::Duration{0}), LockWait::kTimedOut);
  mine.lock->release();
  EXPECT_EQ(other.lock->wait(Clock::Duration{0}), LockWait::kAcquired);
}

TEST_F(MutexLockServiceTest, NamesAreIndependentAndUnusableNamesFail) {
  auto a = locks_.create(name_ + "-a");
  auto b = locks_.create(name_ + "-b");
  ASSERT_TRUE(a.lock && b.lock);
  EXPECT_EQ(a.lock->wait(Clock::Duration{0}), LockWait::kAcquired);
  EXPECT_EQ(b.lock->wait(Clock::Duration{0}), LockWait::kAcquired);
  // A backslash names a namespace of the object manager; an unknown one cannot be created.
  const auto bad = locks_.create("NoSuchNamespace\\" + name_);
  EXPECT_EQ(bad.lock, nullptr);
}

}  // namespace
}  // namespace qorvane::windows_platform
