#pragma once

#include <QAbstractSlider>
#include <QBasicTimer>
#include <QBrush>
#include <QColor>
#include <QPen>
#include <QRect>

#include "ui/logic/dialog_colours.h"
#include "ui/logic/dialog_view.h"
#include "ui/qt/dialog_style.h"

class QPainter;

namespace qorvane::ui {

// A horizontal slider that paints its own thumb (a circle in the owner's colour), a two-tone
// channel frame and, when asked, a tick rectangle for every position. Painting runs as a
// sequence of stages (whole control, then channel, tick marks and thumb, each before and after
// its default drawing); customDraw() decides at each stage what to draw and whether the
// default drawing still happens.
class CustomDrawSlider : public QAbstractSlider {
  Q_OBJECT

 public:
  enum Stage : int {
    kPrePaint = 1,
    kPostPaint = 2,
    kPreErase = 3,
    kPostErase = 4,
    kItemPrePaint = 0x10001,
    kItemPostPaint = 0x10002,
    kItemPreErase = 0x10003,
    kItemPostErase = 0x10004,
  };
  enum Part : int { kTics = 1, kThumb = 2, kChannel = 3 };
  enum Result : int {
    kDoDefault = 0,
    kSkipDefault = 4,
    kNotifyPostPaint = 0x10,
    kNotifyItemDraw = 0x20,
  };
  // Item states of the thumb.
  enum ItemState : int { kSelected = 0x1, kHot = 0x40 };

  struct DrawRecord {
    int stage = 0;
    QPainter* painter = nullptr;
    QRect rect;
    int part = 0;
    int item_state = 0;
    int result = kDoDefault;  // what an unhandled stage answers
  };

  explicit CustomDrawSlider(QWidget* parent = nullptr);

  // Sets the thumb colour and rebuilds the outline colour and both thumb brushes. The new
  // colour shows at the next paint.
  void setPrimaryColor(const QColor& colour);
  QColor primaryColor() const { return primary_; }
  QColor outlineColor() const { return outline_; }
  static QColor darkColour() { return toQColor(colours::kSliderDark); }
  static QColor channelFrameColour() { return toQColor(colours::kSliderChannelFrame); }

  void setTickMarks(bool on);
  bool tickMarks() const { return tick_marks_; }

  QRect channelRect() const;
  QRect thumbRect() const;
  int thumbItemState() const;

  // The stage handler; returns what the painting does next.
  int customDraw(DrawRecord& record);

 signals:
  // A user action, after the slider shows its result.
  void scrolled(qorvane::ui::SliderChange code);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void paintPart(QPainter& painter, Part part, const QRect& rect, int item_state);
  void drawDefaultPart(QPainter& painter, Part part, const QRect& rect) const;
  void drawThumb(QPainter& painter, const QRect& r, int item_state) const;
  void drawChannel(QPainter& painter, const QRect& r) const;
  // Moves the slider and reports `code` when the position changed.
  void act(SliderAction action, qorvane::ui::SliderChange code);
  void pageTowards(int x);
  void setHot(bool hot);

  QColor primary_ = toQColor(colours::kSliderPrimary);
  QColor outline_;
  QColor dark_edge_ = darkColour();
  QColor dark_fill_ = darkColour();
  QPen outline_pen_;
  QBrush thumb_brush_;
  QBrush hot_thumb_brush_;
  QPen tick_pen_;
  QBrush tick_brush_;
  bool tick_marks_ = false;

  bool hot_ = false;
  bool dragging_ = false;
  double grab_offset_ = 0.0;
  int page_target_x_ = 0;
  bool paging_ = false;
  QBasicTimer repeat_;
  int wheel_remainder_ = 0;
};

}  // namespace qorvane::ui
