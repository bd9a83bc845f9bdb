/*
 * Turns numeric ids into Qt images and icons from resource paths; the mapped bitmap is the plain
 * loader's result with three key greys repainted in palette colours.
 */
#include "ui/bitmap_resources.h"

#include <QFile>
#include <QString>

namespace qorvane::ui {
namespace {

constexpr QRgb kKeyShadow = qRgb(128, 128, 128);
constexpr QRgb kKeyFace = qRgb(192, 192, 192);
constexpr QRgb kKeyLight = qRgb(223, 223, 223);

}  // namespace

QImage loadBitmap(int id) {
  QImage image(QStringLiteral(":/qorvane/bitmaps/%1.png").arg(id));
  if (image.isNull()) {
    return image;
  }
  // The fixed 32-bit format is what lets loadBitmapMapped read each scan line as an array of QRgb.
  return image.convertToFormat(QImage::Format_RGB32);
}

QImage loadBitmapMapped(int id, const QPalette& palette) {
  QImage image = loadBitmap(id);
  const QRgb shadow = palette.color(QPalette::Dark).rgb();
  const QRgb face = palette.color(QPalette::Button).rgb();
  const QRgb light = palette.color(QPalette::Midlight).rgb();
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // qRgb gives the key colours an alpha of 0xFF, so the pixel's top byte is forced to the same
      // value before comparing.
      const QRgb pixel = row[x] | 0xFF000000U;
      if (pixel == kKeyShadow) {
        row[x] = shadow;
      } else if (pixel == kKeyFace) {
        row[x] = face;
      } else if (pixel == kKeyLight) {
        row[x] = light;
      }
    }
  }
  return image;
}

QIcon loadIcon(int id) {
  QIcon icon;
  // Sizes with no file are skipped; if none exists, the icon returned is null.
  for (const int size : {16, 32, 48, 256}) {
    const QString path = QStringLiteral(":/qorvane/icons/%1_%2.png").arg(id).arg(size);
    if (!QFile::exists(path)) {
      continue;
    }
    icon.addFile(path, QSize(size, size));
  }
  return icon;
}

}  // namespace qorvane::ui
