// How the dialog shows keyboard focus, disabled controls and its colours: pixels of the
// dialog as painted, on the offscreen platform.
#include <QApplication>
#include <QCheckBox>
#include <QPalette>
#include <QTest>
#include <set>

#include <gtest/gtest.h>

#include "tests/ui/qt_environment.h"
#include "ui/logic/control_geometry.h"
#include "ui/logic/demo_state.h"
#include "ui/logic/dialog_ids.h"
#include "ui/qt/main_dialog.h"
#include "ui/qt/polygon_button.h"

namespace qorvane::ui {
namespace {

using test::describe;
using test::grabbed;

constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kGreyText = qRgb(109, 109, 109);

// The colours that occur in `image` inside `r`.
std::set<QRgb> coloursIn(const QImage& image, const QRect& r) {
  std::set<QRgb> found;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      found.insert(image.pixel(x, y));
    }
  }
  return found;
}

// The dotted rectangle of a button: shown, every dot is black and the pixels between them are
// not; not shown, no dot of its top and bottom rows is (the text may cross its sides).
void expectFocusDots(const QImage& button, const QRect& r, bool shown) {
  const auto dots = focusDots({r.left(), r.top(), r.right() + 1, r.bottom() + 1});
  ASSERT_FALSE(dots.empty());
  for (const Pt p : dots) {
    if (shown || p.y == r.top() || p.y == r.bottom()) {
      EXPECT_EQ(button.pixel(p.x, p.y) == kBlack, shown)
          << p.x << "," << p.y << " " << describe(button.pixel(p.x, p.y));
    }
  }
  EXPECT_NE(button.pixel(r.left() + 1, r.top()), kBlack) << "between two dots";
}

class DialogLookTest : public ::testing::Test {
 protected:
  DialogLookTest() {
    applyStartupLook(dialog);
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setActiveWindow(&dialog);
  }
  QImage controlImage(int id) { return grabbed(*dialog.control(id)); }
  PolygonButton* polygon(int id) { return dialog.controlAs<PolygonButton>(id); }

  MainDialog dialog;
};

TEST_F(DialogLookTest, KeyboardFocusShowsADottedRectangleOnEveryVisibleTabStop) {
  dialog.enableControl(item::kSetAsDefault, true);
  dialog.enableControl(item::kHdcpCheck, true);
  // Nothing shows focus before the keyboard moves it, whoever has it.
  dialog.control(item::kSaveAndExit)->setFocus(Qt::MouseFocusReason);
  for (const int id : {item::kSaveAndExit, item::kSetAsDefault}) {
    SCOPED_TRACE(id);
    expectFocusDots(controlImage(id), polygon(id)->focusArea(), false);
  }
  // Tab goes round the visible tab stops in template order.
  const int order[] = {item::kMinimizeButton, item::kCloseButton, item::kHdcpCheck,
                       item::kSetAsDefault, item::kSaveAndExit};
  for (const int id : order) {
    SCOPED_TRACE(id);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), dialog.control(id));
    const QImage image = controlImage(id);
    if (PolygonButton* button = polygon(id)) {
      expectFocusDots(image, button->focusArea(), true);
    } else {
      // The standard check box draws the same dots around its square.
      int dots = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x + 1 < image.width(); ++x) {
          dots += image.pixel(x, y) == kBlack && image.pixel(x + 1, y) != kBlack &&
                  x + 2 < image.width() && image.pixel(x + 2, y) == kBlack;
        }
      }
      EXPECT_GT(dots, 4) << "no dotted line around the check box";
    }
  }
  // The button left behind shows no focus any more.
  expectFocusDots(controlImage(item::kSetAsDefault), polygon(item::kSetAsDefault)->focusArea(),
                  false);
}

TEST_F(DialogLookTest, TheFocusRectangleStaysInsideTheCutFace) {
  for (const int id : {item::kSaveAndExit, item::kCloseButton}) {
    SCOPED_TRACE(id);
    PolygonButton* button = polygon(id);
    const QRect r = button->focusArea();
    ASSERT_FALSE(r.isEmpty());
    const QRegion shape = button->mask();
    for (const Pt p : focusDots({r.left(), r.top(), r.right() + 1, r.bottom() + 1})) {
      EXPECT_TRUE(shape.contains(QPoint(p.x, p.y))) << p.x << "," << p.y;
      EXPECT_TRUE(button->outline().containsPoint(QPoint(p.x - 2, p.y + 2), Qt::OddEvenFill))
          << "two pixels of face below and left of " << p.x << "," << p.y;
    }
  }
}

TEST_F(DialogLookTest, DisabledButtonsShowAGreyTextOnARecedingFace) {
  struct Case {
    bool enabled;
    QRgb face;
    QRgb text;
  };
  for (const Case c :
       {Case{true, qRgb(220, 220, 220), kBlack}, Case{false, qRgb(230, 230, 230), kGreyText}}) {
    SCOPED_TRACE(c.enabled);
    dialog.enableControl(item::kSetAsDefault, c.enabled);
    const QImage image = controlImage(item::kSetAsDefault);
    EXPECT_EQ(image.pixel(image.width() - 2, 1), c.face) << describe(image.pixel(1, 1));
    const std::set<QRgb> colours = coloursIn(image, image.rect());
    EXPECT_TRUE(colours.contains(c.text)) << "the text's own colour";
    EXPECT_EQ(colours.contains(kBlack), c.enabled) << "black text only while enabled";
  }
}

TEST_F(DialogLookTest, DisabledCheckBoxesAndLegendsAreGrey) {
  // The legend is disabled for good; the HDCP box is disabled without a box.
  const QImage legend = controlImage(item::kLegendEnable);
  std::set<QRgb> colours = coloursIn(legend, legend.rect().adjusted(20, 0, 0, 0));  // its text
  EXPECT_TRUE(colours.contains(kGreyText));
  EXPECT_FALSE(colours.contains(kBlack));
  dialog.enableControl(item::kLegendEnable, true);
  colours = coloursIn(controlImage(item::kLegendEnable), legend.rect().adjusted(20, 0, 0, 0));
  EXPECT_TRUE(colours.contains(kBlack)) << "enabled, the same text is black";
}

TEST_F(DialogLookTest, CaptionSymbolsAreDrawnWithoutAFont) {
  for (const int id : {item::kMinimizeButton, item::kCloseButton}) {
    SCOPED_TRACE(id);
    PolygonButton* button = polygon(id);
    const QRect area = button->focusArea();
    const QImage image = controlImage(id);
    const auto runs = captionSymbolPixels(
        button->symbol(), {area.left(), area.top(), area.right() + 1, area.bottom() + 1});
    ASSERT_FALSE(runs.empty());
    int symbol_pixels = 0;
    for (const Box& run : runs) {
      for (int x = run.left; x < run.right; ++x) {
        EXPECT_EQ(image.pixel(x, run.top), kBlack) << x << "," << run.top;
        ++symbol_pixels;
      }
    }
    // Nothing else is black: no glyph, no box for a missing character.
    int black = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        black += image.pixel(x, y) == kBlack;
      }
    }
    EXPECT_EQ(black, symbol_pixels);
  }
}

TEST(DialogPaletteTest, ADarkDesktopThemeDoesNotReachTheDialog) {
  const QPalette desktop = QApplication::palette();
  QPalette dark = desktop;
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
      dark.setColor(group, static_cast<QPalette::ColorRole>(role), QColor(30, 30, 30));
    }
  }
  QApplication::setPalette(dark);
  {
    MainDialog dialog;
    applyStartupLook(dialog);
    dialog.enableControl(item::kHdcpCheck, true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        EXPECT_NE(dialog.palette().color(group, r), QColor(30, 30, 30)) << group << " " << role;
      }
    }
    // The HDCP box: a white square with a black tick, on the dialog's grey.
    QWidget* box = dialog.control(item::kHdcpCheck);
    const std::set<QRgb> colours = coloursIn(grabbed(*box), box->rect());
    EXPECT_TRUE(colours.contains(qRgb(255, 255, 255)));
    EXPECT_TRUE(colours.contains(kBlack));
    EXPECT_FALSE(colours.contains(qRgb(30, 30, 30)));
  }
  QApplication::setPalette(desktop);
}

}  // namespace
}  // namespace qorvane::ui
