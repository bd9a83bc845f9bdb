// What both dialog programs build before their window.
#include "app/dialog_startup.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/probe_pass.h"
#include "app/settings_file.h"
#include "platform/user_file.h"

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
  auto first = DialogStartup::start(config_, HostOptions{"0", true});
  ASSERT_TRUE(first) << first.error().describe();
  ASSERT_EQ(first->outcome, Outcome::kReady);
  ASSERT_NE(first->startup, nullptr);
  // The device control works on the host's platform: it finds the simulated box.
  ASSERT_NE(first->startup->host().simulation(), nullptr);
  EXPECT_EQ(first->startup->host().simulation()->box_count(), 1U);
  Settings settings(config_);
  ASSERT_TRUE(settings.read_settings_file());
  DeviceIdentityList identities;
  identities.load_device_identities(settings);
  std::atomic<bool> present{false};
  EXPECT_TRUE(probe_configured_devices(first->startup->device(), identities, present).found());

  const auto second = DialogStartup::start(config_, HostOptions{"0", false});
  ASSERT_TRUE(second) << second.error().describe();
  EXPECT_EQ(second->outcome, Outcome::kAlreadyRunning);
  EXPECT_EQ(second->startup, nullptr);

  first->startup.reset();
  const auto third = DialogStartup::start(config_, HostOptions{"0", false});
  ASSERT_TRUE(third) << third.error().describe();
  EXPECT_EQ(third->outcome, Outcome::kReady);
}

// A second copy asked for a factory-fresh box must not reset the box the running copy uses:
// it stops at the guard before building anything.
TEST_F(DialogStartupTest, ASecondCopyTouchesNothing) {
  auto first = DialogStartup::start(config_, HostOptions{"0", true});
  ASSERT_TRUE(first) << first.error().describe();
  SimControls& box = *first->startup->host().simulation();
  box.change_state(0, [](sim::BoxState& s) { s.hdcp = 0; });

  const auto second = DialogStartup::start(config_, HostOptions{"0", true});
  ASSERT_TRUE(second) << second.error().describe();
  EXPECT_EQ(second->outcome, Outcome::kAlreadyRunning);
  EXPECT_EQ(box.state(0).hdcp, 0);
}

// What keeps the dialog from starting comes back as an error whose context is the whole
// account the user reads ("Qorvane could not start: " and this).
struct CannotStart {
  const char* name;
  const char* scenario;  // the --simulate file's text, or nullptr for no file at all
  const char* says;      // the start of the context
};

class DialogStartupFailure : public DialogStartupTest,
                             public ::testing::WithParamInterface<CannotStart> {};

TEST_P(DialogStartupFailure, SaysWhy) {
  const CannotStart& c = GetParam();
  const fs::path scenario = home_ / "scenario.json";
  if (c.scenario != nullptr) {
    std::ofstream(scenario) << c.scenario;
  }
  const auto started = DialogStartup::start(config_, HostOptions{scenario.string()});
  ASSERT_FALSE(started);
  if (c.scenario == nullptr) {
    EXPECT_TRUE(is_missing_file(started.error())) << started.error().describe();
  } else {
    EXPECT_EQ(started.error().kind, ErrorKind::kInvalidRequest);
  }
  const std::string said = started.error().context;
  const std::string says = std::string(c.says);
  EXPECT_EQ(said.substr(0, says.size()), says) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogStartupFailure,
    ::testing::Values(
        CannotStart{"NoScenarioFile", nullptr, "--simulate: cannot read the scenario file "},
        CannotStart{"NotJson", "{", "--simulate: the scenario file: not valid JSON: "},
        CannotStart{"BadField", R"({"boxes": [{"type": 9}]})",
                    "--simulate: boxes[0].type must be at most 6 (give a device type 0 to 6 or "
                    "a scenario file; see " QORVANE_SIMULATOR_GUIDE ")"}),
    [](const auto& p) { return std::string(p.param.name); });

// A --config file that is not there is not read as an empty one.
TEST_F(DialogStartupTest, AMissingConfigIsNamed) {
  const auto no_file = DialogStartup::start(home_ / "missing.cfg", HostOptions{"0", false});
  ASSERT_FALSE(no_file);
  EXPECT_EQ(no_file.error().kind, ErrorKind::kInvalidRequest);
  EXPECT_NE(no_file.error().context.find("missing.cfg given with --config does not exist"),
            std::string::npos)
      << no_file.error().context;
}

// A simulated box whose state file cannot be written cannot be kept: the file's own error,
// told as such, with its kind passed on.
TEST_F(DialogStartupTest, ABoxWhoseFileCannotBeWrittenIsRefused) {
  fs::path file;
  {
    auto first = make_host_for_settings(config_, HostOptions{"0", true});
    ASSERT_TRUE(first) << first.error().describe();
    file = (*first)->simulation()->state_file(0);
  }
  ASSERT_FALSE(file.empty());
  fs::remove(file);
  fs::create_directory(file);
  const auto second = make_host_for_settings(config_, HostOptions{"0", true});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, ErrorKind::kInvalidRequest);
  EXPECT_EQ(second.error().context, "cannot keep the simulated box's state: " + file.string() +
                                        ": is a folder, not a regular file")
      << second.error().context;
}

}  // namespace
}  // namespace qorvane::app
