#pragma once

#include <QImage>
#include <QString>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace qorvane::ui {

// Decodes the program's bitmaps and icons on a thread of its own while the rest of the
// start-up goes on (the controls, the probe pass). Decoding is the largest share of the time
// the dialog's pictures cost, and it needs no display. While one exists, loadBitmap and
// loadIcon take their images from it; without one they decode on demand. Create it after the
// application object (image readers need its plug-in paths); at most one serves at a time,
// and it must outlive every window that loads from it.
class BitmapPrefetch {
 public:
  BitmapPrefetch();
  ~BitmapPrefetch();  // waits for the thread
  BitmapPrefetch(const BitmapPrefetch&) = delete;
  BitmapPrefetch& operator=(const BitmapPrefetch&) = delete;

  // The decoded image of a resource path, once the thread has it; nothing when no prefetch
  // exists or the path is not among the program's bitmaps and icons.
  static std::optional<QImage> find(const QString& path);

 private:
  struct Entry {
    QString path;
    std::promise<QImage> decoded;
    std::shared_future<QImage> image;
  };
  void run();

  std::vector<Entry> entries_;  // fixed before the thread starts
  std::thread thread_;
};

}  // namespace qorvane::ui
