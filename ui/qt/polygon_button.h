#pragma once

#include <QAbstractButton>
#include <QBrush>
#include <QPen>
#include <QPolygon>

#include "ui/logic/control_geometry.h"
#include "ui/logic/dialog_colours.h"
#include "ui/qt/dialog_style.h"

namespace qorvane::ui {

// A flat push button whose outline is a rectangle with its lower left corner cut off
// diagonally, both where it paints and where it takes clicks. It shows its text, or a caption
// symbol drawn pixel by pixel; disabled, its face recedes and its text turns grey; with the
// keyboard's focus it shows a dotted rectangle inside its face.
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
  // Shown in place of the text when not kNone.
  void setSymbol(CaptionSymbol symbol);
  CaptionSymbol symbol() const { return symbol_; }

  // Where the dotted focus rectangle goes: clear of the painted cut and of the window's shape.
  QRect focusArea() const;

  // The painted outline for the current size and bevel.
  QPolygon outline() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QBrush face_brush_{toQColor(colours::kButtonFace)};
  QPen outline_pen_{toQColor(colours::kButtonOutline), 1};
  QBrush pressed_brush_{toQColor(colours::kButtonPressed)};
  int bevel_ = kDefaultBevel;
  int shape_bevel_ = 0;  // the cut of the window's shape, fixed by attach()
  CaptionSymbol symbol_ = CaptionSymbol::kNone;
};

}  // namespace qorvane::ui
