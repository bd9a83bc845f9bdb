// What both dialog programs build before their window.
#include "app/dialog_startup.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/probe_pass.h"
#include "app/settings_file.h"

namespace qorvane::app {
namespace {

namespace fs = std::filesystem;
using Outcome = DialogStartup::Outcome;

// A private session: the session's locks and the simulated box's file live in a fresh
// runtime directory.
class DialogStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() /
            ("qorvane_startup_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_ / "run");
    fs::create_directories(home_ / "config");
    fs::permissions(home_ / "run", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    config_ = home_ / "setting.cfg";
    std::ofstream(config_) << "DevIDNum=1\nDevDrvID0=USB\\VID_2E7A&PID_0C01\n";
  }
  void TearDown() override { fs::remove_all(home_); }

  fs::path home_;
  fs::path config_;
};

TEST_F(DialogStartupTest, OneCopyPerSessionAndTheGuardGoesWithIt) {
  DialogStartup::Started first = DialogStartup::start(config_, HostOptions{"0", true});
  ASSERT_EQ(first.outcome, Outcome::kReady) << first.error;
  ASSERT_NE(first.startup, nullptr);
  // The device control works on the host's platform: it finds the simulated box.
  ASSERT_NE(first.startup->host().simulation(), nullptr);
  EXPECT_EQ(first.startup->host().simulation()->box_count(), 1U);
  Settings settings(config_);
  ASSERT_TRUE(settings.read_settings_file());
  DeviceIdentityList identities;
  identities.load_device_identities(settings);
  std::atomic<bool> present{false};
  EXPECT_TRUE(probe_configured_devices(first.startup->device(), identities, present).found());

  const DialogStartup::Started second = DialogStartup::start(config_, HostOptions{"0", false});
  EXPECT_EQ(second.outcome, Outcome::kAlreadyRunning);
  EXPECT_EQ(second.startup, nullptr);

  first.startup.reset();
  const DialogStartup::Started third = DialogStartup::start(config_, HostOptions{"0", false});
  EXPECT_EQ(third.outcome, Outcome::kReady) << third.error;
}

// A second copy asked for a factory-fresh box must not reset the box the running copy uses:
// it stops at the guard before building anything.
TEST_F(DialogStartupTest, ASecondCopyTouchesNothing) {
  DialogStartup::Started first = DialogStartup::start(config_, HostOptions{"0", true});
  ASSERT_EQ(first.outcome, Outcome::kReady) << first.error;
  SimControls& box = *first.startup->host().simulation();
  box.change_state(0, [](sim::BoxState& s) { s.hdcp = 0; });

  const DialogStartup::Started second = DialogStartup::start(config_, HostOptions{"0", true});
  EXPECT_EQ(second.outcome, Outcome::kAlreadyRunning);
  EXPECT_EQ(box.state(0).hdcp, 0);
}

TEST_F(DialogStartupTest, WhatCannotStartSaysWhy) {
  const DialogStartup::Started no_host =
      DialogStartup::start(config_, HostOptions{(home_ / "no-such-scenario.json").string()});
  EXPECT_EQ(no_host.outcome, Outcome::kNoHost);
  EXPECT_EQ(no_host.startup, nullptr);
  EXPECT_FALSE(no_host.error.empty());

  // A --config file that is not there is not read as an empty one.
  const DialogStartup::Started no_file =
      DialogStartup::start(home_ / "missing.cfg", HostOptions{"0", false});
  EXPECT_EQ(no_file.outcome, Outcome::kNoHost);
  EXPECT_NE(no_file.error.find("missing.cfg given with --config does not exist"), std::string::npos)
      << no_file.error;
}

}  // namespace
}  // namespace qorvane::app
