#pragma once

#include <QColor>
#include <QPalette>
#include <QProxyStyle>

#include "ui/logic/dialog_view.h"

// The dialog's own look over the application's style: every colour role of every colour group
// set from the dialog's colours, and the keyboard-focus cue drawn as the dialog's dotted
// rectangle by the standard check boxes and radio buttons too.
namespace qorvane::ui {

// One of the dialog's colours (ui/logic/dialog_colours.h) as Qt paints it.
inline QColor toQColor(Colour c) { return {c.red, c.green, c.blue}; }

// The dialog's palette: the same in the active, inactive and disabled groups except for the
// disabled texts, which are grey. Nothing of the desktop's theme is left in it.
QPalette dialogPalette();

// The application's style, except that focus frames are the dialog's dotted rectangle, drawn
// only once the focus has been moved with the keyboard.
class DialogStyle : public QProxyStyle {
 public:
  DialogStyle();
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};

}  // namespace qorvane::ui
