/*
 * Runs the file lock service against a temporary directory and checks who may hold a named lock,
 * both within one process and across two. Each lock test opens handles by name and then tries them
 * with waits. The cross-process tests follow one order: a child takes the lock and signals through
 * one pipe, the parent probes the same name, and a second pipe lets the child exit so that the
 * parent can see what is left. The later tests cover which directories are accepted, how the
 * runtime directory is chosen and how names become file names.
 */
#include "platform/linux/file_lock_service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <numeric>

#include <gtest/gtest.h>

#include "platform/linux/linux_platform.h"
#include "platform/linux/private_dirs.h"
#include "sim/fake_clock.h"
#include "tests/linux/temp_dir.h"

namespace qorvane::linux_platform {
namespace {

using testing_linux::join;
using testing_linux::spawn;
using testing_linux::TempDir;

// A one-byte message over a pipe, for handshakes with a child process.
class Pipe {
 public:
  // If the pipe cannot be made, both ends become -1, so send() and receive() return false and the
  // destructor closes nothing.
  Pipe() {
    if (::pipe(fds_.data()) != 0) {
      fds_ = {-1, -1};
    }
  }
  ~Pipe() {
    for (const int fd : fds_) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  bool send() { return ::write(fds_[1], "x", 1) == 1; }
  // Blocks until a byte arrives. End of file makes read return 0, which counts as failure just
  // like an error.
  bool receive() {
    char c = 0;
    return ::read(fds_[0], &c, 1) == 1;
  }

 private:
  std::array<int, 2> fds_{};
};

class FileLockServiceTest : public testing::Test {
 protected:
  // Order matters: locks_ is built from clock_ and dir_, so both must be declared before it, and
  // they are destroyed after it.
  TempDir dir_;
  sim::FakeClock clock_{0.0, 0.0};
  FileLockService locks_{clock_, dir_.path()};
};

TEST_F(FileLockServiceTest, TwoHandlesInOneProcessExcludeEachOther) {
  auto first = locks_.create("Qorvane");
  auto second = locks_.create("Qorvane");
  // already_existed depends on open handles, not on ownership: second reports true although nobody
  // has waited yet.
  ASSERT_TRUE(first.lock && second.lock);
  EXPECT_FALSE(first.already_existed);
  EXPECT_TRUE(second.already_existed);

  EXPECT_EQ(first.lock->wait(Clock::Duration{0}), LockWait::kAcquired);
  // A zero duration makes the wait a single try, so a held lock gives kTimedOut at once instead of
  // blocking the test.
  EXPECT_EQ(second.lock->wait(Clock::Duration{0}), LockWait::kTimedOut);
  first.lock->release();
  EXPECT_EQ(second.lock->wait(Clock::Duration{0}), LockWait::kAcquired);
  // Destroying the owner releases the lock.
  second.lock.reset();
  // The result is kAcquired and not kAbandoned: destroying a handle that owns the lock counts as
  // an orderly release.
  EXPECT_EQ(first.lock->wait(Clock::Duration{0}), LockWait::kAcquired);
  // Other names are independent.
  auto other = locks_.create("Bridge VideoClass HidClass Library");
  ASSERT_TRUE(other.lock);
  EXPECT_FALSE(other.already_existed);
  EXPECT_EQ(other.lock->wait(Clock::Duration{0}), LockWait::kAcquired);
}

TEST_F(FileLockServiceTest, AlreadyExistedOnlyWhileAnotherHandleIsOpen) {
  using Create = LockService::Created (FileLockService::*)(std::string_view);
  // Both kinds of lock must pass the same checks. The handles of one pass are closed before the
  // next begins, so the shared name starts unused each time.
  for (const Create create : {&FileLockService::create, &FileLockService::create_thread_bound}) {
    {
      auto first = (locks_.*create)("Qorvane");
      ASSERT_TRUE(first.lock);
      EXPECT_FALSE(first.already_existed);
      auto second = (locks_.*create)("Qorvane");
      ASSERT_TRUE(second.lock);
      EXPECT_TRUE(second.already_existed);
    }
    // The files stay behind, but no handle is open: a new start is not a second copy.
    auto again = (locks_.*create)("Qorvane");
    ASSERT_TRUE(again.lock);
    EXPECT_FALSE(again.already_existed);
  }
}

TEST_F(FileLockServiceTest, TimedWaitPollsThroughTheClockUntilTheTimeout) {
  auto owner = locks_.create("busy");
  auto waiter = locks_.create("busy");
  ASSERT_EQ(owner.lock->wait(Clock::Duration{0}), LockWait::kAcquired);
  clock_.clear();
  // Read just before the wait, so the elapsed time below belongs to the waiter's call alone.
  const auto start = clock_.now();
  EXPECT_EQ(waiter.lock->wait(Clock::Duration{100}), LockWait::kTimedOut);
  EXPECT_GE(clock_.now() - start, Clock::Duration{100});
  // The wait was spent in the clock's sleeps, never longer than one poll step each.
  const auto sleeps = clock_.sleeps();
  // With no recorded sleeps the loop below would check nothing and still pass.
  ASSERT_FALSE(sleeps.empty());
  const auto total = std::accumulate(sleeps.begin(), sleeps.end(), Clock::Duration{0});
  // The last sleep has to be cut to the time left. With a poll step of 30, for example, sleeps of
  // 30, 30, 30 and 10 pass, but a fourth sleep of 30 would total 120 and fail.
  EXPECT_LE(total, Clock::Duration{100});
  for (const auto s : sleeps) {
    EXPECT_LE(s, FileLockService::kPollInterval);
  }
}

TEST_F(FileLockServiceTest, SecondProcessIsBlockedAndSeesAnAbandonedLock) {
  Pipe ready;
  Pipe finish;
  const pid_t child = spawn([&] {
    auto created = locks_.create("Qorvane");
    // A test assertion failing in the child would not reach the parent's results, so the child
    // reports failure as exit status 1, which the parent checks through join().
    if (!created.lock || created.already_existed ||
        created.lock->wait(Clock::Duration{0}) != LockWait::kAcquired) {
      return 1;
    }
    ready.send();
    finish.receive();
    ::_exit(0);  // dies holding the lock: no destructor runs
  });
  // Waits until the child owns the lock; without this the checks below would race with the child's
  // start.
  ASSERT_TRUE(ready.receive());

  auto second = locks_.create("Qorvane");
  ASSERT_TRUE(second.lock);
  EXPECT_TRUE(second.already_existed) << "the single-instance guard must see the first copy";
  EXPECT_EQ(second.lock->wait(Clock::Duration{0}), LockWait::kTimedOut);

  finish.send();
  // The child must be gone before the next wait, because its exit is what frees the lock.
  EXPECT_EQ(join(child), 0);
  // The lock died with its owner, who never released it.
  EXPECT_EQ(second.lock->wait(Clock::Duration{0}), LockWait::kAbandoned);
  // kAbandoned still grants ownership, so the lock has to be released like any other. The next
  // wait then gives kAcquired: the abandoned state is reported once.
  second.lock->release();
  EXPECT_EQ(second.lock->wait(Clock::Duration{0}), LockWait::kAcquired);
}

// The thread-bound form: a process-shared mutex in the directory, handed on as abandoned
// when its owner dies, excluding other processes and other handles of this one.
TEST_F(FileLockServiceTest, ThreadBoundLockExcludesOtherProcessesAndDiesWithItsOwner) {
  Pipe ready;
  Pipe finish;
  const pid_t child = spawn([&] {
    auto created = locks_.create_thread_bound("Qorvane box 2e7a:0c01 /dev/hidraw3");
    if (!created.lock || created.lock->wait(Clock::Duration{0}) != LockWait::kAcquired) {
      return 1;
    }
    ready.send();
    finish.receive();
    ::_exit(0);  // dies holding the lock
  });
  ASSERT_TRUE(ready.receive());

  auto second = locks_.create_thread_bound("Qorvane box 2e7a:0c01 /dev/hidraw3");
  // This name differs from the other only in its last character, which must be enough to make a
  // separate lock.
  auto other_box = locks_.create_thread_bound("Qorvane box 2e7a:0c01 /dev/hidraw4");
  ASSERT_TRUE(second.lock);
  ASSERT_TRUE(other_box.lock);
  EXPECT_EQ(second.lock->wait(Clock::Duration{0}), LockWait::kTimedOut);
  EXPECT_EQ(other_box.lock->wait(Clock::Duration{0}), LockWait::kAcquired)
      << "another box's lock is its own";

  finish.send();
  EXPECT_EQ(join(child), 0);
  EXPECT_EQ(second.lock->wait(Clock::Duration{0}), LockWait::kAbandoned);
  second.lock->release();

  // Two handles of one process exclude each other too.
  auto third = locks_.create_thread_bound("Qorvane box 2e7a:0c01 /dev/hidraw3");
  // kAcquired here also shows that the release above ended the abandoned state.
  ASSERT_EQ(second.lock->wait(Clock::Duration{0}), LockWait::kAcquired);
  EXPECT_EQ(third.lock->wait(Clock::Duration{0}), LockWait::kTimedOut);
  second.lock->release();
  EXPECT_EQ(third.lock->wait(Clock::Duration{0}), LockWait::kAcquired);
  third.lock->release();
}

// Box locks named as earlier versions named them are left over once a box's lock is named
// after its bus position and node: the platform removes their files when no program has them
// open, and leaves every other lock and every lock in use alone.
TEST_F(FileLockServiceTest, UnusedLocksOfOldBoxNamesAreRemoved) {
  const std::string old_unused = "Qorvane box 2e7a:0c01 ##?#usb#vid_2e7a&pid_0c01&mi_00#1-2#video0";
  const std::string old_in_use = "Qorvane box 2e7a:0c01 ##?#usb#vid_2e7a&pid_0c01&mi_00#1-3#video1";
  // Begins with the same text as the old names, so removal cannot go by the box id alone.
  const std::string current = "Qorvane box 2e7a:0c01 at 1-2 /dev/video0";
  // Counts how many of a lock's three files exist, from 0 to 3, using the same name encoding as
  // the service.
  const auto files_of = [&](const std::string& name) {
    int n = 0;
    for (const char* suffix : {".mutex", ".open", ".guard"}) {
      n += std::filesystem::exists(dir_.path() + "/" + encode_file_name(name, suffix)) ? 1 : 0;
    }
    return n;
  };
  (void)locks_.create_thread_bound(old_unused);
  (void)locks_.create_thread_bound(current);
  (void)locks_.create_thread_bound("Bridge VideoClass HidClass Library");
  // The handles from the calls above are dropped at once and leave only their files behind; this
  // one stays open and owned throughout the removal.
  auto in_use = locks_.create_thread_bound(old_in_use);
  ASSERT_TRUE(in_use.lock);
  ASSERT_EQ(in_use.lock->wait(Clock::Duration{0}), LockWait::kAcquired);
  ASSERT_EQ(files_of(old_unused), 3);

  // Constructing the platform on the same directory does the removal; no further call is needed.
  linux_platform::LinuxPlatform platform(clock_, dir_.path(), dir_.path());
  EXPECT_EQ(files_of(old_unused), 0);
  EXPECT_EQ(files_of(old_in_use), 3) << "a program still has it";
  EXPECT_EQ(files_of(current), 3);
  EXPECT_EQ(files_of("Bridge VideoClass HidClass Library"), 3);
  // Had the files in use been removed, this call would make new ones and the wait would succeed,
  // giving two owners for one name.
  auto other = locks_.create_thread_bound(old_in_use);
  EXPECT_EQ(other.lock->wait(Clock::Duration{0}), LockWait::kTimedOut) << "still one lock";

  in_use.lock->release();
  // Releasing is not enough: an open handle still counts as use, so both must be closed before
  // removal.
  in_use.lock.reset();
  other.lock.reset();
  // The result counts locks, not files: one name goes, along with its three files.
  EXPECT_EQ(locks_.remove_unused(kOldBoxLockPrefix, kOldBoxLockPart), 1);
  EXPECT_EQ(files_of(old_in_use), 0);
}

TEST_F(FileLockServiceTest, AnotherUsersRuntimeDirectoryIsNotBlocked) {
  // Both processes run as the same user here; the separate directory alone keeps the equal names
  // apart.
  TempDir other_user;
  FileLockService other(clock_, other_user.path());
  Pipe ready;
  Pipe finish;
  const pid_t child = spawn([&] {
    auto created = other.create("Qorvane");
    if (!created.lock || created.lock->wait(Clock::Duration{0}) != LockWait::kAcquired) {
      return 1;
    }
    ready.send();
    finish.receive();
    return 0;
  });
  ASSERT_TRUE(ready.receive());
  auto mine = locks_.create("Qorvane");
  ASSERT_TRUE(mine.lock);
  EXPECT_FALSE(mine.already_existed);
  EXPECT_EQ(mine.lock->wait(Clock::Duration{0}), LockWait::kAcquired);
  finish.send();
  EXPECT_EQ(join(child), 0);
}

TEST_F(FileLockServiceTest, NamesStayInsideTheDirectory) {
  // Used as a plain path, this name would climb out of the directory and land in "escape" beside
  // it.
  auto created = locks_.create("../escape/Global\\x");
  ASSERT_TRUE(created.lock);
  EXPECT_EQ(created.lock->wait(Clock::Duration{0}), LockWait::kAcquired);
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::path(dir_.path()).parent_path() / "escape"));
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().parent_path(), dir_.path());
  }
}

TEST(FileLockDirectory, RefusesDirectoriesThatOthersCouldTamperWith) {
  sim::FakeClock clock;
  TempDir base;
  const std::string open_dir = base / "open";
  ASSERT_EQ(::mkdir(open_dir.c_str(), 0700), 0);
  // The umask may strip bits from the mode given to mkdir, so chmod sets the exact mode.
  ASSERT_EQ(::chmod(open_dir.c_str(), 0777), 0);
  const std::string link = base / "link";
  // The link points to a directory that is itself acceptable, so a refusal can only be due to the
  // link.
  ASSERT_EQ(::symlink(base.path().c_str(), link.c_str()), 0);
  const std::string foreign = base / "foreign";
  ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
  // Giving a directory to another user needs privileges; without them the ownership check below is
  // skipped.
  const bool can_chown = ::chown(foreign.c_str(), 65534, 65534) == 0;

  EXPECT_FALSE(FileLockService(clock, open_dir).create("Qorvane").lock) << "world-writable";
  EXPECT_FALSE(FileLockService(clock, link).create("Qorvane").lock) << "symbolic link";
  EXPECT_FALSE(FileLockService(clock, base / "missing").create("Qorvane").lock);
  EXPECT_FALSE(FileLockService(clock, "").create("Qorvane").lock);
  if (can_chown) {
    EXPECT_FALSE(FileLockService(clock, foreign).create("Qorvane").lock) << "not the user's";
  }
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // Keeps the name pointer without copying the text, so the name must outlive this object; string
  // literals do.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      // Copied because the setenv call below may invalidate the pointer that getenv returned.
      old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty when the variable was not set, which the destructor restores with unsetenv; a variable
  // set to an empty string is put back as such.
  std::optional<std::string> old_;
};

TEST(FileLockDirectory, RuntimeDirectoryComesFromXdgOrAPrivateTmpDirectory) {
  TempDir runtime;
  {
    const ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
    const auto dir = runtime_directory();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, runtime / "qorvane");
    struct stat st {};
    // The temporary directory starts without this entry, so a successful lstat shows that
    // runtime_directory() created it.
    ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700U);
  }
  const std::string fallback = "/tmp/qorvane-" + std::to_string(::getuid());
  TempDir open_base;
  ASSERT_EQ(::chmod(open_base.path().c_str(), 0777), 0);
  // One value is not absolute and the other is writable by everyone; both must lead to the
  // per-user fallback.
  for (const std::string& bad : {std::string("relative/dir"), open_base.path()}) {
    const ScopedEnv env("XDG_RUNTIME_DIR", bad);
    EXPECT_EQ(runtime_directory(), fallback) << bad;
  }
}

TEST(FileNames, EncodingIsSafeAndInjective) {
  struct Case {
    std::string name;
    std::string file;
  };
  // Escaping the percent sign keeps names distinct: "a b" becomes "a%20b", so a literal "a%20b"
  // must become "a%2520b". The empty name gives a lone "%", which no other name can produce
  // because an escape always has two hex digits after it.
  const Case cases[] = {
      {"Qorvane", "Qorvane.lock"},
      {"Bridge VideoClass HidClass Library", "Bridge%20VideoClass%20HidClass%20Library.lock"},
      {"../x", "%2E%2E%2Fx.lock"},
      {"SOFTWARE\\ZephAudio", "SOFTWARE%5CZephAudio.lock"},
      {"", "%.lock"},
      {"a%20b", "a%2520b.lock"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_file_name(c.name, ".lock"), c.file) << c.name;
  }
  const std::string long_a(300, 'a');
  std::string long_b = long_a;
  // The names differ only in character 300, so simply cutting them to the 255 bytes a Linux file
  // name may have would make them collide.
  long_b.back() = 'b';
  const auto a = encode_file_name(long_a, ".lock");
  const auto b = encode_file_name(long_b, ".lock");
  EXPECT_NE(a, b);
  EXPECT_LE(a.size(), 255U);
}

}  // namespace
}  // namespace qorvane::linux_platform
