/*
 * Decides when the keyboard-focus cue shows and paints its dots one pixel each.
 */
#include "ui/qt/focus_cue.h"

#include "ui/logic/control_geometry.h"
#include "ui/logic/dialog_colours.h"
#include "ui/qt/dialog_style.h"

namespace qorvane::ui {

bool showsKeyboardFocus(const QWidget& widget) {
  return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void drawFocusDots(QPainter& painter, const QRect& r) {
  const QColor dot = toQColor(colours::kFocusDots);
  // The box given to focusDots excludes its right and bottom edges, hence the plus one.
  for (const Pt p : focusDots({r.left(), r.top(), r.right() + 1, r.bottom() + 1})) {
    painter.fillRect(p.x, p.y, 1, 1, dot);
  }
}

}  // namespace qorvane::ui
