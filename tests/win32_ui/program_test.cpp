// qorvane.exe driven from outside as a user would: found by its caption, clicked through its
// controls' messages, its state read from the controls and from its --report-state file.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ui/logic/dialog_ids.h"
#include "ui/win32/win32_util.h"

namespace qorvane::ui::win32 {
namespace {

using namespace std::chrono_literals;

// The build tree's paths are host paths; Wine sees the host's root as drive Z:.
std::wstring windowsPath(const std::string& host) {
  std::wstring path = widen(host);
  // A leading slash marks a host path, so /a/b becomes Z:\a\b. A path that already has a drive
  // letter only gets its slashes turned.
  if (!path.empty() && path.front() == L'/') {
    path = L"Z:" + path;
  }
  for (wchar_t& c : path) {
    if (c == L'/') {
      c = L'\\';
    }
  }
  return path;
}

// Polls every 20 ms until the condition holds or the time is up. The condition is tested before
// the clock, so it runs at least once even with a zero timeout, and it must tolerate being called
// repeatedly.
template <class F>
bool waitFor(F done, std::chrono::milliseconds timeout = 10s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    Sleep(20);
  }
  return true;
}

// One run of the program in a working folder of its own.
class Program {
 public:
  // Uses the given folder as the working directory, so relative names in the options, such as
  // state.txt, land where the test looks for them. A failed start does not throw; it shows only in
  // started(), which each test asserts first.
  Program(const std::filesystem::path& folder, const std::wstring& options) {
    std::wstring command = L"\"" + windowsPath(QORVANE_EXE) + L"\" ";
    // The sample configuration is added only when the options do not name one themselves.
    if (options.find(L"--config") == std::wstring::npos) {
      command += L"--config \"" + windowsPath(QORVANE_SAMPLE_CONFIG) + L"\" ";
    }
    command += options;
    // CreateProcessW may write into its command line, so it gets a modifiable buffer.
    std::wstring line = command;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Under Wine a start now and then fails while the next one succeeds: a few tries.
    for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
      if (attempt > 0) {
        Sleep(250);
      }
      started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                folder.wstring().c_str(), &startup, &info_) != FALSE;
    }
  }
  // A test that stops early still leaves no process behind. The program is a local of the test
  // body, so this runs before TearDown() removes the folder, and the wait after the kill gives the
  // process time to let go of its working directory.
  ~Program() {
    if (started_) {
      if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(info_.hProcess, 99);
        WaitForSingleObject(info_.hProcess, 5000);
      }
      CloseHandle(info_.hProcess);
      CloseHandle(info_.hThread);
    }
  }
  // A copy would close the same process and thread handles a second time.
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return started_; }
  // The exit status, or -1 while it still runs after `timeout`.
  int exitCode(std::chrono::milliseconds timeout) const {
    // A zero timeout only asks whether the process has ended, without waiting.
    if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
      return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return static_cast<int>(code);
  }
  // The program's own top-level window with the given title.
  HWND window(const wchar_t* title) const {
    struct Search {
      DWORD pid;
      const wchar_t* title;
      HWND found;
    } search{info_.dwProcessId, title, nullptr};
    // EnumWindows takes a plain function pointer, so the lambda captures nothing and reaches the
    // search through the LPARAM. Returning FALSE stops at the first match.
    EnumWindows(
        [](HWND w, LPARAM lp) -> BOOL {
          auto& s = *reinterpret_cast<Search*>(lp);
          DWORD pid = 0;
          GetWindowThreadProcessId(w, &pid);
          wchar_t text[64] = {};
          GetWindowTextW(w, text, 64);
          // The process id keeps apart two copies whose windows have the same title. An invisible
          // window does not count, so a caller waiting on this waits until the window is shown.
          if (pid == s.pid && std::wstring(text) == s.title && IsWindowVisible(w) != FALSE) {
            s.found = w;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION info_{};
};

// The folder name carries the test process's id, so test processes running side by side do not
// share state files.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("qorvane-program-test-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a file still in use cannot turn cleanup
    // into a failure.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Reads the file afresh on each call and splits each line at its first '='. A missing file gives
  // an empty map, so callers can poll this while the program starts or writes.
  std::map<std::string, std::string> report() const {
    std::map<std::string, std::string> fields;
    std::ifstream in(folder_ / "state.txt");
    for (std::string line; std::getline(in, line);) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) {
        fields[line.substr(0, eq)] = line.substr(eq + 1);
      }
    }
    return fields;
  }

  std::filesystem::path folder_;
};

bool checked(HWND dialog, int id) {
  return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

TEST_F(ProgramTest, HdcpClickReachesTheBoxAndSaveAndExitEndsTheProgram) {
  Program program(folder_, L"--simulate 0 --fresh-box --report-state state.txt");
  ASSERT_TRUE(program.started());
  HWND dialog = nullptr;
  // The lambda keeps the handle it finds, so the wait also fills in dialog for the steps below.
  ASSERT_TRUE(waitFor([&] { return (dialog = program.window(L"Qorvane")) != nullptr; }))
      << "no window titled Qorvane";
  EXPECT_EQ(windowText(GetDlgItem(dialog, item::kCaption)), "Qorvane");
  EXPECT_NE(IsWindowEnabled(GetDlgItem(dialog, item::kHdcpCheck)), FALSE);

  // Two clicks: the box follows the check box each time, so one of them changes it.
  const bool before = checked(dialog, item::kHdcpCheck);
  // Starting from unchecked this expects checked and then unchecked; starting from checked, the
  // reverse. Either way the box ends as it began.
  for (const bool now : {!before, before}) {
    SendMessageW(GetDlgItem(dialog, item::kHdcpCheck), BM_CLICK, 0, 0);
    EXPECT_EQ(checked(dialog, item::kHdcpCheck), now);
    const std::string want = now ? "1" : "0";
    // The check box is right as soon as the click returns, but the report file follows later and
    // is polled. A field not yet written reads as an empty string, which matches neither "1" nor
    // "0".
    EXPECT_TRUE(waitFor([&] {
      auto fields = report();
      return fields["hdcp_checked"] == want && fields["box_hdcp"] == want;
    })) << "the box did not take the click to "
        << want;
  }

  SendMessageW(GetDlgItem(dialog, item::kSaveAndExit), BM_CLICK, 0, 0);
  EXPECT_EQ(program.exitCode(10s), 0);
  EXPECT_EQ(IsWindow(dialog), FALSE);
}

TEST_F(ProgramTest, TheSystemCloseEndsItThroughTheCancelPath) {
  Program program(folder_, L"--simulate 0");
  ASSERT_TRUE(program.started());
  HWND dialog = nullptr;
  ASSERT_TRUE(waitFor([&] { return (dialog = program.window(L"Qorvane")) != nullptr; }));
  // Alt+F4 and the system menu's close.
  PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  // A program still running after ten seconds gives -1, so 0 means that it ended by itself.
  EXPECT_EQ(program.exitCode(10s), 0);
}

TEST_F(ProgramTest, ASecondCopyEndsAtOnceAndLeavesTheFirstAlone) {
  Program first(folder_, L"--simulate 0");
  ASSERT_TRUE(first.started());
  HWND dialog = nullptr;
  ASSERT_TRUE(waitFor([&] { return (dialog = first.window(L"Qorvane")) != nullptr; }));
  // Started only once the first copy's window is visible, so there is no doubt which of the two
  // came first.
  Program second(folder_, L"--simulate 0");
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.exitCode(10s), 0);
  EXPECT_NE(IsWindow(dialog), FALSE);
  EXPECT_EQ(first.exitCode(0ms), -1) << "the first copy still runs";
  // Ends the first copy through its own button, which also shows that it still responds after the
  // second one has gone.
  SendMessageW(GetDlgItem(dialog, item::kCloseButton), BM_CLICK, 0, 0);
  EXPECT_EQ(first.exitCode(10s), 0);
}

TEST_F(ProgramTest, ScreenshotSavesThePictureOfTheWindowAndQuits) {
  Program program(folder_, L"--simulate 0 --screenshot shot.bmp");
  ASSERT_TRUE(program.started());
  ASSERT_EQ(program.exitCode(20s), 0);
  std::ifstream in(folder_ / "shot.bmp", std::ios::binary);
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  in.read(reinterpret_cast<char*>(&file), sizeof file);
  in.read(reinterpret_cast<char*>(&info), sizeof info);
  // Fails if either header came up short, before any of their fields are used.
  ASSERT_TRUE(in);
  EXPECT_EQ(file.bfType, 0x4D42);
  EXPECT_EQ(info.biBitCount, 24);
  EXPECT_GT(info.biWidth, 400);
  EXPECT_GT(info.biHeight, 150);
  // A pixel of the white title strip, a little right of the middle (bottom-up rows).
  const int stride = (info.biWidth * 3 + 3) / 4 * 4;
  // Three quarters across: a width of 480 gives column 360.
  const int x = info.biWidth * 3 / 4;
  // The bottom row is stored first, so the ninth row from the top of a 200-row picture is stored
  // row 191.
  const int y = info.biHeight - 1 - 8;
  // Each row is padded to a multiple of four bytes, so the offset steps by stride and not by width
  // * 3. A width of 401 has 1203 bytes of pixels and a stride of 1204.
  in.seekg(static_cast<std::streamoff>(file.bfOffBits) + y * stride + x * 3);
  unsigned char bgr[3] = {};
  in.read(reinterpret_cast<char*>(bgr), 3);
  EXPECT_EQ(bgr[0], 255);
  EXPECT_EQ(bgr[1], 255);
  EXPECT_EQ(bgr[2], 255);
}

}  // namespace
}  // namespace qorvane::ui::win32
