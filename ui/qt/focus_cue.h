#pragma once

#include <QPainter>
#include <QRect>
#include <QWidget>

// The dialog's keyboard-focus cue: a dotted rectangle, shown once the user moves the focus with
// the keyboard, as the desktop does.
namespace qorvane::ui {

// True when `widget` has the focus and the focus has been moved with the keyboard in its window.
bool showsKeyboardFocus(const QWidget& widget);

// Draws the dotted rectangle whose outermost pixels are `r`.
void drawFocusDots(QPainter& painter, const QRect& r);

}  // namespace qorvane::ui
