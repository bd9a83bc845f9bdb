// Renders the program's bitmaps and icon from the SVG sources listed in art/bitmaps.txt.
// Usage: render_art MANIFEST SOURCE_DIR OUTPUT_DIR
// Writes OUTPUT_DIR/bitmaps/ID.png (opaque) and OUTPUT_DIR/icons/ID_SIZE.png (with alpha), and
// for the Windows resources OUTPUT_DIR/bitmaps/ID.bmp (24 bits) and OUTPUT_DIR/icons/ID.ico
// (every size in one file). The output depends only on the sources, so every build makes the
// same pictures.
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
#include <cstdio>
#include <vector>

#include "ui/win32/ico_file.h"

namespace {

// Greys that loading replaces with the face colours; artwork pixels must not land on them.
constexpr QRgb kKeyGreys[] = {qRgb(128, 128, 128), qRgb(192, 192, 192), qRgb(223, 223, 223)};

bool isKeyGrey(QRgb pixel) {
  for (const QRgb key : kKeyGreys) {
    if ((pixel | 0xFF000000U) == key) {
      return true;
    }
  }
  return false;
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
  return result.save(out.filePath(QStringLiteral("bitmaps/%1.png").arg(f[1])), "PNG") &&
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
    const QString name = QStringLiteral("icons/%1_%2.png").arg(f[1]).arg(size);
    const QImage argb = icon.convertToFormat(QImage::Format_ARGB32);
    if (!argb.save(out.filePath(name), "PNG")) {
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
