// qorvane.exe: the dialog. One copy runs per user session.
#include <windows.h>
// After <windows.h>, whose declarations they use.
#include <objbase.h>
#include <shellapi.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog_command_line.h"
#include "app/dialog_startup.h"
#include "platform/trace.h"
#include "ui/logic/dialog_ids.h"
#include "ui/logic/dialog_state_report.h"
#include "ui/logic/main_dialog_logic.h"
#include "ui/win32/main_dialog.h"
#include "ui/win32/win32_util.h"
#include "ui/win32/window_picture.h"

namespace {

namespace win32 = qorvane::ui::win32;
namespace item = qorvane::ui::item;

// The user-interface thread's single-threaded apartment, as a window thread's should be,
// entered before anything that could use COM on it and left after everything that did is
// gone. The probe runs on this thread and binds the capture filters here; the device
// services find the apartment and leave it as it is, so its span is the program's rather than
// whatever the first device call leaves behind when the thread ends.
class UiThreadApartment {
 public:
  UiThreadApartment() : entered_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  UiThreadApartment(const UiThreadApartment&) = delete;
  UiThreadApartment& operator=(const UiThreadApartment&) = delete;
  ~UiThreadApartment() {
    if (entered_) {
      CoUninitialize();
    }
  }

 private:
  const bool entered_;
};

// What the timer callbacks work on; they get no pointer of their own.
struct Run {
  win32::MainDialog* dialog = nullptr;
  qorvane::app::SimControls* sim = nullptr;
  std::optional<qorvane::ui::StateReportFile> report;
  std::wstring screenshot_path;
  bool screenshot_ok = false;
};
Run* g_run = nullptr;

// Where a control is in its window's client coordinates.
std::optional<qorvane::ui::ReportRect> client_rect(HWND dialog, HWND control) {
  if (control == nullptr) {
    return std::nullopt;
  }
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return qorvane::ui::ReportRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// What an outside test needs to follow the dialog.
qorvane::ui::DialogStateReport stateReport(const Run& run) {
  const win32::MainDialog& d = *run.dialog;
  qorvane::ui::DialogStateReport report = qorvane::ui::stateReportOf(d);
  report.hdcp_rect = client_rect(d.window(), d.control(item::kHdcpCheck));
  report.save_rect = client_rect(d.window(), d.control(item::kSaveAndExit));
  if (run.sim != nullptr && run.sim->box_count() > 0) {
    report.box_hdcp = run.sim->state(0).hdcp;
  }
  return report;
}

void CALLBACK report_tick(HWND /*window*/, UINT /*message*/, UINT_PTR /*id*/, DWORD /*time*/) {
  if (g_run == nullptr || g_run->dialog->window() == nullptr) {
    return;
  }
  g_run->report->update(stateReport(*g_run));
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
  qorvane::app::DialogOptions options;
  const auto cli = qorvane::app::dialog_command_line(options, qorvane::app::DialogToolkit::kWin32);
  std::vector<std::string> args = utf8_arguments();
  std::vector<char*> argv;
  for (std::string& a : args) {
    argv.push_back(a.data());
  }
  try {
    cli->parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    return cli->exit(e);
  }
  qorvane::trace::configure_from_environment();

  const UiThreadApartment apartment;  // outlives everything below
  using qorvane::app::DialogStartup;
  auto started = DialogStartup::start(options.config_path(), options.host_options());
  if (!started) {
    const std::string& why = started.error().context;
    std::fprintf(stderr, "qorvane: %s\n", why.c_str());
    const std::wstring text = win32::widen("Qorvane could not start: " + why);
    MessageBoxW(nullptr, text.c_str(), L"Qorvane", MB_OK | MB_ICONERROR);
    return 2;
  }
  // A second copy in the same session ends silently and leaves the first alone.
  if (started->outcome == DialogStartup::Outcome::kAlreadyRunning) {
    return 0;
  }
  qorvane::app::Host& host = started->startup->host();
  const qorvane::Platform& platform = started->startup->platform();
  qorvane::device::DeviceControl& device = started->startup->device();
  win32::MainDialog dialog;
  if (!dialog.create()) {
    std::fprintf(stderr, "qorvane: the dialog's window could not be made\n");
    return 2;
  }
  qorvane::ui::MainDialogLogic logic(platform, device, started->startup->settings_path(), dialog);
  dialog.setEventHandler(&logic);
  logic.initialize();
  centre_on_work_area(dialog.window());
  ShowWindow(dialog.window(), show == SW_HIDE ? SW_SHOWNORMAL : show);
  UpdateWindow(dialog.window());

  Run run{&dialog, host.simulation(), std::nullopt, win32::widen(options.screenshot), false};
  g_run = &run;
  UINT_PTR reporter = 0;
  if (!options.report_state.empty()) {
    run.report.emplace(std::filesystem::path(win32::widen(options.report_state)));
    reporter = SetTimer(nullptr, 0, 50, &report_tick);
    report_tick(nullptr, 0, 0, 0);
  }
  if (!options.screenshot.empty()) {
    SetTimer(nullptr, 0, 300, &screenshot_tick);
  }
  if (options.quit_when_shown) {
    PostQuitMessage(0);  // seen once the messages of the first showing are handled
  }
  int rc = win32::MainDialog::runMessageLoop(dialog.window());
  if (!options.screenshot.empty() && !run.screenshot_ok) {
    std::fprintf(stderr, "qorvane: could not save %s\n", options.screenshot.c_str());
    rc = 1;
  }
  if (reporter != 0) {
    KillTimer(nullptr, reporter);
  }
  g_run = nullptr;
  dialog.setEventHandler(nullptr);
  host.finish();
  return rc;
}
