/*
 * Paints a button from bitmaps chosen by its state. On each paint chosenId picks the resource,
 * bitmapFor loads or reuses it in the palette's colours, and the result goes over the edge from
 * drawEdge, with the focus cue last. The cache holds palette colours, so a palette change has to
 * empty it.
 */
#include "ui/qt/image_button.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include "ui/logic/control_geometry.h"
#include "ui/qt/bitmap_resources.h"
#include "ui/qt/focus_cue.h"

namespace qorvane::ui {
namespace {

// The mask drops the vertical flags; a value that is neither left nor right, none included, counts
// as centred.
Align horizontalOf(Qt::Alignment a) {
  if ((a & Qt::AlignHorizontal_Mask) == Qt::AlignLeft) {
    return Align::kStart;
  }
  if ((a & Qt::AlignHorizontal_Mask) == Qt::AlignRight) {
    return Align::kEnd;
  }
  return Align::kCentre;
}

Align verticalOf(Qt::Alignment a) {
  if ((a & Qt::AlignVertical_Mask) == Qt::AlignTop) {
    return Align::kStart;
  }
  if ((a & Qt::AlignVertical_Mask) == Qt::AlignBottom) {
    return Align::kEnd;
  }
  return Align::kCentre;
}

}  // namespace

// Overwrites the pixels where x + y is even: 0, 2, 4 in the first row and 1, 3 in the second. With
// a width of 5, the second row's last candidate is 5, which the bounds test skips.
void ditherWithFace(QImage& image, QRgb face) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); x += 2) {
      const int px = x + y % 2;
      if (px < image.width()) {
        image.setPixel(px, y, face);
      }
    }
  }
}

ImageButton::ImageButton(QWidget* parent) : QAbstractButton(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ImageButton::setBitmapIds(int normal, int pressed, int disabled) {
  normal_id_ = normal;
  pressed_id_ = pressed;
  disabled_id_ = disabled;
}

// Being down is tested before being disabled. An id of 0 means no bitmap of that kind: pressed
// falls back to the normal one, disabled to the normal one dithered.
int ImageButton::chosenId(bool& dither) const {
  dither = false;
  if (isDown()) {
    return pressed_id_ != 0 ? pressed_id_ : normal_id_;
  }
  if (!isEnabled()) {
    if (disabled_id_ != 0) {
      return disabled_id_;
    }
    dither = true;
  }
  return normal_id_;
}

// The lowest key bit keeps the plain and dithered forms apart: id 5 gives 10 and 11. The pointer
// leads into cache_, so use it before the cache changes again. A failed load is not stored and is
// tried again at the next paint.
const QPixmap* ImageButton::bitmapFor(int id, bool dither) {
  const qint64 key = (static_cast<qint64>(id) << 1) | (dither ? 1 : 0);
  auto found = cache_.find(key);
  if (found == cache_.end()) {
    QImage image = loadBitmapMapped(id, palette());
    if (image.isNull()) {
      return nullptr;
    }
    if (dither) {
      ditherWithFace(image, palette().color(QPalette::Button).rgb());
    }
    found = cache_.insert(key, QPixmap::fromImage(image));
  }
  return &found.value();
}

void ImageButton::drawEdge(QPainter& painter, bool sunken) const {
  // Two-pixel soft edge around the whole button, the inside filled with the face colour.
  const QPalette& pal = palette();
  const QRect r = rect();
  // Qt does not clear the background for this widget, so this fill has to cover all of it.
  painter.fillRect(r, pal.color(QPalette::Button));
  const auto frame = [&painter](QRect box, const QColor& top_left, const QColor& bottom_right) {
    painter.fillRect(box.left(), box.top(), box.width(), 1, top_left);
    painter.fillRect(box.left(), box.top(), 1, box.height(), top_left);
    painter.fillRect(box.left(), box.bottom(), box.width(), 1, bottom_right);
    painter.fillRect(box.right(), box.top(), 1, box.height(), bottom_right);
  };
  if (sunken) {
    frame(r, pal.color(QPalette::Dark), pal.color(QPalette::Light));
    frame(r.adjusted(1, 1, -1, -1), pal.color(QPalette::Shadow), pal.color(QPalette::Midlight));
  } else {
    frame(r, pal.color(QPalette::Light), pal.color(QPalette::Shadow));
    frame(r.adjusted(1, 1, -1, -1), pal.color(QPalette::Midlight), pal.color(QPalette::Dark));
  }
}

void ImageButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  bool dither = false;
  const int id = chosenId(dither);
  drawEdge(painter, isDown());
  const QPixmap* bitmap = bitmapFor(id, dither);
  // The focus rectangle goes over whatever is drawn, three pixels inside the edge.
  const auto focus_cue = [this, &painter] {
    if (showsKeyboardFocus(*this)) {
      const Box r = focusRect(width(), height(), 0);
      drawFocusDots(painter, QRect(r.left, r.top, r.width(), r.height()));
    }
  };
  if (bitmap == nullptr) {
    focus_cue();
    return;  // nothing to show: the edge alone
  }
  const ImagePlacement place =
      placeImage(width(), height(), bitmap->width(), bitmap->height(), stretch_,
                 horizontalOf(alignment_), verticalOf(alignment_));
  if (stretch_) {
    // A plain stretched copy: nearest pixels, no smoothing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The stretched bitmap covers the whole button, edge included; the other branch copies at the
    // original scale.
    painter.drawPixmap(QRect(0, 0, width(), height()), *bitmap, bitmap->rect());
  } else {
    painter.drawPixmap(place.dest.left, place.dest.top, *bitmap, place.source.x, place.source.y,
                       place.copy_width, place.copy_height);
  }
  focus_cue();
}

void ImageButton::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) {
    // Both the mapped greys and the dither colour came from the old palette.
    cache_.clear();
  }
}

}  // namespace qorvane::ui
