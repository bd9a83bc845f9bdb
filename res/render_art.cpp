// Renders the program's bitmaps and icon from the SVG sources listed in art/bitmaps.txt.
// Usage: render_art MANIFEST SOURCE_DIR OUTPUT_DIR
// Writes, for the Qt dialog, OUTPUT_DIR/bitmaps/ID.qpx and OUTPUT_DIR/icons/ID_SIZE.qpx (the
// pixels as the dialog paints them, ui/qt/art_format.h) and OUTPUT_DIR/icons/ID_SIZE.png (for
// the desktop's icon theme); for the Windows resources OUTPUT_DIR/bitmaps/ID.bmp (24 bits) and
// OUTPUT_DIR/icons/ID.ico (every size in one file). The output depends only on the sources, so
// every build makes the same pictures.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QSvgRenderer>
#include <QTextStream>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ui/qt/art_format.h"
#include "ui/win32/ico_file.h"

namespace {

namespace art = qorvane::ui::art;

// Which key grey a pixel is (loading replaces them with the face colours; artwork pixels must
// not land on them), or -1.
int keyOf(QRgb pixel) {
  for (int k = 0; k < 3; ++k) {
    if ((pixel | 0xFF000000U) == art::kKeyGreys[k]) {
      return k;
    }
  }
  return -1;
}

bool isKeyGrey(QRgb pixel) { return keyOf(pixel) >= 0; }

// The image in the form the dialog wraps without decoding: an opaque bitmap with its key greys
// replaced by the dialog's face colours and the runs they were in, or an icon's premultiplied
// pixels.
bool writePixels(const QImage& image, art::PixelFormat format, const QString& path) {
  const int width = image.width();
  const int height = image.height();
  std::vector<std::uint32_t> pixels;
  pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  std::vector<art::KeyRun> runs;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      QRgb pixel = row[x];
      if (format == art::PixelFormat::kOpaque) {
        pixel |= 0xFF000000U;
        const int key = keyOf(pixel);
        if (key >= 0) {
          pixel = art::kPreparedFaceColours[key];
          art::KeyRun* last = runs.empty() ? nullptr : &runs.back();
          if (last != nullptr && last->y == y && last->x + last->length == x &&
              static_cast<int>(last->key) == key) {
            ++last->length;
          } else {
            runs.push_back({static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(x), 1,
                            static_cast<art::Key>(key)});
          }
        }
      }
      pixels.push_back(pixel);
    }
  }
  const art::Header header{
      art::kMagic, static_cast<std::uint32_t>(width),       static_cast<std::uint32_t>(height),
      format,      static_cast<std::uint32_t>(runs.size()), {}};
  QFile file(path);
  const auto put = [&file](const void* data, std::size_t size) {
    return file.write(static_cast<const char*>(data), static_cast<qint64>(size)) ==
           static_cast<qint64>(size);
  };
  return width <= 0xFFFF && height <= 0xFFFF && file.open(QIODevice::WriteOnly) &&
         put(&header, sizeof header) && put(pixels.data(), pixels.size() * sizeof(pixels[0])) &&
         put(runs.data(), runs.size() * sizeof(art::KeyRun)) && file.flush();
}

bool renderSvg(const QString& path, const QString& colour, QImage& onto) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "render_art: cannot read %s\n", qPrintable(path));
    return false;
  }
  QByteArray svg = file.readAll();
  if (!colour.isEmpty()) {
    svg.replace("currentColor", colour.toLatin1());
  }
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) {
    std::fprintf(stderr, "render_art: %s is not valid SVG\n", qPrintable(path));
    return false;
  }
  QPainter painter(&onto);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(0, 0, onto.width(), onto.height()));
  return true;
}

bool renderBitmap(const QStringList& f, const QDir& sources, const QDir& out) {
  if (f.size() < 7) {
    return false;
  }
  const int width = f[2].toInt();
  const int height = f[3].toInt();
  QImage art(width, height, QImage::Format_ARGB32_Premultiplied);
  art.fill(Qt::transparent);
  if (!renderSvg(sources.filePath(f[4]), f[5], art)) {
    return false;
  }
  if (f.size() > 7 && !renderSvg(sources.filePath(f[7]), QString(), art)) {
    return false;
  }
  // Onto the background; an artwork pixel that comes out as a key grey moves one step off it.
  QImage result(width, height, QImage::Format_RGB32);
  result.fill(QColor(f[6]));
  {
    QPainter painter(&result);
    painter.drawImage(0, 0, art);
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (qAlpha(art.pixel(x, y)) != 0 && isKeyGrey(result.pixel(x, y))) {
        const QRgb p = result.pixel(x, y);
        result.setPixel(x, y, qRgb(qRed(p) + 1, qGreen(p) + 1, qBlue(p) + 1));
      }
    }
  }
  // Qt writes 32-bit images as 24-bit BMP files, the form the resource compiler takes.
  return writePixels(result, art::PixelFormat::kOpaque,
                     out.filePath(QStringLiteral("bitmaps/%1.qpx").arg(f[1]))) &&
         result.save(out.filePath(QStringLiteral("bitmaps/%1.bmp").arg(f[1])), "BMP");
}

// The icon's image for the ICO file: a DIB up to 48 pixels, PNG above (as Windows expects
// for 256).
bool iconEntry(const QImage& argb, qorvane::ui::ico::Entry& entry) {
  entry.width = argb.width();
  entry.height = argb.height();
  if (argb.width() > 48) {
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !argb.save(&buffer, "PNG")) {
      return false;
    }
    entry.data.assign(png.begin(), png.end());
    return true;
  }
  std::vector<std::uint32_t> pixels;
  pixels.reserve(static_cast<std::size_t>(argb.width()) * static_cast<std::size_t>(argb.height()));
  for (int y = 0; y < argb.height(); ++y) {
    for (int x = 0; x < argb.width(); ++x) {
      pixels.push_back(argb.pixel(x, y));
    }
  }
  entry.data = qorvane::ui::ico::dibImage(argb.width(), argb.height(), pixels);
  return !entry.data.empty();
}

bool renderIcon(const QStringList& f, const QDir& sources, const QDir& out) {
  if (f.size() < 4) {
    return false;
  }
  std::vector<qorvane::ui::ico::Entry> entries;
  for (const QString& size_text : f[2].split(QLatin1Char(','))) {
    const int size = size_text.toInt();
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    if (!renderSvg(sources.filePath(f[3]), QString(), icon)) {
      return false;
    }
    const QString name = QStringLiteral("icons/%1_%2").arg(f[1]).arg(size);
    const QImage argb = icon.convertToFormat(QImage::Format_ARGB32);
    if (!argb.save(out.filePath(name + QStringLiteral(".png")), "PNG") ||
        !writePixels(icon, art::PixelFormat::kPremultipliedAlpha,
                     out.filePath(name + QStringLiteral(".qpx")))) {
      return false;
    }
    if (!iconEntry(argb, entries.emplace_back())) {
      return false;
    }
  }
  const std::vector<std::uint8_t> bytes = qorvane::ui::ico::iconFile(entries);
  QFile ico(out.filePath(QStringLiteral("icons/%1.ico").arg(f[1])));
  return !bytes.empty() && ico.open(QIODevice::WriteOnly) &&
         ico.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: render_art MANIFEST SOURCE_DIR OUTPUT_DIR\n");
    return 2;
  }
  QFile manifest(QString::fromLocal8Bit(argv[1]));
  if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "render_art: cannot read %s\n", argv[1]);
    return 1;
  }
  const QDir sources(QString::fromLocal8Bit(argv[2]));
  QDir out(QString::fromLocal8Bit(argv[3]));
  if (!out.mkpath(QStringLiteral("bitmaps")) || !out.mkpath(QStringLiteral("icons"))) {
    std::fprintf(stderr, "render_art: cannot create %s\n", argv[3]);
    return 1;
  }
  QTextStream lines(&manifest);
  int line_number = 0;
  while (!lines.atEnd()) {
    const QString line = lines.readLine().trimmed();
    ++line_number;
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
      continue;
    }
    const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const bool ok = f[0] == QLatin1String("bitmap") ? renderBitmap(f, sources, out)
                    : f[0] == QLatin1String("icon") ? renderIcon(f, sources, out)
                                                    : false;
    if (!ok) {
      std::fprintf(stderr, "render_art: %s:%d: cannot render '%s'\n", argv[1], line_number,
                   qPrintable(line));
      return 1;
    }
  }
  return 0;
}
