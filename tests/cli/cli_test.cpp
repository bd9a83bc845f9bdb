#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/device_identities.h"
#include "cli/udev_rules.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets its own user: a private runtime directory (where simulated boxes keep their
// state) and a config home (where the user's settings go).
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() /
            ("qorvane_cli_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_ / "run");
    fs::create_directories(home_ / "config");
    fs::create_directories(home_ / "work");
    fs::permissions(home_ / "run", fs::perms::owner_all);
    config_ = home_ / "setting.cfg";
    std::ofstream(config_) << "DevIDNum=1\nDevDrvID0=USB\\VID_2E7A&PID_0C01\nEnable_HDCP_KEY=0\n";
  }
  void TearDown() override { fs::remove_all(home_); }

  CliRun cli(std::vector<std::string> args, bool with_config = true) {
    if (with_config) {
      args.insert(args.begin(), {"--config", config_.string()});
    }
    const fs::path out = home_ / "out", err = home_ / "err";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
      // No system-wide settings file of this machine takes part.
      ::setenv("XDG_CONFIG_DIRS", (home_ / "xdg").c_str(), 1);
      ::unsetenv("QORVANE_TRACE");
      if (::chdir((home_ / "work").c_str()) != 0) {
        ::_exit(126);
      }
      std::freopen(out.c_str(), "w", stdout);
      std::freopen(err.c_str(), "w", stderr);
      std::vector<char*> argv{const_cast<char*>(QORVANE_CLI_PATH)};
      for (auto& a : args) {
        argv.push_back(a.data());
      }
      argv.push_back(nullptr);
      ::execv(QORVANE_CLI_PATH, argv.data());
      ::_exit(127);
    }
    // A run that has not ended after a minute is killed: a hang is a failure.
    int wstatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &wstatus, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    CliRun r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }

  Json json(std::vector<std::string> args) {
    args.insert(args.begin(), "--json");
    const CliRun r = cli(args);
    EXPECT_LE(r.status, 1) << r.err;
    return Json::parse(r.out);
  }

  fs::path home_;
  fs::path config_;
};

class CliDeviceTypeTest : public CliTest, public ::testing::WithParamInterface<int> {};

// What each device type answers in `status`: which values it has at all.
struct Supports {
  bool hdcp;
  bool audio;
  bool headset;
  bool aux;
  bool fallback;
};
constexpr std::array<Supports, 7> kSupports{{
    {true, true, true, true, true},     // 0
    {false, true, true, false, false},  // 1
    {true, true, false, false, false},  // 2
    {false, true, false, false, true},  // 3
    {true, false, false, false, true},  // 4
    {true, true, true, true, true},     // 5
    {true, true, true, true, true},     // 6
}};

TEST_P(CliDeviceTypeTest, StatusShowsWhatTheTypeSupportsAndWritesAreReadBackNextRun) {
  const int type = GetParam();
  const std::string sim = std::to_string(type);
  const Supports s = kSupports[static_cast<std::size_t>(type)];

  Json st = json({"--simulate", sim, "status"});
  EXPECT_EQ(st["device"]["type"], type);
  EXPECT_EQ(st["hdcp"].is_null(), !s.hdcp);
  EXPECT_EQ(st["volume"]["headphone"].is_null(), !s.audio);
  EXPECT_EQ(st["mute"]["aux"].is_null(), !s.audio);
  EXPECT_EQ(st["jacks"]["headset"].is_null(), !s.headset);
  EXPECT_EQ(st["jacks"]["aux"].is_null(), !s.aux);
  EXPECT_EQ(st["jacks"]["aux_fallback"].is_null(), !s.fallback);

  const CliRun hdcp = cli({"--simulate", sim, "hdcp", "off"});
  EXPECT_EQ(hdcp.status, s.hdcp ? 0 : 1) << hdcp.err;
  const CliRun vol = cli({"--simulate", sim, "volume", "mic", "11"});
  EXPECT_EQ(vol.status, s.audio ? 0 : 1) << vol.err;
  const CliRun mute = cli({"--simulate", sim, "mute", "headphone", "on"});
  EXPECT_EQ(mute.status, s.audio ? 0 : 1) << mute.err;

  // A later run talks to the same box.
  st = json({"--simulate", sim, "status"});
  if (s.hdcp) {
    EXPECT_EQ(st["hdcp"], false);
  }
  if (s.audio) {
    EXPECT_EQ(st["volume"]["mic"], 11);
    EXPECT_EQ(st["mute"]["headphone"], true);
  }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, CliDeviceTypeTest, ::testing::Range(0, 7));

TEST_F(CliTest, StoredValuesReachAFreshBoxThroughRestore) {
  ASSERT_EQ(cli({"--simulate", "5", "volume", "headphone", "21"}).status, 0);
  ASSERT_EQ(cli({"--simulate", "5", "mute", "aux", "off"}).status, 0);
  // A box in its factory state: the user's stored values are written to it by restore.
  Json st = json({"--simulate", "5", "--fresh-box", "status"});
  EXPECT_EQ(st["volume"]["headphone"], 9);
  const Json r = json({"--simulate", "5", "restore"});
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["volume"]["headphone"], 21);
  EXPECT_EQ(r["mute"]["aux"], false);
  EXPECT_EQ(r["mute"]["mic"], false);  // never stored: read from the box, not written
  EXPECT_EQ(r["sent"], Json::parse(R"({"volume": {"headphone": 21}, "mute": {"aux": false}})"));
  st = json({"--simulate", "5", "status"});
  EXPECT_EQ(st["volume"]["headphone"], 21);
  EXPECT_EQ(st["mute"]["aux"], false);
  EXPECT_EQ(st["mute"]["mic"], false);
  EXPECT_EQ(st["stored"]["volume"]["headphone"], 21);
  EXPECT_TRUE(st["stored"]["volume"]["mic"].is_null());
  EXPECT_EQ(st["stored"]["key"], r["values_key"]);
}

// "+N"/"-N" move the box's current step and stay within the channel's range; what is stored
// is the step the box got. The options come after the command here, as people type them.
TEST_F(CliTest, RelativeVolumeChangesStartFromTheBoxAndStayInRange) {
  ASSERT_EQ(cli({"volume", "mic", "12", "--simulate", "0"}).status, 0);
  struct Step {
    std::string change;
    int expected;
  };
  for (const Step& s : std::vector<Step>{{"+1", 13}, {"+5", 14}, {"-3", 11}, {"-40", 0}}) {
    const CliRun r = cli({"volume", "mic", s.change, "--simulate", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json({"volume", "mic", "--simulate", "0"})["volume"]["mic"], s.expected) << s.change;
  }
  // The stored step is the one sent: a fresh box gets 0 at the restore.
  EXPECT_EQ(json({"restore", "--simulate", "0", "--fresh-box"})["volume"]["mic"], 0);
  // A box that cannot tell its step is not changed blindly, and nothing is stored.
  const CliRun none = cli({"volume", "mic", "+1", "--simulate", "4"});
  EXPECT_EQ(none.status, 1) << "device type 4 has no audio";
  EXPECT_EQ(json({"restore", "--simulate", "0", "--fresh-box"})["volume"]["mic"], 0);
}

TEST_F(CliTest, VersionNamesTheRevision) {
  const CliRun r = cli({"--version"}, false);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("qorvane-cli ")) << r.out;
  EXPECT_NE(r.out.find("(git "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("(git unknown)"), std::string::npos) << "built from a git checkout";
}

TEST_F(CliTest, DefaultAppliesTheSettingsFileWithoutStoringIt) {
  ASSERT_EQ(cli({"--simulate", "0", "hdcp", "on"}).status, 0);
  const Json d = json({"--simulate", "0", "default"});  // Enable_HDCP_KEY=0
  EXPECT_EQ(d["ok"], true);
  EXPECT_EQ(d["hdcp"], false);
  EXPECT_EQ(json({"--simulate", "0", "status"})["hdcp"], false);
  // The stored choice is still the user's last one: a restore on a fresh box brings "on".
  EXPECT_EQ(json({"--simulate", "0", "--fresh-box", "restore"})["hdcp"], true);
}

TEST_F(CliTest, ListNamesTheConnectedBoxAndTheIdentities) {
  std::ofstream(config_) << "DevIDNum=2\nDevDrvID0=VID_1111&PID_2222\n"
                            "DevDrvID1=VID_2E7A&PID_0C01\n";
  // The simulated box carries the first identity.
  const Json l = json({"--simulate", "6", "list"});
  ASSERT_EQ(l["identities"].size(), 2U);
  EXPECT_EQ(l["identities"][1], (Json{{"vid", "2e7a"}, {"pid", "0c01"}}));
  ASSERT_EQ(l["boxes"].size(), 1U);
  EXPECT_EQ(l["boxes"][0]["vid"], "1111");
  EXPECT_EQ(l["boxes"][0]["type"], 6);
  EXPECT_EQ(l["boxes"][0]["bus"], "1-1");

  const CliRun text = cli({"--simulate", "6", "list"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Configured identities: 1111:2222, 2e7a:0c01 (from " + config_.string() +
                          ")\n"),
            std::string::npos)
      << text.out;
}

// Three boxes, two of one identity: each is listed, reached by every form of --device and
// changed on its own. The boxes' own state (their shared files) is what is checked, so a
// selector that opens the wrong box fails.
class ThreeBoxes : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    std::ofstream(config_) << "DevIDNum=2\nDevDrvID0=VID_2E7A&PID_0C01\n"
                              "DevDrvID1=VID_1B80&PID_E409\n";
    scenario_ = home_ / "three.json";
    std::ofstream(scenario_) << R"({"boxes": [
        {"type": 5, "port": "1-4.2", "serial": "A1"},
        {"type": 6, "vendor": "0x1B80", "product": "0xE409", "port": "2-1"},
        {"type": 0, "port": "3-3", "serial": "B2"}]})";
  }

  CliRun run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--simulate", scenario_.string()});
    return cli(args);
  }

  // The HDCP value each box holds now, in the scenario's order.
  std::vector<int> hdcp_of_boxes() {
    std::vector<int> values;
    for (const char* name : {"sim-box-5-2e7a-0c01-1-4%2E2.json", "sim-box-6-1b80-e409-2-1.json",
                             "sim-box-0-2e7a-0c01-3-3.json"}) {
      const fs::path file = home_ / "run" / "qorvane" / name;
      const Json j = Json::parse(slurp(file), nullptr, false);
      const Json& state = j.contains("state") ? j["state"] : j;
      values.push_back(state.value("hdcp", -1));
    }
    return values;
  }

  fs::path scenario_;
};

TEST_F(ThreeBoxes, ListShowsEveryBoxOfEveryIdentity) {
  const CliRun r = run({"--json", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json boxes = Json::parse(r.out)["boxes"];
  ASSERT_EQ(boxes.size(), 3U);
  // Identities in list order: both 2e7a:0c01 boxes, then the other identity.
  const Json first = {{"index", 0},
                      {"vid", "2e7a"},
                      {"pid", "0c01"},
                      {"type", 5},
                      {"product", "Simulated bridge capture box"},
                      {"serial", "A1"},
                      {"bus", "1-4.2"},
                      {"nodes", {"sim:video#vid_2e7a&pid_0c01&mi_00#1-4.2"}}};
  EXPECT_EQ(boxes[0], first);
  EXPECT_EQ(boxes[1]["bus"], "3-3");
  EXPECT_EQ(boxes[1]["type"], 0);
  EXPECT_EQ(boxes[1]["index"], 1);
  EXPECT_EQ(boxes[2]["vid"], "1b80");
  EXPECT_EQ(boxes[2]["type"], 6);
  EXPECT_EQ(boxes[2]["serial"], nullptr);
  EXPECT_EQ(boxes[2]["nodes"], (Json{"sim:hid#vid_1b80&pid_e409&mi_00#2-1"}));

  const CliRun text = run({"list"});
  EXPECT_NE(text.out.find("1  2e7a:0c01  type 0  \"Simulated bridge capture box\"  bus 3-3  "
                          "serial B2  sim:video#vid_2e7a&pid_0c01&mi_00#3-3"),
            std::string::npos)
      << text.out;
}

TEST_F(ThreeBoxes, EachFormOfDeviceReachesItsBoxAlone) {
  struct Case {
    const char* selector;
    std::size_t box;  // in the scenario's order
    const char* bus;
  };
  const Case cases[] = {
      {"1", 2, "3-3"},
      {"3-3", 2, "3-3"},
      {"sim:video#vid_2e7a&pid_0c01&mi_00#1-4.2", 0, "1-4.2"},
      {"1B80:e409", 1, "2-1"},
      {"2e7a:0c01", 0, "1-4.2"},  // the first box of that identity
      {"2", 1, "2-1"},
  };
  ASSERT_EQ(run({"list"}).status, 0);
  ASSERT_EQ(hdcp_of_boxes(), (std::vector<int>{1, 1, 1}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    ASSERT_EQ(run({"--fresh-box", "list"}).status, 0);  // every box back to HDCP on
    const CliRun r = run({"--device", c.selector, "--json", "hdcp", "off"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<int> expected{1, 1, 1};
    expected[c.box] = 0;
    EXPECT_EQ(hdcp_of_boxes(), expected);
    const Json st = Json::parse(run({"--device", c.selector, "--json", "status"}).out);
    EXPECT_EQ(st["device"]["bus"], c.bus);
    EXPECT_EQ(st["hdcp"], false);
  }
}

TEST_F(ThreeBoxes, WithoutDeviceTheFirstBoxIsTakenAsTheDialogTakesIt) {
  const Json st = Json::parse(run({"--fresh-box", "--json", "status"}).out);
  EXPECT_EQ(st["device"]["index"], 0);
  EXPECT_EQ(st["device"]["bus"], "1-4.2");
  EXPECT_EQ(st["device"]["type"], 5);
}

TEST_F(ThreeBoxes, ASelectorThatMatchesNothingOrCannotNameABoxIsRefused) {
  for (const char* missing : {"3", "9-9", "/dev/hidraw7", "2e7a:0c02"}) {
    const CliRun r = run({"--device", missing, "--json", "hdcp", "off"});
    EXPECT_EQ(r.status, 3) << missing;
    EXPECT_EQ(Json::parse(r.out)["error"]["code"], "not_connected") << missing;
    EXPECT_NE(r.err.find(std::string("--device ") + missing), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("qorvane-cli list"), std::string::npos) << r.err;
  }
  EXPECT_EQ(hdcp_of_boxes(), (std::vector<int>{1, 1, 1}));
  for (const char* malformed : {"", "2e7a:xyz", "1 2", "12345678"}) {
    EXPECT_EQ(run({"--device", malformed, "status"}).status, 2) << malformed;
  }
}

TEST_F(ThreeBoxes, CapabilitiesFollowTheSelectedBox) {
  const Json five = Json::parse(run({"--device", "0", "--json", "capabilities"}).out);
  EXPECT_EQ(five["device"]["bus"], "1-4.2");
  EXPECT_EQ(five["capabilities"]["save"], false);
  const Json six = Json::parse(run({"--device", "2-1", "--json", "capabilities"}).out);
  EXPECT_EQ(six["device"]["type"], 6);
  EXPECT_EQ(six["capabilities"]["save"], true);
  EXPECT_EQ(six["capabilities"]["channels"]["mic"]["volume"], (Json{{"min", 0}, {"max", 14}}));
}

TEST_F(CliTest, ExitStatusesFollowTheContract) {
  EXPECT_EQ(cli({"--simulate", "0", "volume", "aux", "7"}).status, 2);  // beyond the slider
  EXPECT_EQ(cli({"--simulate", "0", "hdcp", "maybe"}).status, 2);
  EXPECT_EQ(cli({"frobnicate"}).status, 2);
  EXPECT_EQ(cli({"--simulate", "42", "status"}).status, 2);
  EXPECT_EQ(cli({"--help"}).status, 0);
  EXPECT_EQ(cli({"--simulate", "0", "save"}).status, 1);  // only the HID-only box saves
  EXPECT_EQ(cli({"--simulate", "6", "save"}).status, 0);

  std::ofstream(config_) << "DevIDNum=0\n";
  const CliRun none = cli({"--simulate", "0", "--json", "status"});
  EXPECT_EQ(none.status, 3);
  EXPECT_TRUE(Json::parse(none.out)["device"].is_null());
  EXPECT_NE(none.err.find("No box is configured: DevIDNum in " + config_.string() +
                          " is 0 or not a number."),
            std::string::npos)
      << none.err;
}

// Without any settings file the no-box message says where it looked and how to add a box.
TEST_F(CliTest, NoSettingsFileSaysWhereItLookedAndHowToAddABox) {
  if (fs::exists("/etc/xdg/qorvane/setting.cfg")) {
    GTEST_SKIP() << "this machine has an installed settings file";
  }
  const fs::path scenario = home_ / "scenario.json";
  std::ofstream(scenario) << R"({"boxes": [{"type": 0, "vendor": "0x1111", "product": "0x2222"}]})";
  const CliRun r = cli({"--simulate", scenario.string(), "--json", "status"}, false);
  EXPECT_EQ(r.status, 3) << r.err;
  const Json j = Json::parse(r.out);
  EXPECT_EQ(j["error"]["code"], "not_configured");
  const std::string message = j["error"]["message"];
  for (const std::string& part :
       {"No box is configured: no settings file was found (looked for " +
            (home_ / "work" / "setting.cfg").string() + ", " +
            (home_ / "config" / "qorvane" / "setting.cfg").string(),
        std::string("add your box with 'qorvane-cli config add VID:PID'")}) {
    EXPECT_NE(message.find(part), std::string::npos) << part << "\nin: " << message;
  }
}

// Every way a command can fail reaches the user with its real cause: a stable code in the
// JSON error object, a message on standard error, and the exit status of the contract.
struct FailureCase {
  const char* name;
  const char* scenario;  // a scenario file's text
  std::vector<std::string> command;
  int status;
  const char* code;
  std::vector<std::string> says;    // the message contains each
  const char* never_says = "udev";  // and not this
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }

const FailureCase kFailures[] = {
    {"AccessDenied",
     R"({"boxes": [{"type": 6, "hid_denied": true}]})",
     {"hdcp", "off"},
     4,
     "access_denied",
     {"2E7A:0C01 is plugged in, but this user may not open it", "open sim:hid#",
      "udev-rules | sudo tee /etc/udev/rules.d/70-qorvane.rules", "udevadm trigger"},
     "not recognised"},
    {"UnknownRevision",
     R"({"boxes": [{"type": 5, "revision": {"0x0A": 9, "0x1A": 9}}]})",
     {"status"},
     4,
     "not_recognised",
     {"2E7A:0C01 is plugged in but not recognised",
      "revision is not known (chip identifier 0x0, revision 0x09)"}},
    {"HealthyBoxHasNoError",
     R"({"boxes": [{"type": 6, "report_ids": true}]})",
     {"status"},
     0,
     nullptr,
     {}},
    {"Refused",
     R"({"boxes": [{"type": 0}], "faults": [{"op": "xu.set", "action": "fail", "skip": 5}]})",
     {"hdcp", "off"},
     1,
     "refused",
     {"The box refused to switch the HDCP key off", "stored and goes to the box at the next"}},
    {"Unplugged",
     R"({"boxes": [{"type": 0}], "faults": [{"op": "xu.set", "action": "vanish", "skip": 5}]})",
     {"volume", "mic", "3"},
     1,
     "unplugged",
     {"The box went away while trying to set the mic volume to 3"}},
    // The transfer hangs far longer than any wait: the answer and the exit come at the
    // command's own time-out, not when the box lets go.
    {"TimedOut",
     R"({"boxes": [{"type": 0}],
         "faults": [{"op": "xu.set", "action": "hang", "hang_ms": 600000, "skip": 5}]})",
     {"mute", "aux", "on"},
     1,
     "timed_out",
     {"did not answer in time while trying to mute the aux"}},
    {"NotSupported",
     R"({"boxes": [{"type": 1}]})",
     {"hdcp", "on"},
     1,
     "not_supported",
     {"device type 1) cannot switch the HDCP key on", "It takes: status, restore, volume, mute.",
      "Nothing was stored: no restore gives this value to this box."}},
    {"NoSaveCommand",
     R"({"boxes": [{"type": 0}]})",
     {"save"},
     1,
     "not_supported",
     {"keeps its settings by itself"}},
    {"EveryStatusReadFails",
     R"({"boxes": [{"type": 6}], "faults": [{"op": "hid.set_output", "action": "fail"}]})",
     {"status"},
     1,
     "refused",
     {"The box refused to read the HDCP key setting", "readings failed"}},
    {"EveryRestoreTransferFails",
     R"({"boxes": [{"type": 0}], "faults": [{"op": "xu.set", "action": "fail", "skip": 5}]})",
     {"restore"},
     1,
     "refused",
     {"The box refused to restore the stored settings", "transfers failed"}},
    {"NotConnected",
     R"({"boxes": [{"type": 0, "vendor": "0x1111"}]})",
     {"status"},
     3,
     "not_connected",
     {"No configured box is connected: looked for 2e7a:0c01, the identities in /",
      "if your box has another identity, add your box with 'qorvane-cli --config /",
      "config add VID:PID' (lsusb shows its VID:PID)", "setting.cfg config' shows the settings"}},
    // restore --if-permitted (the plug unit's, which runs in every logged-in user's session):
    // a box this user may not open is the seat user's, so the run ends with 0 and no advice;
    // every other outcome is what it is without the flag.
    {"IfPermittedLeavesABoxThisUserMayNotOpen",
     R"({"boxes": [{"type": 6, "hid_denied": true}]})",
     {"--if-permitted", "restore"},
     0,
     "access_denied",
     {"2E7A:0C01 was not restored: this user may not open it (open sim:hid#",
      "restored in the session of the user at the seat"}},
    {"IfPermittedStillFailsABoxNotRecognised",
     R"({"boxes": [{"type": 5, "revision": {"0x0A": 9, "0x1A": 9}}]})",
     {"--if-permitted", "restore"},
     4,
     "not_recognised",
     {"2E7A:0C01 is plugged in but not recognised"}},
    {"IfPermittedStillFailsARefusedRestore",
     R"({"boxes": [{"type": 0}], "faults": [{"op": "xu.set", "action": "fail", "skip": 5}]})",
     {"restore", "--if-permitted"},
     1,
     "refused",
     {"The box refused to restore the stored settings"}},
    {"IfPermittedRestoresABoxThisUserMayOpen",
     R"({"boxes": [{"type": 0}]})",
     {"--if-permitted", "restore"},
     0,
     nullptr,
     {}},
};

class CliFailureTest : public CliTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CliFailureTest, SaysWhatHappened) {
  const FailureCase& c = GetParam();
  const fs::path scenario = home_ / "scenario.json";
  std::ofstream(scenario) << c.scenario;
  std::vector<std::string> args = {"--simulate", scenario.string(), "--fresh-box", "--json"};
  args.insert(args.end(), c.command.begin(), c.command.end());
  const CliRun run = cli(args);
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  const Json j = Json::parse(run.out, nullptr, false);
  ASSERT_TRUE(j.is_object()) << run.out;
  EXPECT_EQ(j["ok"], c.code == nullptr);
  if (c.code == nullptr) {
    EXPECT_FALSE(j.contains("error"));
    EXPECT_EQ(run.err, "");
    return;
  }
  EXPECT_EQ(j["error"]["code"], c.code);
  const std::string message = j["error"]["message"].get<std::string>();
  EXPECT_NE(run.err.find(message), std::string::npos) << "standard error says the same";
  for (const auto& part : c.says) {
    EXPECT_NE(message.find(part), std::string::npos) << part << "\n in: " << message;
  }
  EXPECT_EQ(message.find(c.never_says), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Cases, CliFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& p) { return std::string(p.param.name); });

// What the plug unit's journal gets from a restore left to the user at the seat: one line.
TEST_F(CliTest, ARestoreLeftToTheUserAtTheSeatSaysOneLine) {
  const fs::path scenario = home_ / "scenario.json";
  std::ofstream(scenario) << R"({"boxes": [{"type": 6, "hid_denied": true}]})";
  const CliRun run = cli({"--simulate", scenario.string(), "--if-permitted", "restore"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("qorvane-cli: The box 2E7A:0C01 was not restored")) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

// The permission advice is a command to paste: it carries this run's settings file.
TEST_F(CliTest, AccessAdviceNamesTheSettingsFileGiven) {
  const fs::path scenario = home_ / "scenario.json";
  std::ofstream(scenario) << R"({"boxes": [{"type": 6, "hid_denied": true}]})";
  const fs::path spaced = home_ / "my settings.cfg";
  fs::copy_file(config_, spaced);
  const CliRun run =
      cli({"--config", spaced.string(), "--simulate", scenario.string(), "list"}, false);
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.err.find("qorvane-cli --config '" + spaced.string() + "' udev-rules"),
            std::string::npos)
      << run.err;
}

// A type 1 box whose audio unit fails every request: its values are unknown, not zeros, and
// a write is not reported as done.
TEST_F(CliTest, AnAudioUnitThatFailsEveryRequestShowsUnknownAndRefusesWrites) {
  const fs::path scenario = home_ / "unanswered.json";
  std::ofstream(scenario) << R"({"boxes": [{"type": 1}],
      "faults": [{"op": "xu.get", "action": "fail"}, {"op": "xu.set", "action": "fail"}]})";
  const CliRun status = cli({"--simulate", scenario.string(), "--json", "status"});
  const Json st = Json::parse(status.out);
  EXPECT_EQ(st["device"]["type"], 1);
  for (const char* channel : {"headphone", "mic", "aux"}) {
    EXPECT_TRUE(st["volume"][channel].is_null()) << channel << ": " << status.out;
    EXPECT_TRUE(st["mute"][channel].is_null()) << channel << ": " << status.out;
  }
  EXPECT_TRUE(st["jacks"]["headset"].is_null());
  EXPECT_EQ(status.status, 1) << status.err;
  EXPECT_EQ(cli({"--simulate", scenario.string(), "volume", "headphone", "5"}).status, 1);
}

// The box took the value but the user's store could not keep it: said, and exit 5; when the
// box did not take it either, the box's failure comes first and says both. (Simulated runs
// keep the user's values beside the simulated boxes.)
TEST_F(CliTest, AValueThatCannotBeStoredIsNotReportedAsKept) {
  fs::create_directories(home_ / "run" / "qorvane");
  fs::permissions(home_ / "run" / "qorvane", fs::perms::owner_all);
  std::ofstream(home_ / "run" / "qorvane" / "sim-state") << "a file where the folder goes";
  const CliRun taken = cli({"--simulate", "0", "--json", "volume", "mic", "4"});
  EXPECT_EQ(taken.status, 5) << taken.err;
  const Json j = Json::parse(taken.out, nullptr, false);
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["error"]["code"], "not_kept");
  EXPECT_NE(taken.err.find("The box took the value, but it could not be stored"), std::string::npos)
      << taken.err;
  EXPECT_EQ(json({"--simulate", "0", "status"})["volume"]["mic"], 4) << "the box has it";

  const fs::path refusing = home_ / "refusing.json";
  std::ofstream(refusing)
      << R"({"boxes": [{"type": 0}], "faults": [{"op": "xu.set", "action": "fail", "skip": 5}]})";
  const CliRun refused = cli({"--simulate", refusing.string(), "--json", "hdcp", "on"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(Json::parse(refused.out, nullptr, false)["error"]["code"], "refused");
  EXPECT_NE(refused.err.find("could not be stored either"), std::string::npos) << refused.err;
}

// Files the run was given that cannot be used end it with their own code, in --json too.
TEST_F(CliTest, AnUnusableFileIsAFailureWithItsCode) {
  const CliRun log = cli({"--simulate", "0", "--json", "--wire-log", "/dev/full", "hdcp", "off"});
  EXPECT_EQ(log.status, 4) << log.err;
  EXPECT_EQ(Json::parse(log.out, nullptr, false)["error"]["code"], "wire_log");

  const CliRun folder = cli({"--config", home_.string(), "--json", "status"}, false);
  EXPECT_EQ(folder.status, 4) << folder.err;
  EXPECT_EQ(Json::parse(folder.out, nullptr, false)["error"]["code"], "settings_file");
}

TEST_F(CliTest, WireLogHasOneObjectPerTransfer) {
  const fs::path log = home_ / "wire.jsonl";
  ASSERT_EQ(cli({"--simulate", "0", "--wire-log", log.string(), "hdcp", "off"}).status, 0);
  std::ifstream in(log);
  std::string line;
  bool saw_hdcp_write = false;
  int lines = 0;
  while (std::getline(in, line)) {
    const Json j = Json::parse(line);
    ++lines;
    ASSERT_TRUE(j.contains("op") && j.contains("data") && j.contains("ok")) << line;
    if (j["op"] == "xu.set") {
      EXPECT_TRUE(j.contains("set") && j.contains("node") && j.contains("sel")) << line;
      // The HDCP switch of a type 0 box: register 0x010E, value 0, on the custom control.
      if (j["sel"] == 30 && j["data"].get<std::string>().rfind("0e0100", 0) == 0) {
        saw_hdcp_write = true;
      }
    }
  }
  EXPECT_GT(lines, 3);
  EXPECT_TRUE(saw_hdcp_write);
  EXPECT_EQ(cli({"--simulate", "0", "--wire-log", "/nonexistent/x.jsonl", "status"}).status, 4);
}

TEST_F(CliTest, UdevRulesNameEachConfiguredBoxOnce) {
  std::ofstream(config_) << "DevIDNum=3\nDevDrvID0=VID_2E7A&PID_0C01\nDevDrvID1=VID_2E7A&PID_0C01\n"
                            "DevDrvID2=x\n";
  const CliRun r = cli({"udev-rules"});
  EXPECT_EQ(r.status, 0);
  // One line for the box's hidraw nodes, one for the USB device that starts the restore: the
  // restore is tied to the device alone, so its interfaces and nodes never start it again.
  std::vector<std::string> box_lines;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("0c01") != std::string::npos) {
      box_lines.push_back(line);
    }
  }
  ASSERT_EQ(box_lines.size(), 2U) << r.out;
  EXPECT_EQ(box_lines[0],
            "KERNEL==\"hidraw*\", ATTRS{idVendor}==\"2e7a\", ATTRS{idProduct}==\"0c01\", "
            "TAG+=\"uaccess\"");
  EXPECT_EQ(box_lines[1],
            "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"2e7a\", "
            "ATTR{idProduct}==\"0c01\", TAG+=\"systemd\", "
            "ENV{SYSTEMD_USER_WANTS}+=\"qorvane-restore@%k.service\"");
  EXPECT_EQ(r.out.find("\"0000\""), std::string::npos);  // the empty identity is left out
  EXPECT_NE(r.out.find("# Made from the boxes of " + config_.string() + ".\n"), std::string::npos)
      << r.out;
}

// Rules that would give nobody anything are not printed: the run says where it looked.
TEST_F(CliTest, UdevRulesRefuseAnEmptyRuleSet) {
  std::ofstream(config_) << "DevIDNum=1\nDevDrvID0=2e7a:0c01\n";
  const CliRun none = cli({"udev-rules"});
  EXPECT_EQ(none.status, 3);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find(config_.string() + " names no box"), std::string::npos) << none.err;
  EXPECT_NE(none.err.find("--config"), std::string::npos);

  const CliRun nowhere = cli({"udev-rules"}, false);  // no file in any place looked at
  EXPECT_EQ(nowhere.status, 3);
  EXPECT_EQ(nowhere.out, "");
  EXPECT_NE(nowhere.err.find((home_ / "config" / "qorvane" / "setting.cfg").string()),
            std::string::npos)
      << nowhere.err;
}

TEST_F(CliTest, AMissingConfigFileIsAUsageError) {
  const fs::path missing = home_ / "no-such.cfg";
  // Even with a settings file in the user's folder, which it must not fall back on.
  fs::create_directories(home_ / "config" / "qorvane");
  fs::copy_file(config_, home_ / "config" / "qorvane" / "setting.cfg");
  for (const char* command : {"status", "config", "udev-rules"}) {
    const CliRun r = cli({"--config", missing.string(), "--json", command}, false);
    EXPECT_EQ(r.status, 2) << command;
    const Json j = Json::parse(r.out, nullptr, false);
    EXPECT_EQ(j["error"]["code"], "config_not_found") << command << ": " << r.out;
    EXPECT_NE(r.err.find(missing.string()), std::string::npos) << r.err;
  }
}

// From any folder, the user's own settings file is found without --config.
TEST_F(CliTest, TheUsersSettingsFileIsFoundFromAnyFolder) {
  const fs::path user_file = home_ / "config" / "qorvane" / "setting.cfg";
  fs::create_directories(user_file.parent_path());
  std::ofstream(user_file) << "DevIDNum=1\nDevDrvID0=USB\\VID_2E7A&PID_0C01\n";
  const CliRun r = cli({"--json", "config"}, false);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out)["file"], user_file.string());
  const CliRun st = cli({"--simulate", "0", "--json", "status"}, false);
  EXPECT_EQ(st.status, 0) << st.err;
  EXPECT_EQ(Json::parse(st.out)["ok"], true);

  // The working directory's file comes first.
  std::ofstream(home_ / "work" / "setting.cfg") << "DevIDNum=0\n";
  EXPECT_EQ(Json::parse(cli({"--json", "config"}, false).out)["file"],
            (home_ / "work" / "setting.cfg").string());
}

// `config` says which file is used, what it configures and what in it is ignored; the other
// commands say the same warnings once on standard error and read the file unchanged.
TEST_F(CliTest, ConfigShowsTheFileItsBoxesAndWhatIsIgnored) {
  std::ofstream(config_) << "DevIDNum=2\nDevDrvID0=USB\\VID_2E7A&PID_0C01\n"
                            "DevDrvID1=2e7a:0c01\nEnable_HDCP_KEY = 0\n";
  const CliRun text = cli({"config"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  for (const std::string& part :
       {"Settings file: " + config_.string() + "\n", std::string("  0  2E7A:0C01\n"),
        std::string("  1  0000:0000\n"),
        // The line with spaces is not read: the default stays on.
        std::string("HDCP default (Enable_HDCP_KEY): on\n"),
        std::string("\"Enable_HDCP_KEY \" is not a key"),
        std::string("DevDrvID1=2e7a:0c01 gives the identity 0000:0000")}) {
    EXPECT_NE(text.out.find(part), std::string::npos) << part << "\nin:\n" << text.out;
  }

  const Json j = json({"config"});
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["file"], config_.string());
  EXPECT_EQ(j["looked"], Json::array({config_.string()}));
  ASSERT_EQ(j["identities"].size(), 2U);
  EXPECT_EQ(j["identities"][0]["vid"], "2e7a");
  EXPECT_EQ(j["identities"][1]["pid"], "0000");
  EXPECT_EQ(j["hdcp_default"], true);
  ASSERT_EQ(j["warnings"].size(), 2U);
  EXPECT_EQ(j["warnings"][0]["key"], "Enable_HDCP_KEY ");
  EXPECT_EQ(j["warnings"][1]["key"], "DevDrvID1");

  const CliRun status = cli({"--simulate", "0", "status"});
  EXPECT_EQ(status.status, 0) << status.err;
  std::size_t warnings = 0;
  for (auto at = status.err.find("qorvane-cli: warning: " + config_.string() + ": ");
       at != std::string::npos; at = status.err.find("qorvane-cli: warning: ", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 2U) << status.err;

  const CliRun nowhere = cli({"--json", "config"}, false);
  EXPECT_EQ(nowhere.status, 0);
  const Json n = Json::parse(nowhere.out);
  EXPECT_TRUE(n["file"].is_null());
  EXPECT_EQ(n["looked"][0], (home_ / "work" / "setting.cfg").string());
  EXPECT_EQ(n["looked"][1], (home_ / "config" / "qorvane" / "setting.cfg").string());
}

// Trying things on a simulated box never touches the values a real box is restored from;
// the simulation's own store keeps them between its runs.
TEST_F(CliTest, SimulatedRunsKeepTheUsersValuesApart) {
  ASSERT_EQ(cli({"--simulate", "0", "volume", "headphone", "21"}).status, 0);
  ASSERT_EQ(cli({"--simulate", "0", "hdcp", "off"}).status, 0);
  EXPECT_FALSE(fs::exists(home_ / "config" / "qorvane")) << "the real store was written";
  const fs::path sim_store = home_ / "run" / "qorvane" / "sim-state";
  ASSERT_TRUE(fs::is_directory(sim_store));
  EXPECT_FALSE(fs::is_empty(sim_store));
  const Json r = json({"--simulate", "0", "--fresh-box", "restore"});
  EXPECT_EQ(r["volume"]["headphone"], 21);
  EXPECT_EQ(r["hdcp"], false);
}

}  // namespace

// config add writes the user's own file in the file's form. A user without a file of their
// own gets one that starts from the file in use, so the boxes it named keep working.
TEST_F(CliTest, ConfigAddStartsTheUsersFileFromTheFileInUse) {
  const fs::path system_file = home_ / "xdg" / "qorvane" / "setting.cfg";
  fs::create_directories(system_file.parent_path());
  std::ofstream(system_file) << "# the system's\nDevIDNum=1\nDevDrvID0=USB\\VID_2E7A&PID_0C01\n"
                                "Enable_HDCP_KEY=0\n";
  const fs::path own = home_ / "config" / "qorvane" / "setting.cfg";

  const CliRun added = cli({"--json", "config", "add", "1b3f:2248"}, false);
  ASSERT_EQ(added.status, 0) << added.out << added.err;
  const Json j = Json::parse(added.out);
  EXPECT_EQ(j["command"], "config");
  EXPECT_EQ(j["file"], own.string());
  EXPECT_EQ(j["created"], true);
  EXPECT_EQ(j["started_from"], system_file.string());
  EXPECT_EQ(j["added"], (Json{{"vid", "1b3f"}, {"pid", "2248"}}));
  EXPECT_EQ(j["identities"], (Json::array({Json{{"vid", "2e7a"}, {"pid", "0c01"}},
                                           Json{{"vid", "1b3f"}, {"pid", "2248"}}})));
  EXPECT_EQ(slurp(own),
            "DevIDNum=2\nDevDrvID0=USB\\VID_2E7A&PID_0C01\nEnable_HDCP_KEY=0\n"
            "DevDrvID1=USB\\VID_1B3F&PID_2248\n");
  EXPECT_EQ(fs::status(own.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(Json::parse(cli({"--json", "config"}, false).out)["file"], own.string());

  // The same identity in another form is refused, and the file stays as it is.
  const CliRun again = cli({"--json", "config", "add", "VID_1B3F&PID_2248"}, false);
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(Json::parse(again.out)["error"]["code"], "already_configured");
  EXPECT_NE(again.err.find("1b3f:2248 is already configured (DevDrvID1 in " + own.string()),
            std::string::npos)
      << again.err;

  // Text for people says what was done and where it came from.
  fs::remove(own);
  const CliRun text = cli({"config", "add", "0x1B3F:0x2248"}, false);
  ASSERT_EQ(text.status, 0) << text.err;
  for (const std::string& part :
       {"Added 1b3f:2248 to " + own.string() + " as DevDrvID1=USB\\VID_1B3F&PID_2248 (DevIDNum=2).",
        "it starts with the boxes of " + system_file.string(),
        std::string("Identities (2): 2e7a:0c01, 1b3f:2248"), std::string("udev-rules")}) {
    EXPECT_NE(text.out.find(part), std::string::npos) << part << "\nin:\n" << text.out;
  }
}

// With --config the file named is changed (or made), every other line kept byte for byte; a
// full list and words that name no identity change nothing.
TEST_F(CliTest, ConfigAddChangesTheGivenFileOnly) {
  std::ofstream(config_, std::ios::binary)
      << "# mine\r\nDevIDNum=1\r\nDevDrvID0=USB\\VID_2E7A&PID_0C01\r\nEnable_HDCP_KEY=0";
  const CliRun added = cli({"config", "add", "vid_1b3f&pid_2248"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(slurp(config_),
            "# mine\r\nDevIDNum=2\r\nDevDrvID0=USB\\VID_2E7A&PID_0C01\r\nEnable_HDCP_KEY=0\r\n"
            "DevDrvID1=USB\\VID_1B3F&PID_2248\r\n");
  EXPECT_NE(added.out.find("qorvane-cli --config " + config_.string() + " udev-rules"),
            std::string::npos)
      << added.out;
  EXPECT_FALSE(fs::exists(home_ / "config" / "qorvane")) << "the user's file was written";

  const fs::path fresh = home_ / "fresh.cfg";
  const CliRun made = cli({"--config", fresh.string(), "config", "add", "1b3f:2248"}, false);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(slurp(fresh), "DevIDNum=1\nDevDrvID0=USB\\VID_1B3F&PID_2248\n");

  std::string full = "DevIDNum=20\n";
  for (int i = 0; i < 20; ++i) {
    full += "DevDrvID" + std::to_string(i) + "=VID_1111&PID_" + std::to_string(1000 + i) + "\n";
  }
  std::ofstream(config_, std::ios::binary) << full;
  const CliRun refused = cli({"--json", "config", "add", "1b3f:2248"});
  EXPECT_EQ(refused.status, 4);
  EXPECT_EQ(Json::parse(refused.out)["error"]["code"], "identities_full");
  EXPECT_EQ(slurp(config_), full);

  for (const std::vector<std::string>& bad : {std::vector<std::string>{"config", "add"},
                                              {"config", "add", "1b3f2248"},
                                              {"config", "add", "0000:2248"},
                                              {"config", "add", "1b3f:12345"},
                                              {"config", "remove", "1b3f:2248"}}) {
    const CliRun r = cli(bad);
    EXPECT_EQ(r.status, 2) << bad.back() << ": " << r.err;
    EXPECT_EQ(slurp(config_), full);
  }
}
