// Four programs' worth of device layers on one box through the real Linux backends: each has
// a platform of its own (its own lock handles, as a separate program has), all share the
// session's lock folder, and each writes one value and reads it back, again and again.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/bridge_library.h"
#include "device/device_control.h"
#include "platform/linux/linux_platform.h"
#include "tests/linux/temp_dir.h"
#include "tests/linux_e2e/box_bed.h"

namespace qorvane::testing_e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kOperations = 200;

std::string private_folder(const testing_linux::TempDir& base, const char* name) {
  const std::string dir = base / name;
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::owner_all);
  return dir;
}

// One program: the Linux platform, the library and the device layer.
struct Program {
  Program(const std::string& locks, const std::string& state)
      : linux(system_clock(), locks, state) {}
  linux_platform::LinuxPlatform linux;
  Platform platform = linux.platform();
  bridge::BridgeLibrary library{platform};
  device::DeviceControl device{platform, library};
};

struct Tally {
  std::atomic<int> mismatches{0};
  std::atomic<int> failures{0};
  std::mutex mutex;
  std::string first_failure;  // what the first failed transfer said, for the report

  void failed(const Result<void>& a, const Result<void>& b = ok()) {
    ++failures;
    const std::lock_guard lock(mutex);
    if (first_failure.empty()) {
      first_failure = !a ? a.error().describe() : !b ? b.error().describe() : "?";
    }
  }
};

// Program k writes channel k's volume and reads it back; the fourth reads the headset jack
// (the HID-only box) or switches HDCP (the bridge box), whose value nobody else changes.
void run_program(Program& p, int k, int type, Tally& tally) {
  using device::AudioChannel;
  const AudioChannel channels[] = {AudioChannel::kHeadphone, AudioChannel::kMicrophone,
                                   AudioChannel::kAux};
  for (int i = 0; i < kOperations; ++i) {
    const auto value = static_cast<std::uint8_t>((i * 5 + k) % 28);
    if (k < 3) {
      const auto written = p.device.write_volume(channels[k], value);
      const auto read = p.device.read_volume(channels[k]);
      if (!written.ok() || !read.ok()) {
        tally.failed(written, read.status);
      } else if (read.value != value) {
        ++tally.mismatches;
      }
    } else if (type == 6) {
      const auto read = p.device.read_jack(device::Jack::kHeadset);
      if (!read.ok()) {
        tally.failed(read.status);
      } else if (read.value != device::JackState::kPlugged) {
        ++tally.mismatches;
      }
    } else {
      const bool on = i % 2 == 0;
      const auto written = p.device.write_hdcp(on);
      const auto read = p.device.read_hdcp();
      if (!written.ok() || !read.ok()) {
        tally.failed(written, read ? Result<void>(ok()) : Result<void>(read.error()));
      } else if (*read != on) {
        ++tally.mismatches;
      }
    }
  }
}

class SharingOnLinux : public ::testing::TestWithParam<BoxKind> {
 protected:
  // `rounds`: how often the four programs run at once; without the lock the caller stops at
  // the first round that mixed answers up, as threads on a loaded machine may happen to take
  // turns in one round.
  void run(bool lock, Tally& tally, int rounds = 1) {
    bed_.plug(GetParam());
    const std::string locks = private_folder(dirs_, "locks");
    const std::string state = private_folder(dirs_, "state");
    std::vector<std::unique_ptr<Program>> programs;
    for (int k = 0; k < 4; ++k) {
      programs.push_back(std::make_unique<Program>(locks, state));
      auto& d = programs.back()->device;
      d.set_exchange_lock(lock);
      const device::UsbId id{kVendor, kProduct};
      const bool opened =
          GetParam().type == 6 ? d.open_hid_box(id).ok() : d.open_bridge_box(id).ok();
      ASSERT_TRUE(opened);
    }
    for (int round = 0; round < rounds; ++round) {
      std::vector<std::thread> threads;
      for (int k = 0; k < 4; ++k) {
        threads.emplace_back([&, k] {
          run_program(*programs[static_cast<std::size_t>(k)], k, GetParam().type, tally);
        });
      }
      for (auto& t : threads) {
        t.join();
      }
      if (!lock && tally.mismatches.load() + tally.failures.load() > 0) {
        break;
      }
    }
    for (auto& p : programs) {
      p->device.close();
    }
  }

  testing_linux::TempDir dirs_;
  BoxBed bed_;
};

TEST_P(SharingOnLinux, EveryProgramGetsItsOwnAnswers) {
  Tally tally;
  run(true, tally);
  EXPECT_EQ(tally.mismatches.load(), 0) << "a read gave back another program's answer";
  EXPECT_EQ(tally.failures.load(), 0) << tally.first_failure;
}

TEST_P(SharingOnLinux, WithoutTheLockAnswersGetMixedUp) {
  Tally tally;
  run(false, tally, 20);
  EXPECT_GT(tally.mismatches.load() + tally.failures.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(E2e, SharingOnLinux,
                         ::testing::Values(BoxKind{6, Transport::kHidOnly},
                                           BoxKind{2, Transport::kHidBridge}),
                         [](const auto& p) { return "Type" + std::to_string(p.param.type); });

}  // namespace
}  // namespace qorvane::testing_e2e
