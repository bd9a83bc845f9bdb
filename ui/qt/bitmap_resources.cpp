#include "ui/qt/bitmap_resources.h"

#include <QFile>
#include <QPixmap>
#include <QString>

#include "ui/qt/bitmap_prefetch.h"

namespace qorvane::ui {
namespace {

constexpr QRgb kKeyShadow = qRgb(128, 128, 128);
constexpr QRgb kKeyFace = qRgb(192, 192, 192);
constexpr QRgb kKeyLight = qRgb(223, 223, 223);

}  // namespace

QImage loadBitmap(int id) {
  const QString path = QStringLiteral(":/qorvane/bitmaps/%1.png").arg(id);
  QImage image = BitmapPrefetch::find(path).value_or(QImage());
  if (image.isNull()) {
    image.load(path);
  }
  if (image.isNull()) {
    return image;
  }
  return image.convertToFormat(QImage::Format_RGB32);
}

QImage loadBitmapMapped(int id, const QPalette& palette) {
  QImage image = loadBitmap(id);
  const QRgb shadow = palette.color(QPalette::Dark).rgb();
  const QRgb face = palette.color(QPalette::Button).rgb();
  const QRgb light = palette.color(QPalette::Midlight).rgb();
  const int width = image.width();
  const int height = image.height();
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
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
  // A window's icon is drawn at title-bar and task-bar sizes; the 256-pixel picture is for the
  // Windows resources and would only be scaled down.
  for (const int size : {16, 32, 48}) {
    const QString path = QStringLiteral(":/qorvane/icons/%1_%2.png").arg(id).arg(size);
    if (const auto image = BitmapPrefetch::find(path); image && !image->isNull()) {
      icon.addPixmap(QPixmap::fromImage(*image));
    } else if (QFile::exists(path)) {
      icon.addFile(path, QSize(size, size));
    }
  }
  return icon;
}

}  // namespace qorvane::ui
