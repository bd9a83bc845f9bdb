// qorvane: the dialog. One copy runs per user session.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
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

#include "app/dialog_command_line.h"
#include "app/dialog_startup.h"
#include "platform/trace.h"
#include "ui/logic/dialog_ids.h"
#include "ui/logic/dialog_state_report.h"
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

// Where a control is in its window's coordinates.
std::optional<qorvane::ui::ReportRect> windowRect(const QWidget* w) {
  if (w == nullptr) {
    return std::nullopt;
  }
  const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
  return qorvane::ui::ReportRect{at.x(), at.y(), w->width(), w->height()};
}

// What an outside test needs to drive the windows and follow the dialog.
qorvane::ui::DialogStateReport stateReport(const qorvane::ui::MainDialog& dialog,
                                           const qorvane::ui::SimulatorPanel* panel) {
  namespace item = qorvane::ui::item;
  qorvane::ui::DialogStateReport report = qorvane::ui::stateReportOf(dialog);
  report.hdcp_rect = windowRect(dialog.control(item::kHdcpCheck));
  report.save_rect = windowRect(dialog.control(item::kSaveAndExit));
  if (panel != nullptr) {
    report.panel = qorvane::ui::DialogStateReport::Panel{windowRect(panel->plugControl(0)),
                                                         windowRect(panel->headsetControl(0))};
  }
  return report;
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

}  // namespace

int main(int argc, char* argv[]) {
  qorvane::app::DialogOptions options;
  const auto cli = qorvane::app::dialog_command_line(options, qorvane::app::DialogToolkit::kQt);
  try {
    cli->parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return cli->exit(e);
  }

  qt_message_handler = qInstallMessageHandler(quietRuntimeDirWarning);
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("io.qorvane.Qorvane"));
  QApplication::setApplicationName(QStringLiteral("Qorvane"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  qorvane::trace::configure_from_environment();

  using qorvane::app::DialogStartup;
  auto started = DialogStartup::start(options.config_path(), options.host_options());
  if (!started) {
    const std::string& why = started.error().context;
    std::fprintf(stderr, "qorvane: %s\n", why.c_str());
    QMessageBox::critical(nullptr, QStringLiteral("Qorvane"),
                          QString::fromStdString("Qorvane could not start: " + why));
    return 2;
  }
  // A second copy in the same session ends silently and leaves the first alone.
  if (started->outcome == DialogStartup::Outcome::kAlreadyRunning) {
    return 0;
  }
  qorvane::app::Host& host = started->startup->host();
  const qorvane::Platform& platform = started->startup->platform();
  qorvane::device::DeviceControl& device = started->startup->device();
  // The probe pass waits for the box (half a second before its first probe): the controls
  // are built meanwhile.
  qorvane::ui::MainDialog dialog(qorvane::ui::MainDialog::Controls::kLater);
  qorvane::ui::MainDialogLogic logic(platform, device, started->startup->settings_path(), dialog);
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
  if (options.quit_when_shown) {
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
  if (qorvane::app::SimControls* sim = host.simulation();
      sim != nullptr && !options.quit_when_shown) {
    after_first_paint.add([sim, &panel, &dialog] {
      panel = std::make_unique<qorvane::ui::SimulatorPanel>(*sim);
      placeBeside(*panel, dialog);
      panel->show();
    });
  }

  QTimer reporter;
  std::optional<qorvane::ui::StateReportFile> report_file;
  if (!options.report_state.empty()) {
    report_file.emplace(options.report_state);
    QObject::connect(&reporter, &QTimer::timeout, &dialog, [&dialog, &panel, &report_file] {
      report_file->update(stateReport(dialog, panel.get()));
    });
    reporter.start(50);
  }

  if (!options.screenshot.empty() || !options.panel_screenshot.empty()) {
    after_first_paint.add([&dialog, &panel, &options] {
      QTimer::singleShot(300, &dialog, [&dialog, &panel, &options] {
        bool ok = true;
        if (!options.screenshot.empty()) {
          ok = dialog.grab().save(QString::fromStdString(options.screenshot));
        }
        if (!options.panel_screenshot.empty()) {
          ok = panel &&
               sideBySide(dialog, *panel).save(QString::fromStdString(options.panel_screenshot)) &&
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
  host.finish();
  return rc;
}
