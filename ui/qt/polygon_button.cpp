/*
 * Paints a push button as a polygon taken from the widget's current size and bevel, and clips it
 * to a window mask. The setters only store a value and call update(); paintEvent() reads the
 * values when Qt next paints. The mask is taken in attach(), so its bevel can differ from the
 * painted one, and focusArea() allows for both.
 */
#include "ui/qt/polygon_button.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <algorithm>

#include "ui/logic/control_geometry.h"
#include "ui/logic/dialog_colours.h"
#include "ui/qt/focus_cue.h"

namespace qorvane::ui {

PolygonButton::PolygonButton(QWidget* parent) : QAbstractButton(parent) {
  // A cosmetic pen keeps its width in device pixels whatever transform the painter has.
  outline_pen_.setCosmetic(true);
}

QPolygon PolygonButton::outline() const {
  QPolygon polygon;
  for (const Pt p : cutCornerPolygon({0, 0, width(), height()}, bevel_)) {
    polygon << QPoint(p.x, p.y);
  }
  return polygon;
}

void PolygonButton::attach() {
  const QRegion shape(outline(), Qt::OddEvenFill);
  // An empty region is not used as a mask, and shape_bevel_ then stays in step with the mask
  // already in place.
  if (!shape.isEmpty()) {
    setMask(shape);
    shape_bevel_ = bevel_;
  }
}

void PolygonButton::setSymbol(CaptionSymbol symbol) {
  symbol_ = symbol;
  update();
}

QRect PolygonButton::focusArea() const {
  // The larger cut counts: with a mask cut at 12 and a bevel later set to 4, the area is still
  // computed for 12.
  const Box r = focusRect(width(), height(), std::max(bevel_, shape_bevel_));
  return {r.left, r.top, r.width(), r.height()};
}

void PolygonButton::setFaceBrush(const QBrush& brush) {
  face_brush_ = brush;
  update();
}

void PolygonButton::setBevel(int bevel) {
  bevel_ = bevel;
  update();
}

void PolygonButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.save();
  painter.setPen(outline_pen_);
  QBrush face = isDown() ? pressed_brush_ : face_brush_;
  // Only a solid brush has a single colour to mix, so any other style is painted unchanged. `face`
  // is a copy, so face_brush_ keeps its colour for when the button is enabled again.
  if (!isEnabled() && face.style() == Qt::SolidPattern) {
    const QColor c = face.color();
    const Colour mixed = colours::disabledFace({static_cast<std::uint8_t>(c.red()),
                                                static_cast<std::uint8_t>(c.green()),
                                                static_cast<std::uint8_t>(c.blue())});
    face.setColor(toQColor(mixed));
  }
  painter.setBrush(face);
  painter.drawPolygon(outline(), Qt::OddEvenFill);
  // Text (or symbol) in the text colour of the button's state, "&&" shown as "&".
  const QColor text_colour = palette().color(QPalette::ButtonText);
  if (symbol_ != CaptionSymbol::kNone) {
    const QRect area = focusArea();
    // QRect::right() is left + width - 1, while a Box ends one past its last pixel: left 3 and
    // width 10 give right() 12 and a Box edge of 13.
    for (const Box run : captionSymbolPixels(
             symbol_, {area.left(), area.top(), area.right() + 1, area.bottom() + 1})) {
      painter.fillRect(run.left, run.top, run.width(), run.height(), text_colour);
    }
  } else {
    painter.setPen(text_colour);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());
  }
  if (showsKeyboardFocus(*this)) {
    drawFocusDots(painter, focusArea());
  }
  painter.restore();
}

bool PolygonButton::hitButton(const QPoint& pos) const {
  // Until a mask is set, the whole rectangle takes clicks.
  return mask().isEmpty() ? rect().contains(pos) : mask().contains(pos);
}

}  // namespace qorvane::ui
