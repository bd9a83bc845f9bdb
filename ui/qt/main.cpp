// qorvane: the dialog. One copy runs per user session.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/build_info.h"
#include "app/dialog_startup.h"
#include "platform/trace.h"
#include "ui/logic/main_dialog_logic.h"
#include "ui/qt/main_dialog.h"
#include "ui/qt/simulator_panel.h"

namespace {

// Beside the dialog, on whichever side the screen has room for it.
void placeBeside(QWidget& panel, const QWidget& dialog) {
  constexpr int kGap = 12;
  panel.adjustSize();
  const QRect d = dialog.frameGeometry();
  const QRect screen = dialog.screen() != nullptr ? dialog.screen()->availableGeometry() : d;
  int x = d.right() + 1 + kGap;
  if (x + panel.width() > screen.right() + 1) {
    x = d.left() - kGap - panel.width();
    if (x < screen.left()) {
      x = screen.right() + 1 - panel.width();
    }
  }
  panel.move(x, d.top());
}

// The dialog and the panel side by side, as they sit on the desk.
QImage sideBySide(QWidget& dialog, QWidget& panel) {
  constexpr int kGap = 16;
  const QPixmap left = dialog.grab();
  const QPixmap right = panel.grab();
  QImage image(left.width() + kGap + right.width(), std::max(left.height(), right.height()),
               QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.drawPixmap(0, 0, left);
  painter.drawPixmap(left.width() + kGap, 0, right);
  return image;
}

// "x y width height" of a control in its window's coordinates.
QString windowRect(const QWidget* w) {
  if (w == nullptr) {
    return {};
  }
  const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
  return QStringLiteral("%1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(w->width()).arg(w->height());
}

// What an outside test needs to drive the windows and follow the dialog, one "key=value" a
// line.
QString stateReport(const qorvane::ui::MainDialog& dialog,
                    const qorvane::ui::SimulatorPanel* panel) {
  namespace item = qorvane::ui::item;
  QString text;
  const auto line = [&text](const char* key, const QString& value) {
    text += QString::fromLatin1(key) + QLatin1Char('=') + value + QLatin1Char('\n');
  };
  const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
  line("caption", QString::fromStdString(dialog.controlText(item::kCaption)));
  line("hdcp_enabled", flag(dialog.isControlEnabled(item::kHdcpCheck)));
  line("hdcp_checked", flag(dialog.isChecked(item::kHdcpCheck)));
  line("headphone_icon_enabled", flag(dialog.isControlEnabled(item::kHeadphoneIcon)));
  line("hdcp_rect", windowRect(dialog.control(item::kHdcpCheck)));
  line("save_rect", windowRect(dialog.control(item::kSaveAndExit)));
  if (panel != nullptr) {
    line("panel_plug_rect", windowRect(panel->plugControl(0)));
    line("panel_headset_rect", windowRect(panel->headsetControl(0)));
  }
  return text;
}

// Runs its tasks in order on the turn of the event loop after the dialog's first paint, once
// that paint has finished: what the first paint does not need waits for it.
class AfterFirstPaint final : public QObject {
 public:
  AfterFirstPaint() {
    run_.setSingleShot(true);
    run_.setInterval(0);
    connect(&run_, &QTimer::timeout, this, [this] {
      for (const auto& task : tasks_) {
        task();
      }
      tasks_.clear();
    });
  }

  void add(std::function<void()> task) { tasks_.push_back(std::move(task)); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      run_.start();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QTimer run_;
  std::vector<std::function<void()>> tasks_;
  bool seen_ = false;
};

// Without XDG_RUNTIME_DIR (a session started by hand, su, a container) Qt warns that it uses a
// folder under /tmp instead; so do the program's own locks, on purpose, so the warning tells
// the user nothing. Every other message goes where it went before.
QtMessageHandler qt_message_handler = nullptr;
void quietRuntimeDirWarning(QtMsgType type, const QMessageLogContext& context,
                            const QString& message) {
  if (type == QtWarningMsg &&
      message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
    return;
  }
  qt_message_handler(type, context, message);
}

bool writeFile(const std::string& path, const QString& text) {
  QSaveFile file(QString::fromStdString(path));  // readers never see half a file
  return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit();
}

}  // namespace

int main(int argc, char* argv[]) {
  CLI::App cli{"Qorvane: HDCP and audio control for USB HDMI capture boxes.", "qorvane"};
  std::string config;
  std::string simulate;
  std::string screenshot;
  std::string panel_screenshot;
  std::string report_state;
  bool fresh_box = false;
  cli.add_option("--config", config,
                 "settings file naming the boxes to look for (default: the first found of the "
                 "places 'qorvane-cli config' lists)");
  cli.add_option("--simulate", simulate,
                 "run on simulated boxes: a device type 0 to 6, or a JSON scenario file "
                 "(see docs/simulator.md)");
  cli.add_flag("--fresh-box", fresh_box, "with --simulate: start from a box in its factory state");
  cli.add_option("--screenshot", screenshot, "save a picture of the dialog to FILE and quit");
  // For the documentation and for tests that drive the real program; not shown in --help.
  cli.add_option("--panel-screenshot", panel_screenshot,
                 "with --simulate: save a picture of the dialog and the simulator panel to FILE "
                 "and quit")
      ->group("");
  cli.add_option("--report-state", report_state,
                 "keep FILE up to date with the caption, a few controls' states and where the "
                 "controls to click are")
      ->group("");
  bool quit_when_shown = false;
  cli.add_flag("--quit-when-shown", quit_when_shown,
               "print when the dialog first painted itself on screen, then quit (for start-up "
               "measurements)")
      ->group("");
  // Answers without a display.
  cli.set_version_flag("--version", qorvane::build_info::version_line("qorvane"));
  cli.allow_extras();  // Qt's own options (-platform, ...) pass through
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return cli.exit(e);
  }

  qt_message_handler = qInstallMessageHandler(quietRuntimeDirWarning);
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("io.qorvane.Qorvane"));
  QApplication::setApplicationName(QStringLiteral("Qorvane"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  qorvane::trace::configure_from_environment();

  using qorvane::app::DialogStartup;
  DialogStartup::Started started = DialogStartup::start(
      config.empty() ? std::nullopt : std::optional<std::filesystem::path>(config),
      qorvane::app::HostOptions{simulate, fresh_box});
  if (started.outcome == DialogStartup::Outcome::kNoHost) {
    std::fprintf(stderr, "qorvane: %s\n", started.error.c_str());
    QMessageBox::critical(nullptr, QStringLiteral("Qorvane"),
                          QString::fromStdString("Qorvane could not start: " + started.error));
    return 2;
  }
  // A second copy in the same session ends silently and leaves the first alone.
  if (started.outcome == DialogStartup::Outcome::kAlreadyRunning) {
    return 0;
  }
  qorvane::app::Host& host = started.startup->host();
  const qorvane::Platform& platform = started.startup->platform();
  qorvane::device::DeviceControl& device = started.startup->device();
  // The probe pass waits for the box (half a second before its first probe): the controls
  // are built meanwhile.
  qorvane::ui::MainDialog dialog(qorvane::ui::MainDialog::Controls::kLater);
  qorvane::ui::MainDialogLogic logic(platform, device, started.startup->settings_path(), dialog);
  logic.startProbe();
  dialog.buildControls();
  dialog.setEventHandler(&logic);
  logic.initialize();
  if (const QScreen* screen = dialog.screen()) {
    dialog.move(screen->availableGeometry().center() - dialog.rect().center());
  }
  dialog.show();

  AfterFirstPaint after_first_paint;
  dialog.installEventFilter(&after_first_paint);
  if (quit_when_shown) {
    // For start-up measurements: prints "shown_at_ms=" and the wall-clock time in milliseconds
    // since the epoch on standard output (a measuring script subtracts its own start time).
    after_first_paint.add([] {
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      std::printf("shown_at_ms=%lld\n",
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
      std::fflush(stdout);
      QApplication::exit(0);
    });
  }

  // A simulated run gets the simulated boxes' panel beside the dialog, once the dialog is up
  // (a run that ends at the dialog's first paint never gets that far).
  std::unique_ptr<qorvane::ui::SimulatorPanel> panel;
  if (qorvane::app::SimControls* sim = host.simulation(); sim != nullptr && !quit_when_shown) {
    after_first_paint.add([sim, &panel, &dialog] {
      panel = std::make_unique<qorvane::ui::SimulatorPanel>(*sim);
      placeBeside(*panel, dialog);
      panel->show();
    });
  }

  QTimer reporter;
  if (!report_state.empty()) {
    QObject::connect(&reporter, &QTimer::timeout, &dialog,
                     [&dialog, &panel, &report_state, last = QString()]() mutable {
                       const QString now = stateReport(dialog, panel.get());
                       if (now != last && writeFile(report_state, now)) {
                         last = now;
                       }
                     });
    reporter.start(50);
  }

  if (!screenshot.empty() || !panel_screenshot.empty()) {
    after_first_paint.add([&dialog, &panel, &screenshot, &panel_screenshot] {
      QTimer::singleShot(300, &dialog, [&dialog, &panel, &screenshot, &panel_screenshot] {
        bool ok = true;
        if (!screenshot.empty()) {
          ok = dialog.grab().save(QString::fromStdString(screenshot));
        }
        if (!panel_screenshot.empty()) {
          ok = panel && sideBySide(dialog, *panel).save(QString::fromStdString(panel_screenshot)) &&
               ok;
        }
        QApplication::exit(ok ? 0 : 1);
      });
    });
  }
  const int rc = QApplication::exec();
  reporter.stop();
  panel.reset();
  dialog.setEventHandler(nullptr);
  if (logic.cancelled()) {
    platform.com.uninitialize();
  }
  host.finish();
  return rc;
}
