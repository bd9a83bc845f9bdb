#include "ui/qt/polygon_button.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include "ui/logic/control_geometry.h"

namespace qorvane::ui {

PolygonButton::PolygonButton(QWidget* parent) : QAbstractButton(parent) {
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
  if (!shape.isEmpty()) {
    setMask(shape);
  }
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
  painter.setBrush(isDown() ? pressed_brush_ : face_brush_);
  painter.drawPolygon(outline(), Qt::OddEvenFill);
  // Text in the current text colour, "&&" shown as "&".
  painter.setPen(palette().color(QPalette::ButtonText));
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());
  painter.restore();
}

bool PolygonButton::hitButton(const QPoint& pos) const {
  return mask().isEmpty() ? rect().contains(pos) : mask().contains(pos);
}

}  // namespace qorvane::ui
