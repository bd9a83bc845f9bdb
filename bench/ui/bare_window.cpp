// A bare Qt Widgets window of the dialog's size in the dialog's style: what any Qt program
// pays to put a window on the screen. Once it has painted itself for the first time it
// prints "shown_at_ms=" and the wall-clock time in milliseconds since the epoch, as
// `qorvane --quit-when-shown` does, and quits; with --stay it stays open (the idle
// yardstick of bench/dialog_idle.sh). bench/dialog_startup.sh runs both.
#include <QApplication>
#include <QEvent>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>

namespace {

class FirstPaint final : public QObject {
 public:
  explicit FirstPaint(bool stay) : stay_(stay) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_ && !stay_) {
      seen_ = true;
      // The next turn of the event loop, once the paint has finished.
      QTimer::singleShot(0, [] {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::printf("shown_at_ms=%lld\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
        std::fflush(stdout);
        QApplication::exit(0);
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool seen_ = false;
  bool stay_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QWidget window;
  window.resize(560, 420);
  window.setWindowTitle(QStringLiteral("bare"));
  FirstPaint watch(QCoreApplication::arguments().contains(QStringLiteral("--stay")));
  window.installEventFilter(&watch);
  window.show();
  return QApplication::exec();
}
