#pragma once

#include <QIcon>
#include <QImage>
#include <QPalette>

// Bitmaps and icons linked into the program, loaded by their resource identifier. They are
// stored as the dialog paints them (ui/qt/art_format.h): loading decodes nothing, and a
// bitmap shown in the dialog's own colours is an image around the stored pixels, no copy.
namespace qorvane::ui {

// The bitmap as drawn, its reserved greys included; a null image when there is no such
// resource.
QImage loadBitmap(int id);

// The bitmap with its three reserved greys replaced by the palette's three-dimensional
// colours, as artwork made for the button face expects: (128, 128, 128) becomes the shadow,
// (192, 192, 192) the face and (223, 223, 223) the light colour.
QImage loadBitmapMapped(int id, const QPalette& palette);

// The icon with every size the window uses; a null icon when there is none.
QIcon loadIcon(int id);

}  // namespace qorvane::ui
