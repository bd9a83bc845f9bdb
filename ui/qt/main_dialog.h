#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <map>
#include <memory>
#include <mutex>

#include "ui/logic/dialog_colours.h"
#include "ui/logic/dialog_template.h"
#include "ui/logic/dialog_view.h"
#include "ui/logic/posted_tasks.h"
#include "ui/qt/dialog_style.h"

class QBasicTimer;

namespace qorvane::ui {

class DialogClient;
class DialogStyle;

// The main dialog's window: a frameless window with a thin border around a client area laid
// out from the dialog template, with a white title strip that moves the window when dragged.
// Every item of the template exists as a control, shown or hidden as the template says.
class MainDialog : public QWidget, public DialogView {
  Q_OBJECT

 public:
  // kLater leaves the controls to buildControls(), so that the program can start work that
  // waits (the probe pass) before it spends its own time on them.
  enum class Controls { kNow, kLater };
  explicit MainDialog(Controls controls = Controls::kNow, QWidget* parent = nullptr);
  // Builds the controls of a dialog made with Controls::kLater; before anything else uses it.
  void buildControls() { build(); }
  ~MainDialog() override;
  MainDialog(const MainDialog&) = delete;
  MainDialog& operator=(const MainDialog&) = delete;

  // DialogView
  void setEventHandler(DialogEvents* handler) override { handler_ = handler; }
  bool hasControl(int id) const override;
  void setChecked(int id, bool checked) override;
  bool isChecked(int id) const override;
  void enableControl(int id, bool enabled) override;
  bool isControlEnabled(int id) const override;
  void showControl(int id, bool shown) override;
  bool isControlShown(int id) const override;
  void setControlText(int id, std::string_view utf8) override;
  std::string controlText(int id) const override;
  void setSliderRange(int id, int minimum, int maximum) override;
  void setSliderPosition(int id, int position) override;
  int sliderPosition(int id) const override;
  void setSliderPageSize(int id, int page_size) override;
  void setSliderPrimaryColor(int id, Colour colour) override;
  Colour sliderPrimaryColor(int id) const override;
  void setSliderTickMarks(int id, bool on) override;
  void setImageButtonBitmaps(int id, ImageButtonBitmaps bitmaps) override;
  ImageButtonBitmaps imageButtonBitmaps(int id) const override;
  void redrawImageButton(int id) override;
  bool setPictureBitmap(int id, int bitmap_id) override;
  void setPolygonButtonLook(int id, int bevel, Colour face) override;
  void setToolTip(int id, std::string_view utf8) override;
  std::string toolTip(int id) const override;
  void setCaption(std::string_view utf8) override;
  void setTaskbarText(std::string_view utf8) override;
  int displayDpiX() const override;
  void setTitleBarHeight(int pixels) override;
  bool setSmallIcon(int icon_id) override;
  void repaintNow() override;
  void minimizeWindow() override;
  void destroyWindow() override;
  void startDialogTimer(int timer_id, int milliseconds) override;
  void stopDialogTimer(int timer_id) override;
  void postToUiThread(std::function<void()> task) override;
  void runPostedTasks() override;

  // The client area (the template's coordinate space) and the controls on it.
  QWidget* client() const;
  QWidget* control(int id) const;
  template <class T>
  T* controlAs(int id) const {
    return qobject_cast<T*>(control(id));
  }
  BaseUnits baseUnits() const { return units_; }
  int titleBarHeight() const;
  QRect dragZone() const;
  const QFont& dialogFont() const { return dialog_font_; }
  const QFont& labelFont() const { return label_font_; }
  static QColor borderColour() { return toQColor(colours::kBorder); }

 signals:
  // A press in the title strip has handed the window to the window system to move.
  void moveStarted(QPoint client_pos);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend class DialogClient;
  void build();
  QWidget* createControl(const TemplateItem& item, int group);
  void report(int id);
  void beginMove(QPoint client_pos);

  DialogEvents* handler_ = nullptr;
  std::unique_ptr<DialogStyle> style_;  // the standard check boxes' and radio buttons' style
  DialogClient* client_ = nullptr;
  std::map<int, QWidget*> controls_;
  std::map<int, int> radio_groups_;
  BaseUnits units_;
  QFont dialog_font_;
  QFont label_font_;
  bool destroying_ = false;
  std::map<int, std::unique_ptr<QBasicTimer>> timers_;
  PostedTasks tasks_;
};

}  // namespace qorvane::ui
