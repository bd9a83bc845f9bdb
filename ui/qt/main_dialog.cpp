/*
 * Lays out a frameless window from a dialog template and lets a handler drive its controls by
 * integer id. build() makes the client area, then one widget per template item, and records each
 * in controls_, where the id-based methods look it up; an unknown id or a control of another class
 * leads to no action or a default result. Clicks, slider scrolls, timers and closing travel the
 * other way, to handler_, and are dropped while it is null. The title strip belongs to the client
 * area, which starts window moves through beginMove(). The title-bar and drag-zone methods use
 * client_ unchecked, so build() has to come first.
 */
#include "ui/qt/main_dialog.h"

#include <QBasicTimer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimerEvent>
#include <QWindow>

#include "ui/logic/accessible_text.h"
#include "ui/logic/dialog_colours.h"
#include "ui/logic/dialog_fonts.h"
#include "ui/logic/dialog_ids.h"
#include "ui/qt/bitmap_picture.h"
#include "ui/qt/bitmap_resources.h"
#include "ui/qt/custom_draw_slider.h"
#include "ui/qt/dialog_accessibility.h"
#include "ui/qt/dialog_style.h"
#include "ui/qt/image_button.h"
#include "ui/qt/polygon_button.h"

namespace qorvane::ui {
namespace {

// In pixels. build() makes the first drag zone with this height, before setTitleBarHeight() can
// change it.
constexpr int kInitialTitleBarHeight = 32;

// An auto radio button: a click checks it and unchecks the others of its group, but setting
// the check state from the program leaves the others alone.
class AutoRadioButton : public QRadioButton {
 public:
  // Both maps are kept by reference, so they must outlive the button. They may still be filling up
  // when it is made, since they are first read on a click.
  AutoRadioButton(QWidget* parent, const std::map<int, QWidget*>& controls,
                  const std::map<int, int>& groups, int id)
      : QRadioButton(parent), controls_(controls), groups_(groups), id_(id) {
    // Qt's own exclusivity works across siblings, and the radio buttons share client_ as parent
    // whatever their group. It would also uncheck others on a program's setChecked(true) and
    // refuse to uncheck the checked one.
    setAutoExclusive(false);
  }

 protected:
  // Qt calls this on a click before it emits clicked, so a handler told of the click finds the
  // group already settled. With groups {10:1, 11:1, 12:2}, a click on 11 unchecks 10 and leaves 12
  // as it was.
  void nextCheckState() override {
    setChecked(true);
    // at() throws for an id without a group; createControl() records the group before it
    // constructs the button.
    const int group = groups_.at(id_);
    for (const auto& [other, g] : groups_) {
      if (other != id_ && g == group) {
        if (auto* radio = qobject_cast<QRadioButton*>(controls_.at(other))) {
          radio->setChecked(false);
        }
      }
    }
  }

 private:
  const std::map<int, QWidget*>& controls_;
  const std::map<int, int>& groups_;
  int id_;
};

}  // namespace

// The client area: light grey with the white title strip, and the drag zone over it.
class DialogClient : public QWidget {
 public:
  // The owner is also the Qt parent, so the plain pointer stays valid for the life of this widget.
  explicit DialogClient(MainDialog* owner)
      : QWidget(owner), owner_(owner), strip_brush_(toQColor(colours::kCaptionStrip)) {
    setAutoFillBackground(true);  // the light grey from the dialog's palette
  }

  int titleBarHeight() const { return title_height_; }
  // Repaints the strip but leaves the drag zone alone until recomputeDragZone() runs. Going from
  // 32 to 40 pixels, the strip is drawn 40 high at once, while a press at y = 36 still misses the
  // zone, which covers rows 0 to 31.
  void setTitleBarHeight(int pixels) {
    title_height_ = pixels;
    update();
  }
  QRect dragZone() const { return drag_zone_; }
  // The zone follows the client size and the title-bar height as they are at a size change.
  void recomputeDragZone() {
    drag_zone_ = QRect(0, 0, width(), title_height_);
    // Remembered so that resizeEvent() can tell a real change of size from a repeated one.
    zone_size_ = size();
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    // The area below the strip has already been filled with the palette's grey by the auto-fill.
    painter.fillRect(QRect(0, 0, width(), title_height_), strip_brush_);
  }
  void resizeEvent(QResizeEvent* event) override {
    // Only a change of size counts: the resize Qt delivers when the window is first shown
    // repeats the size the zone was made for, and leaves the zone as it is.
    if (size() != zone_size_) {
      recomputeDragZone();
    }
    QWidget::resizeEvent(event);
  }
  // A press that a child widget ignores reaches this method too, with its position translated to
  // client coordinates, which is what the drag zone is in.
  void mousePressEvent(QMouseEvent* event) override {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && drag_zone_.contains(pos)) {
      owner_->beginMove(pos);
    }
    QWidget::mousePressEvent(event);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // Only used where the window system cannot move the window itself.
    if (manual_move_ && (event->buttons() & Qt::LeftButton) != 0) {
      // Global coordinates are needed because the client moves along with the window. With the
      // window at (100, 50), a press at (400, 60) and the pointer now at (430, 45), the window
      // goes to (130, 35).
      owner_->move(window_start_ + (event->globalPosition().toPoint() - press_global_));
    }
    QWidget::mouseMoveEvent(event);
  }
  // The release of any button ends a manual move, not just the left one.
  void mouseReleaseEvent(QMouseEvent* event) override {
    manual_move_ = false;
    QWidget::mouseReleaseEvent(event);
  }

 private:
  friend class MainDialog;
  MainDialog* owner_;
  QBrush strip_brush_;
  int title_height_ = kInitialTitleBarHeight;
  QRect drag_zone_;
  QSize zone_size_;  // the client size the zone was last made for
  // Set by MainDialog::beginMove() when the system move is unavailable; the two points below are
  // filled in at the same time and mean nothing while this is false.
  bool manual_move_ = false;
  QPoint press_global_;
  QPoint window_start_;
};

// With kLater, client_ stays null and controls_ empty until buildControls() is called. The font
// substitutions are registered either way, before build() makes the dialog font.
MainDialog::MainDialog(Controls controls, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  describeDialogWindow(*this);
  // Fonts by the dialog's own names; systems without them get the closest sans serif.
  QFont::insertSubstitutions(QStringLiteral("Segoe UI"),
                             {QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                              QStringLiteral("Liberation Sans")});
  if (controls == Controls::kNow) {
    build();
  }
}

// The controls go before the style they are drawn with.
MainDialog::~MainDialog() {
  // Members are destroyed before the QWidget base deletes its children, and setStyle() takes no
  // ownership. Left to Qt, the check boxes and radio buttons would outlive style_ and the maps
  // they refer to. Deleting a null client_ is harmless for a dialog that was never built.
  delete client_;
  client_ = nullptr;
  controls_.clear();
}

// Must run once per dialog. The order matters: the font gives the base units, the units give the
// sizes and positions, and the client has to exist before controls can be made on it.
void MainDialog::build() {
  const DialogTemplate& dialog = mainDialogTemplate();
  const int dpi_y = logicalDpiY();
  dialog_font_ = QFont(
      QString::fromUtf8(dialog.font_face.data(), static_cast<qsizetype>(dialog.font_face.size())));
  dialog_font_.setPixelSize(pointsToPixels(dialog.font_points, dpi_y));
  dialog_font_.setWeight(QFont::Normal);
  label_font_ = dialog_font_;
  label_font_.setPixelSize(pointsToPixels(fonts::kLabelPoints, dpi_y));
  setFont(dialog_font_);

  const QFontMetrics metrics(dialog_font_);
  // The units come from the combined width of the 52 upper and lower case letters and the font
  // height, so a substituted font rescales the whole layout, not just the text.
  units_ = baseUnitsFromFont(metrics.horizontalAdvance(QStringLiteral(
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
                             metrics.height());

  // Every control's colours, for every state, from the dialog alone.
  setPalette(dialogPalette());
  style_ = std::make_unique<DialogStyle>();

  client_ = new DialogClient(this);
  const PixelRect size = dialogSizeToPixels(dialog, units_);
  client_->setGeometry(1, 1, size.width, size.height);
  client_->recomputeDragZone();  // the window's first size, before it is ever shown
  // One pixel on each side is left for the border that paintEvent() draws: a 400 x 300 client sits
  // at (1, 1) in a 402 x 302 window.
  setFixedSize(size.width + 2, size.height + 2);

  // Items before the first kGroup flag belong to group 0. Three items flagged group, none, group
  // get the numbers 1, 1 and 2.
  int group = 0;
  QWidget* previous_tab = nullptr;
  for (const TemplateItem& item : dialog.items) {
    if (item.has(kGroup)) {
      ++group;
    }
    QWidget* widget = createControl(item, group);
    // Ids need to be unique in the template: a later item with the same id would take over the
    // entry and leave the earlier widget out of reach of control().
    controls_[item.id] = widget;
    const PixelRect r = toPixels(item, units_);
    if (item.kind != ItemKind::kBitmapStatic) {
      widget->setGeometry(r.x, r.y, r.width, r.height);
    } else {
      widget->move(r.x, r.y);  // takes the bitmap's own size
    }
    widget->setEnabled(!item.has(kDisabled));
    if (!item.has(kVisible)) {
      // Controls that are not hidden here appear together with the window when it is shown.
      widget->hide();
    }
    if (item.has(kTabStop)) {
      widget->setFocusPolicy(Qt::StrongFocus);
      // Tab stops are chained in template order, so reordering the items changes the keyboard
      // order.
      if (previous_tab != nullptr) {
        setTabOrder(previous_tab, widget);
      }
      previous_tab = widget;
    } else {
      widget->setFocusPolicy(Qt::NoFocus);
    }
    // Attaching a polygon button fixes its shape from the rectangle it was given.
    if (auto* polygon = qobject_cast<PolygonButton*>(widget)) {
      polygon->attach();
      polygon->setSymbol(captionSymbolOf(item.id));
    }
    if (qobject_cast<QCheckBox*>(widget) != nullptr ||
        qobject_cast<QRadioButton*>(widget) != nullptr) {
      widget->setStyle(style_.get());
    }
    describeForAssistiveTechnology(*widget, item.id,
                                   qobject_cast<QRadioButton*>(widget) != nullptr);
  }
  // The label beside the HDCP box is its label for assistive technology too.
  if (auto* label = controlAs<QLabel>(item::kHdcpLabel)) {
    // Done after the loop because both controls have to exist, whichever comes first in the
    // template.
    label->setBuddy(control(item::kHdcpCheck));
  }
}

// Chooses the class in two steps: one attached to the id wins, and only kStandard goes on to the
// template's item kind. The widget becomes a child of client_, which owns it; build() then gives
// it its place, state and focus policy.
QWidget* MainDialog::createControl(const TemplateItem& item, int group) {
  const QString text =
      QString::fromUtf8(item.text.data(), static_cast<qsizetype>(item.text.size()));
  const int id = item.id;
  switch (attachedClass(id)) {
    case ControlClass::kBitmapPicture: {
      auto* picture = new BitmapPicture(client_);
      picture->setText(text);
      picture->setCentreImage(item.has(kCentreVertical));
      return picture;
    }
    case ControlClass::kPolygonButton: {
      auto* button = new PolygonButton(client_);
      button->setText(text);
      connect(button, &QAbstractButton::clicked, this, [this, id] { report(id); });
      return button;
    }
    case ControlClass::kImageButton: {
      auto* button = new ImageButton(client_);
      button->setText(text);
      connect(button, &QAbstractButton::clicked, this, [this, id] { report(id); });
      return button;
    }
    case ControlClass::kCustomDrawSlider: {
      auto* slider = new CustomDrawSlider(client_);
      // A new slider's range and page size.
      slider->setRange(0, 100);
      slider->setPageStep(20);
      // handler_ is tested when the signal arrives, not when it is connected, so the handler can
      // be set after the controls are built and cleared again later.
      connect(slider, &CustomDrawSlider::scrolled, this, [this, id](SliderChange code) {
        if (handler_ != nullptr) {
          handler_->onScroll(id, code);
        }
      });
      return slider;
    }
    case ControlClass::kStandard:
      break;
  }

  switch (item.kind) {
    case ItemKind::kCheckBox: {
      auto* box = new QCheckBox(text, client_);
      box->setBackgroundRole(QPalette::Window);  // the dialog's grey, not the button face
      box->setAutoFillBackground(true);
      connect(box, &QAbstractButton::clicked, this, [this, id] { report(id); });
      return box;
    }
    case ItemKind::kRadioButton: {
      // Has to be recorded by the first click, when AutoRadioButton looks up its own group.
      radio_groups_[id] = group;
      auto* radio = new AutoRadioButton(client_, controls_, radio_groups_, id);
      radio->setText(text);
      radio->setBackgroundRole(QPalette::Window);
      radio->setAutoFillBackground(true);
      connect(radio, &QAbstractButton::clicked, this, [this, id] { report(id); });
      return radio;
    }
    case ItemKind::kPushButton:
    case ItemKind::kOwnerDrawButton: {
      auto* button = new QPushButton(text, client_);
      connect(button, &QAbstractButton::clicked, this, [this, id] { report(id); });
      return button;
    }
    case ItemKind::kTrackbar:
      return new CustomDrawSlider(client_);
    case ItemKind::kBitmapStatic: {
      auto* label = new QLabel(client_);
      const QImage image = loadBitmap(item.bitmap);
      // build() only moves a bitmap label, so its size is settled here. A bitmap that fails to
      // load leaves the label without a picture and at its default size.
      if (!image.isNull()) {
        label->setPixmap(QPixmap::fromImage(image));
        label->resize(image.size());
      }
      return label;
    }
    case ItemKind::kStatic:
      break;
  }
  auto* label = new QLabel(text, client_);
  label->setAutoFillBackground(true);
  // Otherwise Qt guesses the format, and text that resembles markup would be rendered as rich
  // text. The setting also covers text set later through setControlText().
  label->setTextFormat(Qt::PlainText);
  // A vertically centred label stays on the left and does not wrap; the right-aligned flag counts
  // only in the other branch.
  if (item.has(kCentreVertical)) {
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  } else {
    label->setWordWrap(true);
    label->setAlignment((item.has(kRightAligned) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
  }
  if (id == item::kCaption) {
    // The label fills its own background, so without the strip's colour it would show as a grey
    // box on the white strip.
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, toQColor(colours::kCaptionStrip));
    label->setPalette(pal);
  } else if (id == item::kHdcpLabel) {
    label->setFont(label_font_);
  }
  return label;
}

// Fed by clicked, which setChecked() does not emit, so a handler that changes a check state is not
// called back with a command.
void MainDialog::report(int id) {
  if (handler_ != nullptr) {
    handler_->onCommand(id);
  }
}

// The signal goes out first, whichever way the window is then moved. Without a native window, or
// where the platform refuses a system move, the starting points are stored and the client's
// mouseMoveEvent() does the moving.
void MainDialog::beginMove(QPoint client_pos) {
  emit moveStarted(client_pos);
  QWindow* handle = windowHandle();
  if (handle != nullptr && handle->startSystemMove()) {
    return;
  }
  client_->manual_move_ = true;
  client_->press_global_ = QCursor::pos();
  client_->window_start_ = pos();
}

QWidget* MainDialog::client() const { return client_; }

// Gives null for an unknown id and before build(). controlAs() passes that null on, which is why
// the methods below test the pointer.
QWidget* MainDialog::control(int id) const {
  const auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second;
}

int MainDialog::titleBarHeight() const { return client_->titleBarHeight(); }
QRect MainDialog::dragZone() const { return client_->dragZone(); }

bool MainDialog::hasControl(int id) const { return control(id) != nullptr; }

// Leaves the rest of a radio group untouched, so the caller has to uncheck the others itself.
// Buttons that are not checkable are skipped.
void MainDialog::setChecked(int id, bool checked) {
  if (auto* button = controlAs<QAbstractButton>(id); button != nullptr && button->isCheckable()) {
    button->setChecked(checked);
  }
}

bool MainDialog::isChecked(int id) const {
  const auto* button = controlAs<QAbstractButton>(id);
  return button != nullptr && button->isChecked();
}

void MainDialog::enableControl(int id, bool enabled) {
  if (QWidget* widget = control(id)) {
    widget->setEnabled(enabled);
  }
}

bool MainDialog::isControlEnabled(int id) const {
  const QWidget* widget = control(id);
  return widget != nullptr && widget->isEnabled();
}

void MainDialog::showControl(int id, bool shown) {
  if (QWidget* widget = control(id)) {
    widget->setVisible(shown);
  }
}

bool MainDialog::isControlShown(int id) const {
  const QWidget* widget = control(id);
  // isHidden() reflects the control's own state, whereas isVisible() would be false for each
  // control until the window itself is shown.
  return widget != nullptr && !widget->isHidden();
}

// Works on labels, buttons and bitmap pictures; on other controls, such as sliders, it does
// nothing. The length is passed along because a string_view need not end in a null.
void MainDialog::setControlText(int id, std::string_view utf8) {
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  QWidget* widget = control(id);
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(text);
    button->update();
  } else if (auto* picture = qobject_cast<BitmapPicture*>(widget)) {
    picture->setText(text);
  }
}

std::string MainDialog::controlText(int id) const {
  const QWidget* widget = control(id);
  QString text;
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    text = label->text();
  } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    text = button->text();
  } else if (const auto* picture = qobject_cast<const BitmapPicture*>(widget)) {
    text = picture->text();
  }
  return text.toStdString();
}

void MainDialog::setSliderRange(int id, int minimum, int maximum) {
  if (auto* slider = controlAs<CustomDrawSlider>(id)) {
    slider->setRange(minimum, maximum);
  }
}

void MainDialog::setSliderPosition(int id, int position) {
  if (auto* slider = controlAs<CustomDrawSlider>(id)) {
    slider->setValue(position);
  }
}

// A missing slider also gives 0, which can be a real position; hasControl() tells whether the id
// exists.
int MainDialog::sliderPosition(int id) const {
  const auto* slider = controlAs<CustomDrawSlider>(id);
  return slider == nullptr ? 0 : slider->value();
}

void MainDialog::setSliderPageSize(int id, int page_size) {
  if (auto* slider = controlAs<CustomDrawSlider>(id)) {
    slider->setPageStep(page_size);
  }
}

void MainDialog::setSliderPrimaryColor(int id, Colour colour) {
  if (auto* slider = controlAs<CustomDrawSlider>(id)) {
    slider->setPrimaryColor(toQColor(colour));
  }
}

Colour MainDialog::sliderPrimaryColor(int id) const {
  const auto* slider = controlAs<CustomDrawSlider>(id);
  if (slider == nullptr) {
    return {};
  }
  const QColor c = slider->primaryColor();
  return {static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
          static_cast<std::uint8_t>(c.blue())};
}

void MainDialog::setSliderTickMarks(int id, bool on) {
  if (auto* slider = controlAs<CustomDrawSlider>(id)) {
    slider->setTickMarks(on);
  }
}

// Changes the identifiers without repainting; follow it with redrawImageButton() to show the new
// bitmaps.
void MainDialog::setImageButtonBitmaps(int id, ImageButtonBitmaps bitmaps) {
  if (auto* button = controlAs<ImageButton>(id)) {
    button->setBitmapIds(bitmaps.normal, bitmaps.pressed, bitmaps.disabled);
  }
}

ImageButtonBitmaps MainDialog::imageButtonBitmaps(int id) const {
  const auto* button = controlAs<ImageButton>(id);
  if (button == nullptr) {
    return {};
  }
  return {button->normalId(), button->pressedId(), button->disabledId()};
}

void MainDialog::redrawImageButton(int id) {
  if (auto* button = controlAs<ImageButton>(id)) {
    button->redraw();
  }
}

// False either when the id is not a bitmap picture or when the picture itself reports failure.
bool MainDialog::setPictureBitmap(int id, int bitmap_id) {
  auto* picture = controlAs<BitmapPicture>(id);
  return picture != nullptr && picture->setBitmap(bitmap_id);
}

void MainDialog::setPolygonButtonLook(int id, int bevel, Colour face) {
  if (auto* button = controlAs<PolygonButton>(id)) {
    button->setBevel(bevel);
    button->setFaceBrush(QBrush(toQColor(face)));
  }
}

void MainDialog::setToolTip(int id, std::string_view utf8) {
  if (QWidget* widget = control(id)) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    widget->setToolTip(text);
    // A screen reader hears the tip where there is one, else what the control does.
    const std::string_view own = accessibleTextOf(id).description;
    widget->setAccessibleDescription(
        text.isEmpty() ? QString::fromUtf8(own.data(), static_cast<qsizetype>(own.size())) : text);
  }
}

std::string MainDialog::toolTip(int id) const {
  const QWidget* widget = control(id);
  return widget == nullptr ? std::string() : widget->toolTip().toStdString();
}

void MainDialog::setCaption(std::string_view utf8) {
  setControlText(item::kCaption, utf8);
  // A screen reader names the window as the title strip does, connection state included.
  setAccessibleName(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
  // The strip behind the caption is repainted with it.
  if (QWidget* caption = control(item::kCaption)) {
    client_->update(caption->geometry());
  }
}

void MainDialog::setTaskbarText(std::string_view utf8) {
  setWindowTitle(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

int MainDialog::displayDpiX() const { return logicalDpiX(); }

void MainDialog::setTitleBarHeight(int pixels) { client_->setTitleBarHeight(pixels); }

// When the icon cannot be loaded, the window keeps the one it has.
bool MainDialog::setSmallIcon(int icon_id) {
  const QIcon icon = loadIcon(icon_id);
  if (icon.isNull()) {
    return false;
  }
  setWindowIcon(icon);
  return true;
}

void MainDialog::repaintNow() { repaint(); }

void MainDialog::minimizeWindow() { showMinimized(); }

void MainDialog::destroyWindow() {
  // close() runs closeEvent() before it returns, so the flag must be set first, or the handler
  // would get onCancel() for a close the program asked for. It is not reset afterwards.
  destroying_ = true;
  close();
}

// Starting an id that is already running restarts it with the new interval instead of adding a
// second timer.
void MainDialog::startDialogTimer(int timer_id, int milliseconds) {
  auto& timer = timers_[timer_id];
  if (!timer) {
    timer = std::make_unique<QBasicTimer>();
  }
  timer->start(milliseconds, this);
}

void MainDialog::stopDialogTimer(int timer_id) {
  if (const auto found = timers_.find(timer_id); found != timers_.end()) {
    // The entry stays in the map, stopped, and startDialogTimer() reuses it.
    found->second->stop();
  }
}

void MainDialog::postToUiThread(std::function<void()> task) {
  // Pushed before the call is queued, so that the call finds it. The queued call runs from the
  // event loop of the dialog's thread, even when the post comes from that thread.
  tasks_.push(std::move(task));
  QMetaObject::invokeMethod(
      this, [this] { runPostedTasks(); }, Qt::QueuedConnection);
}

void MainDialog::runPostedTasks() { tasks_.runAll(); }

void MainDialog::paintEvent(QPaintEvent* /*event*/) {
  // The thin border; the client area covers the rest.
  QPainter painter(this);
  painter.setPen(QPen(borderColour(), 1));
  painter.setBrush(Qt::NoBrush);
  // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size. In a
  // window 402 wide the reduced width of 401 puts the right edge in column 401, the last one.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The handler hears of the close but cannot prevent it: the event is accepted in any case.
void MainDialog::closeEvent(QCloseEvent* event) {
  if (!destroying_ && handler_ != nullptr) {
    handler_->onCancel();
  }
  event->accept();
}

void MainDialog::timerEvent(QTimerEvent* event) {
  for (const auto& [id, timer] : timers_) {
    // A stopped timer has id 0, which no timer event carries, so it cannot match.
    if (timer->timerId() == event->timerId()) {
      if (handler_ != nullptr) {
        handler_->onTimer(id);
      }
      // Leaves the loop straight after the handler, which may have started or stopped timers in
      // the same map.
      return;
    }
  }
  QWidget::timerEvent(event);
}

void MainDialog::changeEvent(QEvent* event) {
  // Coming back from minimised counts as a size change: the drag zone takes the current
  // title-bar height.
  if (event->type() == QEvent::WindowStateChange && !isMinimized()) {
    client_->recomputeDragZone();
  }
  QWidget::changeEvent(event);
}

}  // namespace qorvane::ui
