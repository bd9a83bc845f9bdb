#pragma once

#include <QAbstractButton>
#include <QBrush>
#include <QPen>
#include <QPolygon>

namespace qorvane::ui {

// A flat push button whose outline is a rectangle with its lower left corner cut off
// diagonally, both where it paints and where it takes clicks.
class PolygonButton : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kDefaultBevel = 12;

  explicit PolygonButton(QWidget* parent = nullptr);

  // Fixes the button's shape from its current rectangle and bevel. Called once, when the
  // button takes its place in the dialog; later bevel changes alter only the painted outline.
  void attach();

  void setFaceBrush(const QBrush& brush);
  const QBrush& faceBrush() const { return face_brush_; }
  void setBevel(int bevel);
  int bevel() const { return bevel_; }

  // The painted outline for the current size and bevel.
  QPolygon outline() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QBrush face_brush_{QColor(220, 220, 220)};
  QPen outline_pen_{QColor(220, 220, 220), 1};
  QBrush pressed_brush_{QColor(150, 150, 150)};
  int bevel_ = kDefaultBevel;
};

}  // namespace qorvane::ui
