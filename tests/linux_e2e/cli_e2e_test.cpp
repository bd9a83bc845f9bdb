// The real qorvane-cli, without --simulate, on the real Linux backends: every box it finds
// lives in a umockdev testbed whose nodes the simulated boxes answer.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/linux/temp_dir.h"
#include "tests/linux_e2e/box_bed.h"

extern char** environ;

namespace qorvane::testing_e2e {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::json;

constexpr uid_t kNobody = 65534;

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
  Json json() const { return Json::parse(out, nullptr, false); }
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test is its own user: a settings file naming the sample identity, a private config
// home (the stored state) and runtime directory (the locks).
class CliOnEmulatedBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    for (const char* dir : {"config", "run"}) {
      fs::create_directory(home_ / dir);
      fs::permissions(home_ / dir, fs::perms::owner_all);
    }
    std::ofstream(home_ / "setting.cfg")
        << "DevIDNum=1\nDevDrvID0=USB\\VID_2E7A&PID_0C01\nEnable_HDCP_KEY=1\n";
  }

  // Runs qorvane-cli to its end. As another user when `other_user` (the box's node is
  // then not theirs to open).
  CliRun cli(const std::vector<std::string>& args, bool other_user = false) {
    std::vector<std::string> argv = {QORVANE_CLI_PATH, "--config", home_ / "setting.cfg"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      if (!entry.starts_with("XDG_RUNTIME_DIR=") && !entry.starts_with("XDG_CONFIG_HOME=") &&
          !entry.starts_with("QORVANE_TRACE=") && !entry.starts_with("HOME=")) {
        env.emplace_back(entry);
      }
    }
    env.push_back("XDG_RUNTIME_DIR=" + (home_ / "run"));
    env.push_back("XDG_CONFIG_HOME=" + (home_ / "config"));
    env.push_back("HOME=" + home_.path());
    std::vector<char*> argp;
    for (auto& a : argv) {
      argp.push_back(a.data());
    }
    argp.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    const std::string out_path = home_ / "out";
    const std::string err_path = home_ / "err";
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // umockdev's thread runs in this process: the child only makes async-signal-safe calls.
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
        ::_exit(126);
      }
      if (other_user && ::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
        ::_exit(126);
      }
      ::execve(argp[0], argp.data(), envp.data());
      ::_exit(127);
    }
    ::close(out);
    ::close(err);
    CliRun run;
    run.status = wait_bounded(pid);
    run.out = slurp(out_path);
    run.err = slurp(err_path);
    return run;
  }

  // Makes the testbed readable to another user, but not the box's node.
  void deny_the_node_to_another_user() {
    const fs::path node = fs::path(bed_.root()) / bed_.devnode().substr(1);
    if (::geteuid() != 0) {
      fs::permissions(node, fs::perms::none);  // the same user then is refused, too
      return;
    }
    fs::permissions(home_.path(), fs::perms::owner_all | fs::perms::group_exec |
                                      fs::perms::others_exec | fs::perms::others_read);
    for (const char* dir : {"config", "run"}) {
      ASSERT_EQ(::chown((home_ / dir).c_str(), kNobody, kNobody), 0);
    }
    fs::permissions(home_ / "setting.cfg", fs::perms::others_read, fs::perm_options::add);
    const auto readable = fs::perms::others_read | fs::perms::group_read;
    const auto traversable = readable | fs::perms::others_exec | fs::perms::group_exec;
    fs::permissions(bed_.root(), traversable, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(bed_.root())) {
      if (entry.is_symlink()) {
        continue;
      }
      // umockdev's preload library connects to the ioctl sockets on every open.
      const auto wanted = entry.is_directory() ? traversable
                          : entry.is_socket()  ? readable | fs::perms::others_write
                                               : readable;
      fs::permissions(entry.path(), wanted, fs::perm_options::add);
    }
    fs::permissions(node, fs::perms::owner_read | fs::perms::owner_write);
  }

  // Waits for the child (a minute at most, then it is killed: a hang is a failure).
  static int wait_bounded(pid_t pid) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  testing_linux::TempDir home_;
  BoxBed bed_;
};

struct BoxCase {
  const char* name;
  BoxKind kind;
  bool hdcp;    // takes the HDCP switch
  bool volume;  // takes volumes
};

std::ostream& operator<<(std::ostream& os, const BoxCase& c) { return os << c.name; }

const BoxCase kBoxes[] = {
    {"HidOnly6", {6, Transport::kHidOnly}, true, true},
    {"HidBridge2", {2, Transport::kHidBridge}, true, true},
    {"Uvc0", {0, Transport::kUvc}, true, true},
    {"Uvc1", {1, Transport::kUvc}, false, true},
    {"Uvc2", {2, Transport::kUvc}, true, true},
    {"Uvc3", {3, Transport::kUvc}, false, true},
    {"Uvc4", {4, Transport::kUvc}, true, false},
    {"Uvc5", {5, Transport::kUvc}, true, true},
    {"HidOnlyWithoutIds6", {6, Transport::kHidOnlyWithoutIds}, true, true},
};

class EveryBox : public CliOnEmulatedBoxes, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(EveryBox, IsClassifiedSwitchedAndReadBack) {
  const BoxCase& c = GetParam();
  bed_.plug(c.kind);
  const sim::BoxState before = bed_.box().state();
  ASSERT_EQ(before.hdcp, 1);
  ASSERT_NE(before.headphone_volume, 5);

  const CliRun list = cli({"--json", "list"});
  ASSERT_EQ(list.status, 0) << list.err;
  ASSERT_EQ(list.json()["boxes"].size(), 1U) << list.out;
  EXPECT_EQ(list.json()["boxes"][0]["type"], c.kind.type);
  EXPECT_EQ(list.json()["boxes"][0]["bus"], "1-2");
  EXPECT_EQ(list.json()["boxes"][0]["nodes"], Json::array({bed_.devnode()}));

  // The box itself, not only the program, must hold the new values.
  const CliRun hdcp = cli({"hdcp", "off"});
  EXPECT_EQ(hdcp.status, c.hdcp ? 0 : 1) << hdcp.out << hdcp.err;
  const CliRun volume = cli({"volume", "headphone", "5"});
  EXPECT_EQ(volume.status, c.volume ? 0 : 1) << volume.out << volume.err;
  const sim::BoxState after = bed_.box().state();
  EXPECT_EQ(after.hdcp, c.hdcp ? 0 : before.hdcp);
  EXPECT_EQ(after.headphone_volume, c.volume ? 5 : before.headphone_volume);

  const CliRun status = cli({"--json", "status"});
  ASSERT_EQ(status.status, 0) << status.err;
  Json j = status.json();
  EXPECT_EQ(j["device"]["type"], c.kind.type);
  EXPECT_EQ(j["hdcp"], c.hdcp ? Json(false) : Json(nullptr));
  EXPECT_EQ(j["volume"]["headphone"], c.volume ? Json(5) : Json(nullptr));
}

INSTANTIATE_TEST_SUITE_P(E2e, EveryBox, ::testing::ValuesIn(kBoxes),
                         [](const auto& p) { return std::string(p.param.name); });

// Two boxes of one identity on the real backends: the listing shows the kernel's bus
// positions and the /dev nodes (never the backend's own paths), and each box is reached
// alone by its place, its node or its index.
TEST_F(CliOnEmulatedBoxes, TwoBoxesOfOneIdentityAreListedAndReachedByTheirPlace) {
  bed_.plug({5, Transport::kUvc}, {.port = "1-2", .serial = "S-ONE"});
  bed_.plug({5, Transport::kUvc}, {.port = "3-1.4"});

  const CliRun list = cli({"--json", "list"});
  ASSERT_EQ(list.status, 0) << list.err;
  const Json boxes = list.json()["boxes"];
  ASSERT_EQ(boxes.size(), 2U) << list.out;
  EXPECT_EQ(boxes[0], (Json{{"index", 0},
                            {"vid", "2e7a"},
                            {"pid", "0c01"},
                            {"type", 5},
                            {"product", "Capture box"},
                            {"serial", "S-ONE"},
                            {"bus", "1-2"},
                            {"nodes", {"/dev/video0"}}}));
  EXPECT_EQ(boxes[1]["bus"], "3-1.4");
  EXPECT_EQ(boxes[1]["serial"], nullptr);
  EXPECT_EQ(boxes[1]["nodes"], Json::array({"/dev/video1"}));
  const CliRun text = cli({"list"});
  EXPECT_EQ(text.out.find("\\\\?\\"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("bus 3-1.4  /dev/video1"), std::string::npos) << text.out;

  ASSERT_EQ(cli({"--device", "3-1.4", "hdcp", "off"}).status, 0);
  EXPECT_EQ(bed_.box(1).state().hdcp, 0);
  EXPECT_EQ(bed_.box(0).state().hdcp, 1);
  const std::uint8_t second_volume = bed_.box(1).state().headphone_volume;
  ASSERT_EQ(cli({"--device", "video0", "volume", "headphone", "5"}).status, 0);
  EXPECT_EQ(bed_.box(0).state().headphone_volume, 5);
  EXPECT_EQ(bed_.box(1).state().headphone_volume, second_volume);

  const Json second = cli({"--device", "/dev/video1", "--json", "status"}).json();
  EXPECT_EQ(second["device"]["bus"], "3-1.4");
  EXPECT_EQ(second["hdcp"], false);
  const Json first = cli({"--json", "status"}).json();
  EXPECT_EQ(first["device"]["bus"], "1-2");
  EXPECT_EQ(first["hdcp"], true);
  EXPECT_EQ(cli({"--device", "1-3", "status"}).status, 3);
}

TEST_F(CliOnEmulatedBoxes, NoBoxOnTheSystemIsExitThree) {
  const CliRun run = cli({"list"});
  EXPECT_EQ(run.status, 3) << run.err;
}

TEST_F(CliOnEmulatedBoxes, ABoxTheUserMayNotOpenGetsTheUdevRulesHint) {
  bed_.plug({6, Transport::kHidOnly});
  deny_the_node_to_another_user();
  const CliRun run = cli({"hdcp", "off"}, true);
  EXPECT_EQ(run.status, 4) << run.out << run.err;
  // The advice names the node that was refused and the exact command, with this run's
  // settings file.
  EXPECT_NE(run.err.find("may not open it (open " + bed_.devnode()), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("qorvane-cli --config " + (home_ / "setting.cfg") +
                         " udev-rules | sudo tee /etc/udev/rules.d/70-qorvane.rules"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(bed_.node().ioctl_count(), 0);
  EXPECT_EQ(bed_.box().state().hdcp, 1);
}

// A node that stops answering between the probe and the command, as when the box is pulled.
class VanishingBox : public CliOnEmulatedBoxes, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(VanishingBox, FailsTheCommandCleanly) {
  bed_.plug(GetParam().kind);
  ASSERT_EQ(cli({"list"}).status, 0);
  const int probe = bed_.node().ioctl_count();  // the same in every run
  bed_.node().vanish_after(2 * probe);
  const CliRun run = cli({"--json", "hdcp", "off"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  // ENODEV is an unplug, and the user is told so.
  EXPECT_EQ(run.json()["error"]["code"], "unplugged") << run.out;
  EXPECT_NE(run.err.find("The box went away"), std::string::npos) << run.err;
  EXPECT_GT(bed_.node().ioctl_count(), 2 * probe) << "the command reached the node";
  EXPECT_EQ(bed_.box().state().hdcp, 1);
}

INSTANTIATE_TEST_SUITE_P(E2e, VanishingBox,
                         ::testing::Values(kBoxes[0], kBoxes[1], kBoxes[2], kBoxes[6]),
                         [](const auto& p) { return std::string(p.param.name); });

// What the kernel answers decides what the user is told: a stall is the box refusing, a
// time-out is a time-out, anything else is a plain failure; each leaves the box as it was.
struct KernelErrorCase {
  const char* name;
  int error;
  const char* code;
};

std::ostream& operator<<(std::ostream& os, const KernelErrorCase& c) { return os << c.name; }

class KernelErrors : public CliOnEmulatedBoxes,
                     public ::testing::WithParamInterface<KernelErrorCase> {};

TEST_P(KernelErrors, NameTheirCause) {
  bed_.plug(kBoxes[0].kind);
  ASSERT_EQ(cli({"list"}).status, 0);
  const int probe = bed_.node().ioctl_count();
  bed_.node().fail_after(2 * probe, GetParam().error);
  const CliRun run = cli({"--json", "volume", "aux", "2"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(run.json()["error"]["code"], GetParam().code) << run.out;
  EXPECT_NE(run.err.find("/dev/hidraw"), std::string::npos) << "names the node: " << run.err;
  EXPECT_NE(bed_.box().state().aux_volume, 2);
}

INSTANTIATE_TEST_SUITE_P(E2e, KernelErrors,
                         ::testing::Values(KernelErrorCase{"Stall", EPIPE, "refused"},
                                           KernelErrorCase{"Protocol", EPROTO, "refused"},
                                           KernelErrorCase{"TimedOut", ETIMEDOUT, "timed_out"},
                                           KernelErrorCase{"Io", EIO, "failed"}),
                         [](const auto& p) { return std::string(p.param.name); });

struct MalformedCase {
  const char* name;
  BoxKind kind;
  BoxBed::Options options;
};

std::ostream& operator<<(std::ostream& os, const MalformedCase& c) { return os << c.name; }

Bytes cut_inside_an_item() {
  // Ends on the tag of Report Count, without its data byte.
  const Bytes& d = hid_only_report_descriptor(true);
  return Bytes(d.begin(), d.begin() + 19);
}

Bytes report_id_zero() {
  Bytes d = hid_bridge_report_descriptor();
  d.at(15) = 0x00;  // Report ID 0x87 -> 0
  return d;
}

class MalformedBox : public CliOnEmulatedBoxes,
                     public ::testing::WithParamInterface<MalformedCase> {};

// The box is on the bus but cannot be used: no crash, no command, exit 4, and no permission
// advice (the node opened fine).
TEST_P(MalformedBox, IsPresentButNotOpened) {
  bed_.plug(GetParam().kind, GetParam().options);
  const CliRun run = cli({"hdcp", "off"});
  EXPECT_EQ(run.status, 4) << run.out << run.err;
  EXPECT_NE(run.err.find("is plugged in but not recognised"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("udev"), std::string::npos) << run.err;
  EXPECT_EQ(bed_.box().state().hdcp, 1);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, MalformedBox,
    ::testing::Values(
        MalformedCase{
            "TruncatedReportDescriptor", {6, Transport::kHidOnly}, {cut_inside_an_item()}},
        MalformedCase{"ReportIdZero", {2, Transport::kHidBridge}, {report_id_zero()}},
        MalformedCase{"UnitRunsPastTheDescriptors", {0, Transport::kUvc}, {std::nullopt, true}},
        MalformedCase{
            "AudioUnitRunsPastTheDescriptors", {1, Transport::kUvc}, {std::nullopt, true}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qorvane::testing_e2e
