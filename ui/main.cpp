// The dialog on its own, in the state it has after start-up without a capture box, so that
// its look can be checked by eye. "--screenshot FILE" saves a picture of it and exits.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QStyleFactory>
#include <QTimer>

#include "ui/demo_state.h"
#include "ui/dialog_ids.h"
#include "ui/dialog_view.h"
#include "ui/main_dialog.h"

namespace {

// Closes the window on "Save && Exit" and the close button, minimises on its button.
class DemoEvents : public qorvane::ui::DialogEvents {
 public:
  explicit DemoEvents(qorvane::ui::DialogView& view) : view_(view) {}
  void onCommand(int control_id) override {
    namespace item = qorvane::ui::item;
    if (control_id == item::kCloseButton || control_id == item::kSaveAndExit) {
      view_.destroyWindow();
    } else if (control_id == item::kMinimizeButton) {
      view_.minimizeWindow();
    }
  }
  void onScroll(int /*slider_id*/, qorvane::ui::ScrollCode /*code*/) override {}
  void onTimer(int /*timer_id*/) override {}
  void onCancel() override {}

 private:
  qorvane::ui::DialogView& view_;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("io.qorvane.Qorvane"));
  QApplication::setApplicationName(QStringLiteral("Qorvane"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

  const QStringList args = QApplication::arguments();
  const qsizetype shot = args.indexOf(QStringLiteral("--screenshot"));

  qorvane::ui::MainDialog dialog;
  DemoEvents events(dialog);
  dialog.setEventHandler(&events);
  qorvane::ui::applyStartupLook(dialog);
  if (const QScreen* screen = dialog.screen()) {
    dialog.move(screen->availableGeometry().center() - dialog.rect().center());
  }
  dialog.show();

  if (shot >= 0 && shot + 1 < args.size()) {
    const QString path = args.at(shot + 1);
    QTimer::singleShot(300, &dialog, [&dialog, path] {
      const bool saved = dialog.grab().save(path);
      QApplication::exit(saved ? 0 : 1);
    });
  }
  return QApplication::exec();
}
