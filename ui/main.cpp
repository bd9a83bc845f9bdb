// qorvane: the dialog. One copy runs per user session.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/device_identities.h"
#include "app/platform_host.h"
#include "app/settings_file.h"
#include "bridge/bridge_library.h"
#include "device/device_control.h"
#include "platform/trace.h"
#include "ui/logic/main_dialog_logic.h"
#include "ui/main_dialog.h"

// Parses the options, builds a host for real or simulated boxes and runs the dialog until its
// event loop ends. Settings and identities come first because make_host takes the identities; the
// host then supplies the session lock and the platform under the library, device control and
// logic. Bad options return the parser's code, a failed host 2, a second copy 0, and otherwise the
// event loop's result.
int main(int argc, char* argv[]) {
  CLI::App cli{"Qorvane: HDCP and audio control for USB HDMI capture boxes.", "qorvane"};
  std::string config = "setting.cfg";
  std::string simulate;
  std::string screenshot;
  bool fresh_box = false;
  cli.add_option("--config", config, "settings file naming the boxes to look for")
      ->capture_default_str();
  cli.add_option("--simulate", simulate,
                 "run on simulated boxes: a device type 0 to 6, or a JSON scenario file "
                 "(see docs/simulator.md)");
  cli.add_flag("--fresh-box", fresh_box, "with --simulate: start from a box in its factory state");
  cli.add_option("--screenshot", screenshot, "save a picture of the dialog to FILE and quit");
  cli.allow_extras();  // Qt's own options (-platform, ...) pass through
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A help request arrives here too; exit() prints the text and gives 0 for it. Parsing before
    // QApplication exists lets this work without a display.
    return cli.exit(e);
  }

  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("io.qorvane.Qorvane"));
  QApplication::setApplicationName(QStringLiteral("Qorvane"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  qorvane::trace::configure_from_environment();

  // The identities decide which box a simulated run carries; the dialog reads them again.
  qorvane::app::Settings settings(config);
  settings.ReadSettingsFile();
  qorvane::app::DeviceIdentityList identities;
  identities.LoadDeviceIdentities(settings);

  std::string error;
  auto host =
      qorvane::app::make_host(qorvane::app::HostOptions{simulate, fresh_box}, identities, error);
  if (!host) {
    std::fprintf(stderr, "qorvane: %s\n", error.c_str());
    QMessageBox::critical(nullptr, QStringLiteral("Qorvane"),
                          QString::fromStdString("Qorvane could not start: " + error));
    return 2;
  }

  // A second copy in the same session ends silently and leaves the first alone.
  auto guard = host->session_locks().create("Qorvane");
  if (guard.already_existed) {
    return 0;
  }

  const qorvane::Platform platform = host->platform();
  qorvane::bridge::BridgeLibrary library(platform);
  qorvane::device::DeviceControl device(platform, library);
  qorvane::ui::MainDialog dialog;
  qorvane::ui::MainDialogLogic logic(platform, device, config, dialog);
  dialog.setEventHandler(&logic);
  logic.OnInitDialog();
  if (const QScreen* screen = dialog.screen()) {
    // The difference of the two centres is the top-left corner: for 1920x1040 available at the
    // origin and a 400x300 dialog, (959, 519) - (199, 149) gives (760, 370).
    dialog.move(screen->availableGeometry().center() - dialog.rect().center());
  }
  dialog.show();

  if (!screenshot.empty()) {
    // Fires only once exec() runs below; the captured locals outlive it because main waits there.
    // A failed save makes the exit code 1.
    QTimer::singleShot(300, &dialog, [&dialog, &screenshot] {
      QApplication::exit(dialog.grab().save(QString::fromStdString(screenshot)) ? 0 : 1);
    });
  }
  const int rc = QApplication::exec();
  // The logic is declared after the dialog and so destroyed first; the dialog must not keep a
  // pointer to it.
  dialog.setEventHandler(nullptr);
  if (logic.cancelled()) {
    platform.com.uninitialize();
  }
  host->finish();
  return rc;
}
