/*
 * Paints a widget in two layers: the bitmap stretched to the widget's size, or a plain face
 * colour, and then the text. The mapped image is kept at its own size beside a scaled copy, so
 * repaints at an unchanged size only draw the copy. A palette change loads the image again.
 */
#include "ui/qt/bitmap_picture.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include "ui/qt/bitmap_resources.h"

namespace qorvane::ui {

BitmapPicture::BitmapPicture(QWidget* parent)
    : QWidget(parent), face_brush_(palette().color(QPalette::Button)) {
  // The picture paints every pixel itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool BitmapPicture::setBitmap(int resource_id) {
  // Recorded before the load, so a bitmap that failed to load is tried again at the next palette
  // change.
  resource_id_ = resource_id;
  QImage loaded = loadBitmapMapped(resource_id, palette());
  if (loaded.isNull()) {
    return false;
  }
  bitmap_ = std::move(loaded);
  // A null pixmap has size 0x0, which makes the next paint rescale even though the widget's size
  // is unchanged.
  scaled_ = QPixmap();
  return true;
}

void BitmapPicture::setText(const QString& text) {
  text_ = text;
  update();
}

void BitmapPicture::setCentreImage(bool on) {
  centre_image_ = on;
  update();
}

void BitmapPicture::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  eraseBackground(painter);
  drawItem(painter);
}

void BitmapPicture::eraseBackground(QPainter& painter) {
  if (bitmap_.isNull()) {
    painter.fillRect(rect(), face_brush_);
    return;
  }
  if (scaled_.size() != size()) {
    // A plain copy: nearest pixels, no smoothing.
    scaled_ =
        QPixmap::fromImage(bitmap_.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
  }
  painter.drawPixmap(0, 0, scaled_);
}

void BitmapPicture::drawItem(QPainter& painter) const {
  if (text_.isEmpty()) {
    return;
  }
  // Owner-drawn pictures always centre their text across; down only with centre-image.
  int flags = Qt::TextSingleLine | Qt::AlignHCenter;
  flags |= centre_image_ ? Qt::AlignVCenter : Qt::AlignTop;
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(rect(), flags, text_);
}

void BitmapPicture::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange) {
    return;
  }
  // The face colours changed: map the bitmap's greys again.
  face_brush_ = QBrush(palette().color(QPalette::Button));
  // The id is -1 until a bitmap is first requested, and there is nothing to reload then.
  if (resource_id_ > 0) {
    setBitmap(resource_id_);
  }
  update();
}

}  // namespace qorvane::ui
