#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/windows/process.h"

namespace qorvane::testing_windows {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The user's settings that the program stores, kept aside and put back, so that a test run
// leaves the session's registry as it found it.
class SavedSettings {
 public:
  SavedSettings() {
    for (const wchar_t* name : kNames) {
      DWORD value = 0;
      DWORD size = sizeof value;
      if (RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) ==
          ERROR_SUCCESS) {
        saved_.emplace_back(name, value);
      } else {
        absent_.push_back(name);
      }
    }
  }
  ~SavedSettings() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
      return;
    }
    for (const auto& [name, value] : saved_) {
      RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    for (const wchar_t* name : absent_) {
      RegDeleteValueW(key, name);
    }
    RegCloseKey(key);
  }
  SavedSettings(const SavedSettings&) = delete;
  SavedSettings& operator=(const SavedSettings&) = delete;

 private:
  static constexpr const wchar_t* kKey = L"SOFTWARE\\ZephAudio";
  static constexpr const wchar_t* kNames[] = {L"HeadPhone", L"MIC",     L"AUX", L"HeadPhonemute",
                                              L"MICmute",   L"AUXmute", L"HDCP"};
  std::vector<std::pair<const wchar_t*, DWORD>> saved_;
  std::vector<const wchar_t*> absent_;
};

// qorvane-cli.exe as a script runs it. Each test gives the program a local application data
// folder of its own (where a simulated box keeps its state between runs).
class WindowsCliTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / fs::path(unique_name(L"qorvane-cli"));
    fs::remove_all(home_);
    fs::create_directories(home_);
    config_ = home_ / "setting.cfg";
    std::ofstream(config_) << "DevIDNum=1\nDevDrvID0=USB\\VID_2E7A&PID_0C01\nEnable_HDCP_KEY=0\n";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  ProcessResult cli(std::vector<std::wstring> args) {
    args.insert(args.begin(), {L"--config", config_.wstring()});
    ProcessOptions options;
    options.environment = {{L"LOCALAPPDATA", home_.wstring()}, {L"QORVANE_TRACE", L"0"}};
    auto r = run_process(windows_path(QORVANE_CLI_PATH), args, options);
    EXPECT_TRUE(r.started) << "qorvane-cli did not start, error " << r.start_error;
    EXPECT_TRUE(r.finished) << "qorvane-cli did not run to its end";
    return r;
  }

  Json status() {
    const auto r = cli({L"--simulate", L"0", L"--json", L"status"});
    EXPECT_EQ(r.exit_code, 0U) << r.err;
    return Json::parse(r.out, nullptr, false);
  }

  SavedSettings saved_;
  fs::path home_;
  fs::path config_;
};

// Wine has no box: every command that needs one ends with "no configured box" (3), the
// advice on standard error and nothing on standard output.
TEST_F(WindowsCliTest, RealBackendsReportNoBoxCleanly) {
  const auto text = cli({L"status"});
  EXPECT_EQ(text.exit_code, 3U);
  EXPECT_EQ(text.out, "");
  EXPECT_NE(text.err.find("No configured box is connected"), std::string::npos) << text.err;

  const auto json = cli({L"--json", L"status"});
  EXPECT_EQ(json.exit_code, 3U);
  const Json j = Json::parse(json.out, nullptr, false);
  ASSERT_TRUE(j.is_object()) << json.out;
  EXPECT_TRUE(j["device"].is_null());
  EXPECT_TRUE(j["hdcp"].is_null());

  EXPECT_EQ(cli({L"hdcp", L"off"}).exit_code, 3U);
  EXPECT_EQ(cli({L"list"}).exit_code, 3U);
  EXPECT_FALSE(fs::exists(home_ / "Qorvane")) << "real devices keep nothing in the folder";
}

TEST_F(WindowsCliTest, SimulatedBoxIsSharedBetweenRuns) {
  ASSERT_EQ(cli({L"--simulate", L"0", L"--fresh-box", L"hdcp", L"on"}).exit_code, 0U);
  EXPECT_EQ(status()["hdcp"], true);

  const auto off = cli({L"--simulate", L"0", L"hdcp", L"off"});
  EXPECT_EQ(off.exit_code, 0U) << off.err;
  ASSERT_EQ(cli({L"--simulate", L"0", L"volume", L"headphone", L"20"}).exit_code, 0U);
  const Json s = status();
  EXPECT_TRUE(s["device"].is_object());
  EXPECT_EQ(s["hdcp"], false) << "the next run sees what the last one did";
  EXPECT_EQ(s["volume"]["headphone"], 20);
  EXPECT_TRUE(fs::exists(home_ / "Qorvane" / "sim-box-0-2e7a-0c01-1-1.json"));

  // A fresh box starts over.
  ASSERT_EQ(cli({L"--simulate", L"0", L"--fresh-box", L"status"}).exit_code, 0U);
  EXPECT_NE(status()["volume"]["headphone"], 20);
}

}  // namespace
}  // namespace qorvane::testing_windows
