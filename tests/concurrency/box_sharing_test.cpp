// The dialog (its logic and poll thread) and several other programs on one simulated box at
// once, as when scripts run qorvane-cli beside the dialog: every exchange with the box gets
// its own answer, and a program killed while it holds the box does not block the next one.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/platform_host.h"
#include "bridge/bridge_library.h"
#include "device/device_control.h"
#include "sim/boxes/box_state.h"
#include "tests/ui_logic/recording_view.h"
#include "ui/logic/main_dialog_logic.h"

extern char** environ;

namespace qorvane {
namespace {

namespace fs = std::filesystem;

constexpr int kOperations = 200;
// On the HID-only box every HDCP exchange holds the box through the box's 100 ms pause, and
// the volume clients wait for each: 20 operations (40 held exchanges, each with three
// clients waiting to cut in) are over well before the volume clients' 200 are.
constexpr int kHidOnlyHdcpOperations = 20;

// One client program and the pipe its report comes through.
struct Client {
  pid_t pid = -1;
  int out = -1;
};

Client spawn_client(const fs::path& settings, const std::string& box, const std::string& mode,
                    int count) {
  int fds[2];
  if (::pipe(fds) != 0) {
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const std::string count_text = std::to_string(count);
  const std::string settings_text = settings.string();
  std::vector<char*> args{const_cast<char*>(QORVANE_BOX_CLIENT_PATH),
                          const_cast<char*>(settings_text.c_str()),
                          const_cast<char*>(box.c_str()),
                          const_cast<char*>(mode.c_str()),
                          const_cast<char*>(count_text.c_str()),
                          nullptr};
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, QORVANE_BOX_CLIENT_PATH, &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return {};
  }
  return {pid, fds[0]};
}

// Reads the client's first line (it is written whole, then flushed or at exit).
std::string read_line(const Client& c) {
  std::string text;
  char ch = 0;
  while (::read(c.out, &ch, 1) == 1 && ch != '\n') {
    text += ch;
  }
  return text;
}

int wait_client(Client& c) {
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  ::close(c.out);
  c.pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Report {
  int ops = -1;
  int mismatches = -1;
  int failures = -1;
};

Report parse(const std::string& line) {
  Report r;
  if (std::sscanf(line.c_str(), "ops %d mismatches %d failures %d", &r.ops, &r.mismatches,
                  &r.failures) != 3) {
    return {};
  }
  return r;
}

int operations_of(const std::string& box, const std::string& mode) {
  return box == "6" && mode == "hdcp" ? kHidOnlyHdcpOperations : kOperations;
}

class BoxSharing : public ::testing::Test {
 protected:
  BoxSharing() {
    // The runtime folder of a session is a tmpfs (the simulated box's file and the locks live
    // there); a folder on a busy disk would make every exchange wait on it.
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    dir_ = base / ("qorvane_sharing_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "run");
    fs::create_directories(dir_ / "config");
    ::chmod((dir_ / "run").c_str(), 0700);
    ::chmod((dir_ / "config").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::unsetenv("QORVANE_TEST_NO_EXCHANGE_LOCK");
    settings_ = dir_ / "setting.cfg";
    std::ofstream(settings_) << "DevIDNum=1\nDevDrvID0=USB\\VID_2E7A&PID_0C01\n";
  }
  ~BoxSharing() override {
    ::unsetenv("QORVANE_TEST_NO_EXCHANGE_LOCK");
    fs::remove_all(dir_);
  }

  // The dialog's side: its logic on the box, the poll thread running, while a client of each
  // mode runs (operations_of(box, mode) operations); the test thread serves the dialog's
  // user-interface thread until every client has ended.
  std::vector<Report> run_with_dialog(const std::string& box, const std::vector<std::string>& modes,
                                      bool lock, int& interleaved) {
    auto made = app::make_host_for_settings(settings_, app::HostOptions{box, true});
    EXPECT_TRUE(made) << made.error().describe();
    if (!made) {
      return {};
    }
    const std::unique_ptr<app::Host> host = std::move(*made);
    const Platform platform = host->platform();
    bridge::BridgeLibrary library(platform);
    device::DeviceControl device(platform, library);
    device.set_exchange_lock(lock);
    ui::testing::RecordingView view;
    auto logic = std::make_unique<ui::MainDialogLogic>(platform, device, settings_, view);
    view.setEventHandler(logic.get());
    logic->initialize();
    EXPECT_TRUE(logic->devicePresent());

    std::vector<Client> clients;
    for (const auto& mode : modes) {
      clients.push_back(spawn_client(settings_, box, mode, operations_of(box, mode)));
      EXPECT_GT(clients.back().pid, 0) << "could not start " << QORVANE_BOX_CLIENT_PATH;
    }
    std::vector<Report> reports;
    for (auto& c : clients) {
      if (c.pid <= 0) {
        reports.emplace_back();
        continue;
      }
      // The client's report comes at its end; meanwhile the dialog goes on.
      std::thread reader([&] { reports.push_back(parse(read_line(c))); });
      while (reports.size() < static_cast<std::size_t>(&c - clients.data() + 1)) {
        view.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      reader.join();
      EXPECT_EQ(wait_client(c), 0);
    }
    logic.reset();
    device.close();
    interleaved = static_cast<int>(host->simulation()->state(0).exchange.interleaved);
    host->finish();
    return reports;
  }

  fs::path dir_;
  fs::path settings_;
};

struct SharingCase {
  int type;
  std::vector<std::string> modes;
};

class BoxSharingByType : public BoxSharing, public ::testing::WithParamInterface<SharingCase> {};

TEST_P(BoxSharingByType, EveryProgramGetsItsOwnAnswers) {
  int interleaved = -1;
  const auto reports =
      run_with_dialog(std::to_string(GetParam().type), GetParam().modes, true, interleaved);
  ASSERT_EQ(reports.size(), GetParam().modes.size());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(GetParam().modes[i]);
    EXPECT_EQ(reports[i].ops, operations_of(std::to_string(GetParam().type), GetParam().modes[i]));
    EXPECT_EQ(reports[i].mismatches, 0) << "a read gave back another program's answer";
    EXPECT_EQ(reports[i].failures, 0);
  }
  EXPECT_EQ(interleaved, 0) << "the box saw one program's exchange cut by another's";
}

INSTANTIATE_TEST_SUITE_P(Boxes, BoxSharingByType,
                         ::testing::Values(SharingCase{6, {"headphone", "mic", "aux", "hdcp"}},
                                           SharingCase{2, {"headphone", "mic", "aux", "hdcp"}},
                                           SharingCase{0, {"headphone", "mic", "aux", "hdcp"}}),
                         [](const auto& p) { return "Type" + std::to_string(p.param.type); });

// The same run without the lock shows what it prevents, and that the test above would see it.
class BoxSharingWithoutTheLock : public BoxSharing,
                                 public ::testing::WithParamInterface<SharingCase> {};

TEST_P(BoxSharingWithoutTheLock, ExchangesGetMixedUp) {
  ::setenv("QORVANE_TEST_NO_EXCHANGE_LOCK", "1", 1);
  int interleaved = 0;
  const auto reports =
      run_with_dialog(std::to_string(GetParam().type), GetParam().modes, false, interleaved);
  int mixed = interleaved;
  for (const auto& r : reports) {
    mixed += r.mismatches;
  }
  EXPECT_GT(mixed, 0);
}

INSTANTIATE_TEST_SUITE_P(Boxes, BoxSharingWithoutTheLock,
                         ::testing::Values(SharingCase{6, {"headphone", "mic", "aux"}},
                                           SharingCase{2, {"headphone", "mic", "aux"}}),
                         [](const auto& p) { return "Type" + std::to_string(p.param.type); });

// A program killed while it holds the box: the operating system drops its lock, so the next
// program gets the box at once; while it lived, others were refused as busy after the wait.
TEST_F(BoxSharing, AKilledHolderDoesNotBlockTheNextProgram) {
  auto made = app::make_host_for_settings(settings_, app::HostOptions{"6", true});
  ASSERT_TRUE(made) << made.error().describe();
  const std::unique_ptr<app::Host> host = std::move(*made);
  const Platform platform = host->platform();
  bridge::BridgeLibrary library(platform);
  device::DeviceControl device(platform, library);
  ASSERT_TRUE(device.open_hid_box({0x2E7A, 0x0C01}).ok());

  Client holder = spawn_client(settings_, "6", "hold", 0);
  ASSERT_GT(holder.pid, 0);
  ASSERT_EQ(read_line(holder), "holding 1");
  const Result<void> refused = device.write_hdcp(false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, ErrorKind::kBusy);

  ::kill(holder.pid, SIGKILL);
  wait_client(holder);
  EXPECT_TRUE(device.write_hdcp(false).ok());
  EXPECT_EQ(host->simulation()->state(0).hdcp, 0);
  device.close();
  host->finish();
}

// qorvane-cli ARGS... on the test's settings; returns its exit status (-1 if it did not run).
int run_cli(const std::vector<std::string>& args, pid_t* started = nullptr) {
  std::vector<std::string> all{QORVANE_CLI_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, QORVANE_CLI_PATH, nullptr, nullptr, argv.data(), environ) != 0) {
    return -1;
  }
  if (started != nullptr) {
    *started = pid;
    return 0;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The simulator panel's cable is the box's for every program: pulled out in the dialog's
// run, qorvane-cli finds no box; plugged in by another program, the dialog's run follows.
TEST_F(BoxSharing, ThePlugStateIsSharedByTheDialogAndTheCommandLine) {
  auto made = app::make_host_for_settings(settings_, app::HostOptions{"0", true});
  ASSERT_TRUE(made) << made.error().describe();
  const std::unique_ptr<app::Host> dialog = std::move(*made);
  app::SimControls& panel = *dialog->simulation();
  const std::vector<std::string> status{"--config", settings_.string(), "--simulate", "0",
                                        "status"};
  ASSERT_EQ(run_cli(status), 0);

  ASSERT_TRUE(panel.set_plugged(0, false));
  EXPECT_FALSE(panel.plugged(0));
  EXPECT_NE(run_cli(status), 0) << "qorvane-cli still reads a box the panel pulled out";
  auto other = app::make_host_for_settings(settings_, app::HostOptions{"0", false});
  ASSERT_TRUE(other) << other.error().describe();
  app::SimControls& elsewhere = *(*other)->simulation();
  EXPECT_FALSE(elsewhere.plugged(0));
  EXPECT_FALSE((*other)->platform().usb.present(0x2E7A, 0x0C01));

  // Plugged in by the other program: the dialog's bus follows once asked (the panel asks
  // whenever the box's file changes).
  ASSERT_TRUE(elsewhere.set_plugged(0, true));
  EXPECT_TRUE(panel.plugged(0));
  EXPECT_FALSE(dialog->platform().usb.present(0x2E7A, 0x0C01));
  EXPECT_TRUE(panel.follow_plug(0));
  EXPECT_TRUE(dialog->platform().usb.present(0x2E7A, 0x0C01));
  EXPECT_FALSE(panel.follow_plug(0));
  EXPECT_EQ(run_cli(status), 0);
}

// A box plugged in while the dialog runs is restored twice: by the dialog on its arrival and
// by the restore-on-plug unit's qorvane-cli. Both write the user's stored values, each holding
// the box for its whole restore, so the box ends up with those values whichever goes first.
TEST_F(BoxSharing, DialogAndRestoreOnPlugBothRestoreTheSameValues) {
  auto made = app::make_host_for_settings(settings_, app::HostOptions{"0", true});
  ASSERT_TRUE(made) << made.error().describe();
  const std::unique_ptr<app::Host> host = std::move(*made);
  const Platform platform = host->platform();
  bridge::BridgeLibrary library(platform);
  device::DeviceControl device(platform, library);
  ui::testing::RecordingView view;
  auto logic = std::make_unique<ui::MainDialogLogic>(platform, device, settings_, view);
  view.setEventHandler(logic.get());
  logic->initialize();
  ASSERT_TRUE(logic->devicePresent());

  // The user's values, stored by another program.
  const std::vector<std::string> sim{"--config", settings_.string(), "--simulate", "0"};
  const auto with = [&sim](std::initializer_list<const char*> rest) {
    std::vector<std::string> args = sim;
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  };
  ASSERT_EQ(run_cli(with({"volume", "headphone", "20"})), 0);
  ASSERT_EQ(run_cli(with({"volume", "mic", "11"})), 0);

  // Pulled out, and back with other values, as a box that forgot them.
  app::SimControls& box = *host->simulation();
  ASSERT_TRUE(box.set_plugged(0, false));
  const auto until = [&view](const std::function<bool()>& done) {
    for (int i = 0; i < 2500 && !done(); ++i) {
      view.pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  };
  ASSERT_TRUE(until([&] { return !logic->devicePresent(); }));
  box.change_state(0, [](sim::BoxState& s) {
    s.headphone_volume = 3;
    s.mic_volume = 2;
  });
  ASSERT_TRUE(box.set_plugged(0, true));
  pid_t restore = -1;
  ASSERT_EQ(run_cli(with({"restore"}), &restore), 0);
  int status = 0;
  bool restored = false;
  ASSERT_TRUE(until([&] {
    restored = restored || ::waitpid(restore, &status, WNOHANG) == restore;
    return restored && logic->devicePresent();
  }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "qorvane-cli restore failed";
  logic.reset();
  device.close();
  const sim::BoxState end = box.state(0);
  EXPECT_EQ(end.headphone_volume, 20);
  EXPECT_EQ(end.mic_volume, 11);
  EXPECT_EQ(end.exchange.interleaved, 0U) << "the two restores cut into each other";
  host->finish();
}

}  // namespace
}  // namespace qorvane
