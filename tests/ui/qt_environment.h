#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QWidget>

// The widget tests run on the offscreen platform with the Fusion style, a device pixel ratio
// of 1 and 96 logical pixels per inch, so that grabbed pixels are the same on every machine.
namespace qorvane::ui::test {

// The widget as painted, one image pixel per logical pixel.
QImage grabbed(QWidget& widget);

// "(r, g, b)" for failure messages.
std::string describe(QRgb pixel);

}  // namespace qorvane::ui::test
