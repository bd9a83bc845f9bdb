#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/bridge_library.h"
#include "bridge_test_support.h"
#include "platform/linux/file_lock_service.h"
#include "sim/bridge_chip/simulated_bridge.h"
#include "sim/fake_clock.h"
#include "sim/sim_platform.h"

namespace qorvane::bridge {
namespace {

using std::chrono::milliseconds;
using testing::custom_read;
using testing::hresult;
using testing::opened;
using testing::read_into;

// The simulated platform with the named locks of a real cross-process backend.
Platform with_locks(sim::SimPlatform& sim, LockService& locks) {
  const Platform p = sim.platform();
  return Platform{p.hid, p.usb, p.video, locks, p.state, p.notifier, p.clock};
}

bool send_byte(int fd) { return write(fd, "x", 1) == 1; }
bool wait_byte(int fd) {
  char c = 0;
  return read(fd, &c, 1) == 1;
}

// Two processes, each with its own library on its own simulated box, share the library lock
// by name: while the child's transfer hangs inside the lock, the parent's transfers fail
// within their limits and send nothing; once the child is done they go through.
TEST(CrossProcessLock, TwoProcessesContendForTheLibraryLock) {
  char dir_template[] = "/tmp/qorvane-bridge-lock-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  ASSERT_NE(dir, nullptr);
  int to_parent[2];
  int to_child[2];
  ASSERT_EQ(pipe(to_parent), 0);
  ASSERT_EQ(pipe(to_child), 0);

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sim::SimPlatform sim(system_clock());
    linux_platform::FileLockService locks(system_clock(), dir);
    BridgeLibrary lib(with_locks(sim, locks));
    sim.bus().plug(sim::bridge_chip::make_vireo_bridge(0x15).device);
    if (opened(lib.open(DeviceClass::kVideo)) != 1 || !send_byte(to_parent[1]) ||
        !wait_byte(to_child[0])) {
      _exit(2);
    }
    sim.bus().faults().add({"", "xu.set", 26, sim::FaultAction::kHang, 0, 1, milliseconds(1500)});
    send_byte(to_parent[1]);
    std::uint32_t v = 0;
    _exit(hresult(read_into(lib.read_register(0x10, 1), v)) == kS_OK ? 0 : 3);
  }

  sim::FakeClock clock(0.0, 0.0);
  sim::SimPlatform sim(clock);
  linux_platform::FileLockService locks(clock, dir);
  BridgeLibrary lib(with_locks(sim, locks));
  sim.bus().plug(sim::bridge_chip::make_vireo_bridge(0x15).device);
  ASSERT_TRUE(wait_byte(to_parent[0]));
  ASSERT_EQ(opened(lib.open(DeviceClass::kVideo)), 1);
  ASSERT_TRUE(send_byte(to_child[1]));
  ASSERT_TRUE(wait_byte(to_parent[0]));
  std::this_thread::sleep_for(milliseconds(300));  // the child is inside its transfer now

  sim.wire().set_capture(true);
  std::uint32_t v = 0;
  EXPECT_EQ(hresult(read_into(lib.read_register(0x10, 1), v)), kE_FAIL);
  CustomRequest r;
  EXPECT_EQ(hresult(custom_read(lib, 0, r)), kE_FAIL);
  EXPECT_TRUE(sim.wire().records().empty());

  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(hresult(read_into(lib.read_register(0x10, 1), v)), kS_OK);
  lib.close();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qorvane::bridge
