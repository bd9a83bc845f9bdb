// Pictures decoded ahead on a thread must be the very pictures decoded on demand.
#include "ui/qt/bitmap_prefetch.h"

#include <QList>
#include <QSize>

#include <gtest/gtest.h>

#include "tests/ui/qt_environment.h"
#include "ui/logic/dialog_ids.h"
#include "ui/qt/bitmap_resources.h"

namespace qorvane::ui {
namespace {

constexpr int kBitmaps[] = {bmp::kBackground, bmp::kLoudSpeaker, bmp::kSmallSpeaker, bmp::kGear,
                            bmp::kAuxOn,      bmp::kAuxMuted,    bmp::kHeadphoneOn,  bmp::kMicOff};

TEST(BitmapPrefetch, GivesTheSameImagesAsDecodingOnDemand) {
  std::vector<QImage> on_demand;
  for (const int id : kBitmaps) {
    on_demand.push_back(loadBitmap(id));
    ASSERT_FALSE(on_demand.back().isNull()) << id;
  }
  const QList<QSize> icon_sizes = loadIcon(kProgramIcon).availableSizes();
  ASSERT_FALSE(icon_sizes.isEmpty());

  const BitmapPrefetch prefetch;
  for (std::size_t i = 0; i < std::size(kBitmaps); ++i) {
    const int id = kBitmaps[i];
    EXPECT_TRUE(BitmapPrefetch::find(QStringLiteral(":/qorvane/bitmaps/%1.png").arg(id)))
        << id << " is not prefetched";
    EXPECT_EQ(loadBitmap(id), on_demand[i]) << id;
  }
  // The mapped form starts from the prefetched image without changing it for the next caller.
  QPalette palette;
  for (const auto role : {QPalette::Dark, QPalette::Button, QPalette::Midlight}) {
    palette.setColor(role, QColor(10, 20, 30));
  }
  for (std::size_t i = 0; i < std::size(kBitmaps); ++i) {
    const int id = kBitmaps[i];
    const QImage mapped = loadBitmapMapped(id, palette);
    if (id != bmp::kBackground && id != bmp::kGear) {  // the two without reserved greys
      EXPECT_NE(mapped, on_demand[i]) << id;
    }
    EXPECT_EQ(loadBitmap(id), on_demand[i]) << id;
  }
  EXPECT_EQ(loadIcon(kProgramIcon).availableSizes(), icon_sizes);

  EXPECT_TRUE(loadBitmap(9999).isNull());
  EXPECT_FALSE(BitmapPrefetch::find(QStringLiteral(":/qorvane/bitmaps/9999.png")));
}

TEST(BitmapPrefetch, OnlyTheFirstOfTwoServesAndNothingServesAfterIt) {
  const QString gear = QStringLiteral(":/qorvane/bitmaps/%1.png").arg(bmp::kGear);
  {
    const BitmapPrefetch first;
    {
      const BitmapPrefetch second;  // stays empty
      EXPECT_TRUE(BitmapPrefetch::find(gear));
    }
    // Ending the second must not take the first out of service.
    const auto image = BitmapPrefetch::find(gear);
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->isNull());
  }
  EXPECT_FALSE(BitmapPrefetch::find(gear));
  EXPECT_FALSE(loadBitmap(bmp::kGear).isNull());  // decoded on demand again
}

}  // namespace
}  // namespace qorvane::ui
