// qorvane.exe: the dialog. One copy runs per user session.
#include <windows.h>
// After <windows.h>, whose declarations it uses.
#include <shellapi.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog_startup.h"
#include "platform/trace.h"
#include "ui/logic/dialog_ids.h"
#include "ui/logic/main_dialog_logic.h"
#include "ui/win32/main_dialog.h"
#include "ui/win32/win32_util.h"
#include "ui/win32/window_picture.h"

namespace {

namespace win32 = qorvane::ui::win32;
namespace item = qorvane::ui::item;

// What the timer callbacks work on; they get no pointer of their own.
struct Run {
  win32::MainDialog* dialog = nullptr;
  qorvane::app::SimControls* sim = nullptr;
  std::wstring report_path;
  std::string last_report;
  std::wstring screenshot_path;
  bool screenshot_ok = false;
};
Run* g_run = nullptr;

// "x y width height" of a control in its window's client coordinates.
std::string client_rect(HWND dialog, HWND control) {
  if (control == nullptr) {
    return {};
  }
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " +
         std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top);
}

// What an outside test needs to follow the dialog, one "key=value" a line.
std::string stateReport(const Run& run) {
  const win32::MainDialog& d = *run.dialog;
  std::string text;
  const auto line = [&text](const char* key, const std::string& value) {
    text += std::string(key) + "=" + value + "\n";
  };
  const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
  line("caption", d.controlText(item::kCaption));
  line("hdcp_enabled", flag(d.isControlEnabled(item::kHdcpCheck)));
  line("hdcp_checked", flag(d.isChecked(item::kHdcpCheck)));
  line("headphone_icon_enabled", flag(d.isControlEnabled(item::kHeadphoneIcon)));
  line("hdcp_rect", client_rect(d.window(), d.control(item::kHdcpCheck)));
  line("save_rect", client_rect(d.window(), d.control(item::kSaveAndExit)));
  if (run.sim != nullptr && run.sim->box_count() > 0) {
    line("box_hdcp", std::to_string(run.sim->state(0).hdcp));
  }
  return text;
}

// Readers never see half a file: written beside it, then moved over it.
bool write_file(const std::wstring& path, const std::string& text) {
  const std::wstring partial = path + L".partial";
  {
    std::ofstream out(std::filesystem::path(partial), std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      return false;
    }
  }
  return MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

void CALLBACK report_tick(HWND /*window*/, UINT /*message*/, UINT_PTR /*id*/, DWORD /*time*/) {
  if (g_run == nullptr || g_run->dialog->window() == nullptr) {
    return;
  }
  std::string now = stateReport(*g_run);
  if (now != g_run->last_report && write_file(g_run->report_path, now)) {
    g_run->last_report = std::move(now);
  }
}

void CALLBACK screenshot_tick(HWND /*window*/, UINT /*message*/, UINT_PTR id, DWORD /*time*/) {
  KillTimer(nullptr, id);
  if (g_run != nullptr && g_run->dialog->window() != nullptr) {
    g_run->screenshot_ok =
        win32::saveWindowPicture(g_run->dialog->window(), g_run->screenshot_path);
  }
  PostQuitMessage(0);
}

void centre_on_work_area(HWND window) {
  RECT area{};
  RECT r{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  GetWindowRect(window, &r);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::vector<std::string> utf8_arguments() {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) {
    args.push_back(win32::narrow(wide[i]));
  }
  LocalFree(wide);
  return args;
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*command_line*/,
                   int show) {
  CLI::App cli{"Qorvane: HDCP and audio control for USB HDMI capture boxes.", "qorvane"};
  std::string config;
  std::string simulate;
  std::string screenshot;
  std::string report_state;
  bool fresh_box = false;
  bool quit_when_shown = false;
  cli.add_option("--config", config,
                 "settings file naming the boxes to look for (default: the first found of the "
                 "places 'qorvane-cli config' lists)");
  cli.add_option("--simulate", simulate,
                 "run on simulated boxes: a device type 0 to 6, or a JSON scenario file "
                 "(see docs/simulator.md)");
  cli.add_flag("--fresh-box", fresh_box, "with --simulate: start from a box in its factory state");
  cli.add_option("--screenshot", screenshot,
                 "save a picture of the dialog to FILE (a BMP file) and quit");
  // For tests that drive the real program; not shown in --help.
  cli.add_option("--report-state", report_state,
                 "keep FILE up to date with the caption, a few controls' states and where the "
                 "controls to click are")
      ->group("");
  cli.add_flag("--quit-when-shown", quit_when_shown,
               "quit as soon as the dialog is on screen (for start-up measurements)")
      ->group("");
  std::vector<std::string> args = utf8_arguments();
  std::vector<char*> argv;
  for (std::string& a : args) {
    argv.push_back(a.data());
  }
  try {
    cli.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    return cli.exit(e);
  }
  qorvane::trace::configure_from_environment();

  using qorvane::app::DialogStartup;
  DialogStartup::Started started = DialogStartup::start(
      config.empty() ? std::nullopt : std::optional<std::filesystem::path>(config),
      qorvane::app::HostOptions{simulate, fresh_box});
  if (started.outcome == DialogStartup::Outcome::kNoHost) {
    std::fprintf(stderr, "qorvane: %s\n", started.error.c_str());
    const std::wstring text = win32::widen("Qorvane could not start: " + started.error);
    MessageBoxW(nullptr, text.c_str(), L"Qorvane", MB_OK | MB_ICONERROR);
    return 2;
  }
  // A second copy in the same session ends silently and leaves the first alone.
  if (started.outcome == DialogStartup::Outcome::kAlreadyRunning) {
    return 0;
  }
  qorvane::app::Host& host = started.startup->host();
  const qorvane::Platform& platform = started.startup->platform();
  qorvane::device::DeviceControl& device = started.startup->device();
  win32::MainDialog dialog;
  if (!dialog.create()) {
    std::fprintf(stderr, "qorvane: the dialog's window could not be made\n");
    return 2;
  }
  qorvane::ui::MainDialogLogic logic(platform, device, started.startup->settings_path(), dialog);
  dialog.setEventHandler(&logic);
  logic.initialize();
  centre_on_work_area(dialog.window());
  ShowWindow(dialog.window(), show == SW_HIDE ? SW_SHOWNORMAL : show);
  UpdateWindow(dialog.window());

  Run run{&dialog, host.simulation(),        win32::widen(report_state),
          {},      win32::widen(screenshot), false};
  g_run = &run;
  UINT_PTR reporter = 0;
  if (!report_state.empty()) {
    reporter = SetTimer(nullptr, 0, 50, &report_tick);
    report_tick(nullptr, 0, 0, 0);
  }
  if (!screenshot.empty()) {
    SetTimer(nullptr, 0, 300, &screenshot_tick);
  }
  if (quit_when_shown) {
    PostQuitMessage(0);  // seen once the messages of the first showing are handled
  }
  int rc = win32::MainDialog::runMessageLoop(dialog.window());
  if (!screenshot.empty() && !run.screenshot_ok) {
    std::fprintf(stderr, "qorvane: could not save %s\n", screenshot.c_str());
    rc = 1;
  }
  if (reporter != 0) {
    KillTimer(nullptr, reporter);
  }
  g_run = nullptr;
  dialog.setEventHandler(nullptr);
  if (logic.cancelled()) {
    platform.com.uninitialize();
  }
  host.finish();
  return rc;
}
