/*
 * Paints a horizontal slider in stages and turns keys, mouse and wheel into moves reported through
 * scrolled. paintEvent asks customDraw what a stage needs, and paintPart carries out the answer
 * for one part at a time. Keys, wheel and paging go through act, which signals only real moves,
 * while a drag sets the position straight from the pointer. Painting and hit tests both call
 * trackbarGeometry with the current size, range and position, so no layout is stored that could go
 * stale. A left press starts either a drag or paging, and the release ends it with kEnded.
 */
#include "ui/qt/custom_draw_slider.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QWheelEvent>

#include "ui/logic/color_luma.h"
#include "ui/logic/control_geometry.h"
#include "ui/qt/focus_cue.h"

namespace qorvane::ui {
namespace {

// While the button is held beside the thumb, the first repeat comes after 500 ms and later ones
// every 100 ms.
constexpr int kRepeatDelayMs = 500;
constexpr int kRepeatIntervalMs = 100;
// angleDelta counts eighths of a degree, so a common 15-degree wheel notch gives 120.
constexpr int kWheelStep = 120;

// Box excludes its right and bottom edges while QRect includes its corner points, hence the minus
// one: left 2 and right 10 become columns 2 to 9, width 8.
QRect toRect(Box b) { return {QPoint(b.left, b.top), QPoint(b.right - 1, b.bottom - 1)}; }

// Rectangle() semantics: outline and fill inside (left, top) to (right, bottom), exclusive.
void drawBox(QPainter& painter, Box b) {
  // With a one-pixel pen drawRect covers one pixel more than the size it is given, so a box 5 wide
  // asks for 4.
  painter.drawRect(QRect(b.left, b.top, b.width() - 1, b.height() - 1));
}

int remainder8(int v) { return v % 8; }  // keeps the sign of the dividend

}  // namespace

CustomDrawSlider::CustomDrawSlider(QWidget* parent) : QAbstractSlider(parent) {
  setOrientation(Qt::Horizontal);
  // Moves must arrive with no button held, or the thumb could not turn hot under the pointer.
  setMouseTracking(true);
  // Qt no longer clears the background first, so paintEvent has to fill the whole rectangle
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  tick_pen_ = QPen(dark_edge_, 1);
  tick_pen_.setCosmetic(true);
  tick_brush_ = QBrush(dark_fill_);
  // Builds the outline pen and both thumb brushes, which are still default-made before this call.
  setPrimaryColor(primary_);
}

void CustomDrawSlider::setPrimaryColor(const QColor& colour) {
  primary_ = colour;
  dark_edge_ = darkColour();
  dark_fill_ = darkColour();
  const Colour outline = adjustLuma(
      {static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
       static_cast<std::uint8_t>(colour.blue())},
      -333, true);
  outline_ = toQColor(outline);
  outline_pen_ = QPen(outline_, 1);
  outline_pen_.setCosmetic(true);
  thumb_brush_ = QBrush(primary_);
  // 8 x 8 checkerboard: pixels with x + y odd show the primary colour, the others the dark one.
  QImage pattern(8, 8, QImage::Format_RGB32);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      pattern.setPixel(x, y, ((x + y) % 2 == 1 ? primary_ : dark_edge_).rgb());
    }
  }
  hot_thumb_brush_ = QBrush(pattern);
}

void CustomDrawSlider::setTickMarks(bool on) {
  tick_marks_ = on;
  update();
}

QRect CustomDrawSlider::channelRect() const {
  return toRect(
      trackbarGeometry(width(), height(), minimum(), maximum(), sliderPosition()).channel);
}

QRect CustomDrawSlider::thumbRect() const {
  return toRect(trackbarGeometry(width(), height(), minimum(), maximum(), sliderPosition()).thumb);
}

// Zero, neither held nor hovered, is the one case in which drawThumb takes the plain brush; held
// and hovered together give 0x41.
int CustomDrawSlider::thumbItemState() const {
  return (isSliderDown() ? kSelected : 0) | (hot_ ? kHot : 0);
}

// The answers are bit flags that paintEvent and paintPart test one by one. The channel answers
// kNotifyPostPaint without kSkipDefault, so its default is drawn and a second call follows. A
// stage or part with no case of its own hands back record.result unchanged.
int CustomDrawSlider::customDraw(DrawRecord& record) {
  switch (record.stage) {
    case kPrePaint:
      return kNotifyItemDraw | kNotifyPostPaint;
    case kPostPaint:
      return kSkipDefault;
    case kPreErase:
    case kPostErase:
    case kItemPreErase:
    case kItemPostErase:
      return kDoDefault;
    case kItemPrePaint:
      switch (record.part) {
        case kTics:
          return kDoDefault;
        case kThumb:
          drawThumb(*record.painter, record.rect, record.item_state);
          return kSkipDefault;
        case kChannel:
          return kNotifyPostPaint;  // the default channel first, then the frames over it
        default:
          return record.result;
      }
    case kItemPostPaint:
      switch (record.part) {
        case kTics:
        case kThumb:
          return kDoDefault;
        case kChannel:
          drawChannel(*record.painter, record.rect);
          return kSkipDefault;
        default:
          return record.result;
      }
    default:
      return record.result;
  }
}

void CustomDrawSlider::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  DrawRecord whole{kPrePaint, &painter, rect()};
  const int wanted = customDraw(whole);
  const TrackbarGeometry g =
      trackbarGeometry(width(), height(), minimum(), maximum(), sliderPosition());
  if ((wanted & kNotifyItemDraw) != 0) {
    // The order matters: the thumb comes last so that it lies over the channel and over the tick
    // marks, which drawChannel paints in the channel's post stage.
    paintPart(painter, kChannel, toRect(g.channel), 0);
    paintPart(painter, kTics, rect(), 0);
    paintPart(painter, kThumb, toRect(g.thumb), thumbItemState());
  } else {
    drawDefaultPart(painter, kChannel, toRect(g.channel));
    drawDefaultPart(painter, kThumb, toRect(g.thumb));
  }
  if ((wanted & kNotifyPostPaint) != 0) {
    whole.stage = kPostPaint;
    customDraw(whole);
  }
  if (showsKeyboardFocus(*this)) {
    drawFocusDots(painter, rect());  // around the whole control, as the desktop's slider
  }
}

// Asks customDraw, does the default drawing unless told to skip it, then calls again if a post
// stage was requested. The thumb answers kSkipDefault alone and gets one call; the channel gets
// two.
void CustomDrawSlider::paintPart(QPainter& painter, Part part, const QRect& rect, int item_state) {
  DrawRecord record{kItemPrePaint, &painter, rect, part, item_state};
  const int result = customDraw(record);
  if ((result & kSkipDefault) == 0) {
    drawDefaultPart(painter, part, rect);
  }
  if ((result & kNotifyPostPaint) != 0) {
    record.stage = kItemPostPaint;
    record.result = kDoDefault;
    customDraw(record);
  }
}

void CustomDrawSlider::drawDefaultPart(QPainter& painter, Part part, const QRect& rect) const {
  // The slider's own look, used wherever the stage handler leaves it in place. It draws no
  // tick marks of its own.
  const QPalette& pal = palette();
  switch (part) {
    case kChannel:
      painter.fillRect(rect, pal.color(QPalette::Base));
      painter.fillRect(rect.left(), rect.top(), rect.width(), 1, pal.color(QPalette::Dark));
      painter.fillRect(rect.left(), rect.top(), 1, rect.height(), pal.color(QPalette::Dark));
      // Drawn after the dark lines, so the light ones take the bottom left and top right corners.
      painter.fillRect(rect.left(), rect.bottom(), rect.width(), 1, pal.color(QPalette::Light));
      painter.fillRect(rect.right(), rect.top(), 1, rect.height(), pal.color(QPalette::Light));
      break;
    case kThumb:
      painter.fillRect(rect, pal.color(QPalette::Button));
      break;
    case kTics:
      break;
  }
}

void CustomDrawSlider::drawThumb(QPainter& painter, const QRect& r, int item_state) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(outline_pen_);
  if (item_state == 0) {
    painter.setBrush(thumb_brush_);
  } else {
    painter.setBrush(hot_thumb_brush_);
    // Ties the checkerboard to the thumb, so that it travels along instead of staying fixed to the
    // widget. The tile repeats every 8 pixels, so the remainder is enough: an exclusive right edge
    // of 30 gives 6.
    painter.setBrushOrigin(remainder8(r.right() + 1), remainder8(r.top()));
  }
  const Box circle = thumbEllipse({r.left(), r.top(), r.right() + 1, r.bottom() + 1});
  // Ellipse() semantics: the circle fills (left, top) to (right, bottom), exclusive.
  painter.drawEllipse(QRect(circle.left, circle.top, circle.width() - 1, circle.height() - 1));
  painter.restore();
}

void CustomDrawSlider::drawChannel(QPainter& painter, const QRect& r) const {
  const auto frame = [&painter](const QRect& box, const QColor& top_left,
                                const QColor& bottom_right) {
    painter.fillRect(box.left(), box.top(), box.width(), 1, top_left);
    painter.fillRect(box.left(), box.top(), 1, box.height(), top_left);
    painter.fillRect(box.left(), box.bottom(), box.width(), 1, bottom_right);
    painter.fillRect(box.right(), box.top(), 1, box.height(), bottom_right);
  };
  // This ring lies one pixel inside the channel; the next call paints over the edge lines that the
  // default drawing left on the outermost pixels.
  frame(r.adjusted(1, 1, -1, -1), dark_fill_, dark_edge_);
  frame(r, channelFrameColour(), channelFrameColour());
  if (!tick_marks_) {
    return;
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(tick_pen_);
  painter.setBrush(tick_brush_);
  for (const Box& tick : tickRects({r.left(), r.top(), r.right() + 1, r.bottom() + 1}, maximum())) {
    drawBox(painter, tick);
  }
  painter.restore();
}

// triggerAction keeps the position within the range, so a step at either end changes nothing and
// sends no scrolled. It also updates the value, so valueChanged goes out before scrolled.
void CustomDrawSlider::act(SliderAction action, qorvane::ui::SliderChange code) {
  const int before = sliderPosition();
  triggerAction(action);
  if (sliderPosition() != before) {
    emit scrolled(code);
  }
}

void CustomDrawSlider::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      act(SliderSingleStepSub, qorvane::ui::SliderChange::kStepDown);
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      // The codes follow the value, not the key: Down and Right raise it and report kStepUp, just
      // as Page Down reports kPageUp.
      act(SliderSingleStepAdd, qorvane::ui::SliderChange::kStepUp);
      break;
    case Qt::Key_PageUp:
      act(SliderPageStepSub, qorvane::ui::SliderChange::kPageDown);
      break;
    case Qt::Key_PageDown:
      act(SliderPageStepAdd, qorvane::ui::SliderChange::kPageUp);
      break;
    case Qt::Key_Home:
      act(SliderToMinimum, qorvane::ui::SliderChange::kToMinimum);
      break;
    case Qt::Key_End:
      act(SliderToMaximum, qorvane::ui::SliderChange::kToMaximum);
      break;
    default:
      event->ignore();
      return;
  }
  event->accept();
}

void CustomDrawSlider::keyReleaseEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      // A held key also produces auto-repeated releases; only the real one reports kEnded. It does
      // so even when nothing moved, for example Home at the minimum.
      if (!event->isAutoRepeat()) {
        emit scrolled(qorvane::ui::SliderChange::kEnded);
      }
      event->accept();
      return;
    default:
      event->ignore();
  }
}

void CustomDrawSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  event->accept();
  const QRect thumb = thumbRect();
  const double x = event->position().x();
  if (thumb.contains(event->position().toPoint())) {
    dragging_ = true;
    // Distance from the thumb's middle to the pointer. With the thumb at 40 and 11 wide the middle
    // is 45, so a press at 48 stores 3, and a later move to 60 is taken as 57.
    grab_offset_ = x - (thumb.left() + thumb.width() / 2);
    setSliderDown(true);
    update();
    return;
  }
  paging_ = true;
  page_target_x_ = static_cast<int>(x);
  pageTowards(page_target_x_);
  // The first page has already been made; this arms the repeats. If that page brought the thumb to
  // the pointer, the next tick stops the timer again.
  repeat_.start(kRepeatDelayMs, this);
}

// Compares columns only: a press straight above or below the thumb moves nothing.
void CustomDrawSlider::pageTowards(int x) {
  const QRect thumb = thumbRect();
  if (x < thumb.left()) {
    act(SliderPageStepSub, qorvane::ui::SliderChange::kPageDown);
  } else if (x > thumb.right()) {
    act(SliderPageStepAdd, qorvane::ui::SliderChange::kPageUp);
  } else {
    repeat_.stop();  // the thumb has reached the pointer
  }
}

void CustomDrawSlider::timerEvent(QTimerEvent* event) {
  // QAbstractSlider has a timer of its own for repeated actions, so other ids must reach it.
  if (event->timerId() != repeat_.timerId()) {
    QAbstractSlider::timerEvent(event);
    return;
  }
  // Restarted before paging, because pageTowards may stop the timer; the other way round, it would
  // be running again after the stop.
  repeat_.start(kRepeatIntervalMs, this);
  pageTowards(page_target_x_);
}

void CustomDrawSlider::mouseMoveEvent(QMouseEvent* event) {
  // A drag signals only when the pointer reaches another position, and returns before the hot
  // state is touched.
  if (dragging_) {
    const int position = trackbarPositionAt(width(), height(), minimum(), maximum(),
                                            event->position().x() - grab_offset_);
    if (position != sliderPosition()) {
      setSliderPosition(position);
      emit scrolled(qorvane::ui::SliderChange::kDragging);
    }
    event->accept();
    return;
  }
  // The repeats head for where the pointer is now, not where it was pressed.
  if (paging_) {
    page_target_x_ = static_cast<int>(event->position().x());
  }
  setHot(thumbRect().contains(event->position().toPoint()));
  event->accept();
}

void CustomDrawSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  event->accept();
  if (dragging_) {
    dragging_ = false;
    setSliderDown(false);
    update();
    // Listeners get kDragEnded before kEnded, even when the thumb was never moved.
    emit scrolled(qorvane::ui::SliderChange::kDragEnded);
    emit scrolled(qorvane::ui::SliderChange::kEnded);
  } else if (paging_) {
    paging_ = false;
    repeat_.stop();
    emit scrolled(qorvane::ui::SliderChange::kEnded);
  }
  // A drag does not follow the hot state and paging can move the thumb under a resting pointer, so
  // it is worked out afresh here.
  setHot(thumbRect().contains(event->position().toPoint()));
}

void CustomDrawSlider::wheelEvent(QWheelEvent* event) {
  // Parts of a notch add up across events: three turns of 50 make 150, which gives one step and
  // leaves 30. Turning back uses up that rest first.
  wheel_remainder_ += event->angleDelta().y();
  bool moved = false;
  while (wheel_remainder_ >= kWheelStep) {
    wheel_remainder_ -= kWheelStep;
    act(SliderSingleStepSub, qorvane::ui::SliderChange::kStepDown);
    moved = true;
  }
  while (wheel_remainder_ <= -kWheelStep) {
    wheel_remainder_ += kWheelStep;
    act(SliderSingleStepAdd, qorvane::ui::SliderChange::kStepUp);
    moved = true;
  }
  if (moved) {
    // One kEnded closes the whole event however many steps it made, and it is sent even if the
    // slider already stood at its limit.
    emit scrolled(qorvane::ui::SliderChange::kEnded);
  }
  event->accept();
}

void CustomDrawSlider::leaveEvent(QEvent* event) {
  // No move event follows once the pointer is outside, so the thumb would otherwise stay hot.
  setHot(false);
  QAbstractSlider::leaveEvent(event);
}

void CustomDrawSlider::setHot(bool hot) {
  if (hot != hot_) {
    hot_ = hot;
    update();
  }
}

}  // namespace qorvane::ui
