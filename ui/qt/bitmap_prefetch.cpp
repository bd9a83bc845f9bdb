#include "ui/qt/bitmap_prefetch.h"

#include <QDir>
#include <atomic>
#include <utility>

namespace qorvane::ui {
namespace {

std::atomic<BitmapPrefetch*> g_active{nullptr};

}  // namespace

BitmapPrefetch::BitmapPrefetch() {
  // Smallest first: the controls need the small pictures before the probe pass is over and
  // the background picture only after it.
  for (const char* dir : {":/qorvane/bitmaps", ":/qorvane/icons"}) {
    const QStringList names =
        QDir(QLatin1String(dir))
            .entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Size | QDir::Reversed);
    for (const QString& name : names) {
      Entry& entry = entries_.emplace_back();
      entry.path = QLatin1String(dir) + QLatin1Char('/') + name;
      entry.image = entry.decoded.get_future().share();
    }
  }
  BitmapPrefetch* expected = nullptr;
  if (g_active.compare_exchange_strong(expected, this)) {
    thread_ = std::thread([this] { run(); });
  } else {
    // Another one already serves; this one stays empty.
    entries_.clear();
  }
}

BitmapPrefetch::~BitmapPrefetch() {
  if (thread_.joinable()) {
    thread_.join();
    g_active.store(nullptr);
  }
}

void BitmapPrefetch::run() {
  for (Entry& entry : entries_) {
    QImage image;
    try {
      image.load(entry.path);
    } catch (...) {
      image = QImage();  // out of memory: the reader decodes it again on demand
    }
    entry.decoded.set_value(std::move(image));
  }
}

std::optional<QImage> BitmapPrefetch::find(const QString& path) {
  const BitmapPrefetch* active = g_active.load();
  if (active == nullptr) {
    return std::nullopt;
  }
  for (const Entry& entry : active->entries_) {
    if (entry.path == path) {
      return entry.image.get();
    }
  }
  return std::nullopt;
}

}  // namespace qorvane::ui
