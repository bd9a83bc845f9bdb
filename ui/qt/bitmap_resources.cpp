#include "ui/qt/bitmap_resources.h"

#include <QPixmap>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "ui/qt/art_data.h"
#include "ui/qt/art_format.h"

namespace qorvane::ui {
namespace {

using FaceColours = std::array<QRgb, 3>;  // by art::Key

struct Stored {
  QImage image;  // wraps the linked-in pixels
  const art::KeyRun* runs = nullptr;
  std::size_t run_count = 0;
};

// The stored image of a file, checked against its own header; null when it does not hold one.
Stored storedImage(ArtKind kind, int id, int size) {
  for (const ArtFile& file : artFiles()) {
    if (file.kind != kind || file.id != id || file.size != size) {
      continue;
    }
    const auto bytes = static_cast<std::size_t>(file.end - file.begin);
    art::Header header{};
    if (bytes < sizeof header) {
      return {};
    }
    std::memcpy(&header, file.begin, sizeof header);
    const std::size_t pixel_bytes =
        static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height) * 4U;
    const std::size_t run_bytes = static_cast<std::size_t>(header.run_count) * sizeof(art::KeyRun);
    if (header.magic != art::kMagic || header.width == 0 || header.height == 0 ||
        bytes != sizeof header + pixel_bytes + run_bytes) {
      return {};
    }
    const QImage::Format format = header.format == art::PixelFormat::kOpaque
                                      ? QImage::Format_RGB32
                                      : QImage::Format_ARGB32_Premultiplied;
    const uchar* pixels = file.begin + sizeof header;
    Stored stored;
    // Read-only: whoever changes the image changes a copy.
    stored.image = QImage(pixels, static_cast<int>(header.width), static_cast<int>(header.height),
                          static_cast<qsizetype>(header.width) * 4, format);
    stored.runs = reinterpret_cast<const art::KeyRun*>(pixels + pixel_bytes);
    stored.run_count = header.run_count;
    return stored;
  }
  return {};
}

// The bitmap with its key runs in the given colours: the stored pixels themselves when those
// are the colours they were stored with.
QImage bitmapWithFace(int id, const FaceColours& colours) {
  Stored stored = storedImage(ArtKind::kBitmap, id, 0);
  if (stored.image.isNull()) {
    return {};
  }
  if (std::equal(colours.begin(), colours.end(), std::begin(art::kPreparedFaceColours))) {
    return stored.image;
  }
  QImage image = stored.image.copy();
  const int width = image.width();
  const int height = image.height();
  for (std::size_t i = 0; i < stored.run_count; ++i) {
    art::KeyRun run{};
    std::memcpy(&run, stored.runs + i, sizeof run);
    const auto key = static_cast<std::size_t>(run.key);
    if (key >= colours.size() || run.y >= height || run.x + run.length > width) {
      continue;  // not from the renderer
    }
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(run.y)) + run.x;
    std::fill(row, row + run.length, colours[key]);
  }
  return image;
}

}  // namespace

QImage loadBitmap(int id) {
  return bitmapWithFace(id, {art::kKeyGreys[0], art::kKeyGreys[1], art::kKeyGreys[2]});
}

QImage loadBitmapMapped(int id, const QPalette& palette) {
  return bitmapWithFace(id,
                        {palette.color(QPalette::Dark).rgb(), palette.color(QPalette::Button).rgb(),
                         palette.color(QPalette::Midlight).rgb()});
}

QIcon loadIcon(int id) {
  QIcon icon;
  // A window's icon is drawn at title-bar and task-bar sizes; the 256-pixel picture is for the
  // Windows resources and would only be scaled down.
  for (const int size : {16, 32, 48}) {
    const Stored stored = storedImage(ArtKind::kIcon, id, size);
    if (!stored.image.isNull()) {
      icon.addPixmap(QPixmap::fromImage(stored.image));
    }
  }
  return icon;
}

}  // namespace qorvane::ui
