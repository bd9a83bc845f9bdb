// The four custom controls, painted offscreen and probed pixel by pixel, and driven with
// QTest input.
#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/qt_environment.h"
#include "ui/logic/color_luma.h"
#include "ui/logic/dialog_ids.h"
#include "ui/qt/bitmap_picture.h"
#include "ui/qt/bitmap_resources.h"
#include "ui/qt/custom_draw_slider.h"
#include "ui/qt/dialog_style.h"
#include "ui/qt/image_button.h"
#include "ui/qt/polygon_button.h"

namespace qorvane::ui {
namespace {

using test::describe;
using test::grabbed;

// The tests render a control into an image and compare single pixels with colours worked out by
// hand or taken from the palette and the mapped bitmaps. Small fixtures give the slider, polygon
// button and image button a known size and colours, and the button fixtures place them in a
// magenta parent. Mouse and key input goes through QTest, after which the tests read values,
// signals, item states or a new grab. The last tests cover the bitmap loader on which the image
// button and the picture depend, since their expected pixels come from it.
QRgb rgbOf(const QColor& c) { return c.rgb(); }

// A parent in a colour no control uses, to show what a control leaves unpainted.
constexpr QRgb kParentColour = qRgb(255, 0, 255);

// Must outlive the button placed in it. The fixtures declare the host before the button, so the
// button is destroyed first and leaves its parent; the other way round the host would delete a
// child that is a member object.
class Host {
 public:
  Host() {
    QPalette pal = widget.palette();
    pal.setColor(QPalette::Window, QColor(kParentColour));
    widget.setPalette(pal);
    widget.setAutoFillBackground(true);
    widget.resize(200, 60);
  }
  QWidget widget;
};

// ---- Slider -------------------------------------------------------------------------------

class SliderTest : public ::testing::Test {
 protected:
  SliderTest() {
    // 158 x 25: a channel from x = 8 to 150 and a 11 x 21 thumb at y = 2.
    slider.resize(158, 25);
    QPalette pal = slider.palette();
    // A fixed background keeps the probes independent of the style's own palette.
    pal.setColor(QPalette::Window, QColor(240, 240, 240));
    slider.setPalette(pal);
    slider.setRange(0, 14);
    // One unit a page is what the key and click tests count on. With Qt's default of 10, Page Down
    // from 6 would end at the maximum of 14, not at 7.
    slider.setPageStep(1);
    slider.setPrimaryColor(QColor(127, 127, 127));
    // Collects codes in the order they are emitted. The key and click tests set a value first and
    // then compare the whole list, so setValue() must not emit any.
    QObject::connect(&slider, &CustomDrawSlider::scrolled,
                     [this](SliderChange code) { codes.push_back(code); });
  }
  // Grabs the slider again at each call, so it shows the current state; tests with many probes
  // grab once and read that image.
  QRgb at(int x, int y) { return grabbed(slider).pixel(x, y); }

  CustomDrawSlider slider;
  std::vector<SliderChange> codes;
  const QRgb background = qRgb(240, 240, 240);
  // Shared by the tick marks, the inner channel frame and the second colour of the pressed thumb's
  // checkerboard.
  const QRgb dark = qRgb(68, 69, 71);
  const QRgb frame = qRgb(0, 2, 6);
};

TEST_F(SliderTest, IdleThumbIsACircleInThePrimaryColourWithADarkerOutline) {
  slider.setValue(0);  // thumb (10, 2)-(21, 23), circle (10, 7)-(21, 18)
  // Built from two inclusive corners, so the thumb given as ending at (21, 23) has (20, 22) as its
  // last pixel. The 11-pixel circle is centred in the height of 21: (21 - 11) / 2 = 5 rows below
  // the top at 2 gives 7.
  ASSERT_EQ(slider.thumbRect(), QRect(QPoint(10, 2), QPoint(20, 22)));
  const Colour outline = adjustLuma({127, 127, 127}, -333, true);
  const QRgb outline_rgb = qRgb(outline.red, outline.green, outline.blue);
  const QImage image = grabbed(slider);
  EXPECT_EQ(image.pixel(15, 12), qRgb(127, 127, 127)) << describe(image.pixel(15, 12));
  EXPECT_EQ(image.pixel(15, 7), outline_rgb) << "top of the circle";
  EXPECT_EQ(image.pixel(15, 17), outline_rgb) << "bottom of the circle";
  EXPECT_EQ(image.pixel(10, 12), outline_rgb) << "left of the circle";
  EXPECT_EQ(image.pixel(20, 12), outline_rgb) << "right of the circle";
  // Rows 6 and 18 lie inside the thumb but outside both the circle and the channel, so they show
  // that the rest of the thumb's rectangle is left unpainted.
  EXPECT_EQ(image.pixel(15, 6), background) << "above the circle, inside the thumb";
  EXPECT_EQ(image.pixel(15, 18), background);
  EXPECT_NE(image.pixel(10, 7), outline_rgb) << "the circle's corner stays clear";
}

TEST_F(SliderTest, PressedThumbShowsTheCheckerboardAnchoredToTheThumb) {
  slider.setValue(0);
  slider.setSliderDown(true);
  // Makes sure the thumb counts as pressed before its pixels are judged.
  ASSERT_NE(slider.thumbItemState(), 0);
  // Brush origin (21 mod 8, 2 mod 8) = (5, 2): pixel (x, y) shows the primary colour when
  // (x - 5) + (y - 2) is odd.
  const QImage image = grabbed(slider);
  for (const QPoint p : {QPoint(15, 12), QPoint(16, 12), QPoint(14, 11), QPoint(13, 9)}) {
    // For (15, 12) the sum is 10 + 10 = 20, even, so dark; for (16, 12) it is 21, odd, so the
    // primary colour.
    const bool odd = ((p.x() - 5) + (p.y() - 2)) % 2 != 0;
    EXPECT_EQ(image.pixel(p), odd ? qRgb(127, 127, 127) : dark)
        << p.x() << "," << p.y() << " " << describe(image.pixel(p));
  }
  slider.setSliderDown(false);
  // Two neighbours are needed, as one of them had the primary colour in the checkerboard too; only
  // both together show that the pattern is gone.
  EXPECT_EQ(at(15, 12), qRgb(127, 127, 127));
  EXPECT_EQ(at(16, 12), qRgb(127, 127, 127));
}

TEST_F(SliderTest, NewPrimaryColourShowsAtTheNextPaint) {
  slider.setValue(0);
  slider.setPrimaryColor(QColor(255, 192, 46));
  EXPECT_EQ(at(15, 12), qRgb(255, 192, 46));
  // A literal here, where the idle test computes the outline with adjustLuma(), so the two tests
  // do not rest on the same calculation.
  EXPECT_EQ(rgbOf(slider.outlineColor()), qRgb(132, 92, 0));
}

TEST_F(SliderTest, TickRectanglesSpanTwoPixelsBeyondTheChannel) {
  slider.setTickMarks(true);
  // Keeps the thumb off ticks 0, 1 and 7, which are probed below. Ticks 0 and 7 are 64 pixels
  // apart, about 9.14 a step, so tick 1 starts 9 pixels after tick 0, at 23.
  slider.setValue(14);  // thumb far right, over the last ticks
  const QImage image = grabbed(slider);
  // Ticks 0, 1 and 7 span x 14-16, 23-25 and 78-80, y 8-15.
  for (const int left : {14, 23, 78}) {
    SCOPED_TRACE(left);
    // A tick is three pixels wide and eight high: its first and last rows are 8 and 15, two beyond
    // the channel's rows 10 to 13. The probes just outside must find the background on each side.
    EXPECT_EQ(image.pixel(left, 8), dark);
    EXPECT_EQ(image.pixel(left + 1, 12), dark) << "over the channel";
    EXPECT_EQ(image.pixel(left + 2, 15), dark);
    EXPECT_EQ(image.pixel(left - 1, 8), background);
    EXPECT_EQ(image.pixel(left + 3, 8), background);
    EXPECT_EQ(image.pixel(left, 7), background);
    EXPECT_EQ(image.pixel(left, 16), background);
  }
}

TEST_F(SliderTest, ChannelFramesWithoutTickMarks) {
  // Moves the thumb away from the left part of the channel. Tick marks are not switched on here,
  // so the test relies on their being off by default.
  slider.setValue(14);
  const QImage image = grabbed(slider);
  // Channel (8, 10)-(150, 14): outer frame (0, 2, 6), inner frame (68, 69, 71).
  EXPECT_EQ(image.pixel(8, 10), frame);
  // The channel is four rows high: 10 and 13 belong to the outer frame, 11 and 12 to the inner
  // one, which leaves nothing between them.
  EXPECT_EQ(image.pixel(40, 10), frame);
  EXPECT_EQ(image.pixel(40, 13), frame);
  EXPECT_EQ(image.pixel(149, 12), frame);
  EXPECT_EQ(image.pixel(40, 11), dark);
  EXPECT_EQ(image.pixel(40, 12), dark);
  EXPECT_EQ(image.pixel(9, 11), dark);
  EXPECT_EQ(image.pixel(14, 8), background) << "no tick marks";
  EXPECT_EQ(image.pixel(40, 9), background);
  EXPECT_EQ(image.pixel(40, 14), background);
}

// One key press: the value before and after it, and the complete list of codes expected. The name
// only labels failures.
struct KeyCase {
  const char* name;
  Qt::Key key;
  int start;
  int end;
  std::vector<SliderChange> codes;
};
// Each case gets its own slider and an empty code list from the base fixture.
class SliderKeys : public SliderTest, public ::testing::WithParamInterface<KeyCase> {};
TEST_P(SliderKeys, MoveAndReportTheirCodes) {
  const KeyCase& c = GetParam();
  slider.setValue(c.start);
  QTest::keyClick(&slider, c.key);
  EXPECT_EQ(slider.value(), c.end) << c.name;
  EXPECT_EQ(codes, c.codes) << c.name;
}
// Up and Page Up lower the value and Down and Page Down raise it, the reverse of a plain QSlider.
// A key that belongs to the slider reports kEnded even when the value cannot move, as Left at 0
// shows, while a foreign key reports nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SliderKeys,
    ::testing::Values(
        KeyCase{"End", Qt::Key_End, 6, 14, {SliderChange::kToMaximum, SliderChange::kEnded}},
        KeyCase{"Home", Qt::Key_Home, 6, 0, {SliderChange::kToMinimum, SliderChange::kEnded}},
        KeyCase{"Left", Qt::Key_Left, 14, 13, {SliderChange::kStepDown, SliderChange::kEnded}},
        KeyCase{"Up", Qt::Key_Up, 6, 5, {SliderChange::kStepDown, SliderChange::kEnded}},
        KeyCase{"Right", Qt::Key_Right, 6, 7, {SliderChange::kStepUp, SliderChange::kEnded}},
        KeyCase{"Down", Qt::Key_Down, 6, 7, {SliderChange::kStepUp, SliderChange::kEnded}},
        KeyCase{"PageUp", Qt::Key_PageUp, 6, 5, {SliderChange::kPageDown, SliderChange::kEnded}},
        KeyCase{"PageDown", Qt::Key_PageDown, 6, 7, {SliderChange::kPageUp, SliderChange::kEnded}},
        KeyCase{"Left at the start moves nothing", Qt::Key_Left, 0, 0, {SliderChange::kEnded}},
        KeyCase{"other keys are not the slider's", Qt::Key_A, 6, 6, {}}));

TEST_F(SliderTest, DraggingTheThumbTracksThenReportsThePositionOnce) {
  slider.setRange(0, 27);
  slider.setValue(9);
  const QPoint grab = slider.thumbRect().center();
  // Lets the slider itself tell where its thumb sits at 20, then goes back to 9 so that the press
  // at the first centre hits the thumb. No pixel position has to be worked out by hand.
  slider.setValue(20);
  const QPoint target = slider.thumbRect().center();
  slider.setValue(9);

  QTest::mousePress(&slider, Qt::LeftButton, {}, grab);
  // Tests the one bit, since others such as kHot may be set along with it.
  EXPECT_NE(slider.thumbItemState() & CustomDrawSlider::kSelected, 0);
  for (int x = grab.x(); x <= target.x(); x += 7) {
    QTest::mouseMove(&slider, QPoint(x, grab.y()));
  }
  // Steps of 7 pixels need not land on the target, so a last move puts the pointer exactly there
  // before the release.
  QTest::mouseMove(&slider, target);
  // Without this the loop below would pass on an empty list.
  ASSERT_FALSE(codes.empty());
  for (const SliderChange code : codes) {
    EXPECT_EQ(code, SliderChange::kDragging);
  }
  // Leaves only what the release adds, so the final comparison shows that the end is reported
  // once.
  codes.clear();
  QTest::mouseRelease(&slider, Qt::LeftButton, {}, target);
  EXPECT_EQ(slider.value(), 20);
  // The inner parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(codes, (std::vector{SliderChange::kDragEnded, SliderChange::kEnded}));
  EXPECT_EQ(slider.thumbItemState() & CustomDrawSlider::kSelected, 0);
}

TEST_F(SliderTest, ClickOnTheChannelPagesTowardsThePointer) {
  slider.setValue(6);
  // Read once and used for both clicks. A page moves the thumb by about 9 pixels, so points 30
  // pixels beyond its old edges still miss it after the first click.
  const QRect thumb = slider.thumbRect();
  QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(thumb.right() + 30, 12));
  EXPECT_EQ(slider.value(), 7);
  QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(thumb.left() - 30, 12));
  EXPECT_EQ(slider.value(), 6);
  EXPECT_EQ(codes, (std::vector{SliderChange::kPageUp, SliderChange::kEnded,
                                SliderChange::kPageDown, SliderChange::kEnded}));
}

TEST_F(SliderTest, HoveringTheThumbMakesItHot) {
  slider.setValue(0);
  slider.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
  QTest::mouseMove(&slider, slider.thumbRect().center());
  // Compared as a whole: hovering must set kHot and no other bit, kSelected included.
  EXPECT_EQ(slider.thumbItemState(), CustomDrawSlider::kHot);
  // Over the slider but well to the right of the thumb, which ends at x = 20 for the value 0.
  QTest::mouseMove(&slider, QPoint(120, 3));
  EXPECT_EQ(slider.thumbItemState(), 0);
}

TEST_F(SliderTest, StageHandlerAnswersAsTheDrawingSequenceExpects) {
  using S = CustomDrawSlider;
  struct Case {
    int stage;
    int part;
    int result;
  };
  // The handler is called directly, without a paint event, so it needs a painter of its own. The
  // image is declared first because it must outlive the painter; its content is not looked at.
  QImage scratch(40, 40, QImage::Format_RGB32);
  QPainter painter(&scratch);
  // The channel is answered in two steps, kNotifyPostPaint before it and kSkipDefault after it,
  // while the thumb gets kSkipDefault at once.
  for (const Case c : {Case{S::kPrePaint, 0, S::kNotifyItemDraw | S::kNotifyPostPaint},
                       Case{S::kPostPaint, 0, S::kSkipDefault}, Case{S::kPreErase, 0, 0},
                       Case{S::kPostErase, 0, 0}, Case{S::kItemPrePaint, S::kTics, 0},
                       Case{S::kItemPrePaint, S::kThumb, S::kSkipDefault},
                       Case{S::kItemPrePaint, S::kChannel, S::kNotifyPostPaint},
                       Case{S::kItemPostPaint, S::kTics, 0}, Case{S::kItemPostPaint, S::kThumb, 0},
                       Case{S::kItemPostPaint, S::kChannel, S::kSkipDefault},
                       Case{S::kItemPreErase, S::kThumb, 0}, Case{S::kItemPostErase, S::kThumb, 0},
                       Case{S::kItemPrePaint, 9, 77}, Case{0x7777, 0, 77}}) {
    // The record ends in 77, which part 9 and stage 0x7777 must give back unchanged. It differs
    // from 0, the proper answer of several stages the slider does know.
    S::DrawRecord record{c.stage, &painter, QRect(0, 0, 20, 20), c.part, 0, 77};
    EXPECT_EQ(slider.customDraw(record), c.result == 77 ? 77 : c.result)
        << std::hex << c.stage << " part " << c.part;
  }
}

// ---- Polygon button -----------------------------------------------------------------------

class PolygonButtonTest : public ::testing::Test {
 protected:
  PolygonButtonTest() : button(&host.widget) {
    button.setGeometry(10, 10, 80, 24);
    // Comes after setGeometry() because the shape is made at attachment, from the size the button
    // has by then.
    button.attach();
    host.widget.show();
  }
  // Grabs the parent, not the button, and shifts by the button's position at (10, 10), so a pixel
  // outside the shape shows the parent's colour.
  QRgb at(int x, int y) { return grabbed(host.widget).pixel(10 + x, 10 + y); }

  Host host;
  PolygonButton button;
};

TEST_F(PolygonButtonTest, ShapeLacksTheLowerLeftCorner) {
  const QRegion shape = button.mask();
  struct Probe {
    QPoint p;
    bool inside;
  };
  // The probes bracket the diagonal: the left edge is inside at y = 11 and outside at 20, the
  // bottom edge is outside at x = 5 and inside at 12. Column 80 is the first one past the width.
  for (const Probe probe :
       {Probe{{0, 0}, true}, Probe{{79, 0}, true}, Probe{{79, 23}, true}, Probe{{0, 11}, true},
        Probe{{12, 23}, true}, Probe{{0, 20}, false}, Probe{{5, 23}, false}, Probe{{0, 23}, false},
        Probe{{3, 20}, false}, Probe{{80, 10}, false}}) {
    EXPECT_EQ(shape.contains(probe.p), probe.inside) << probe.p.x() << "," << probe.p.y();
  }
}

TEST_F(PolygonButtonTest, PaintsTheFaceAndShowsTheParentThroughTheCutCorner) {
  EXPECT_EQ(at(40, 3), qRgb(220, 220, 220));
  EXPECT_EQ(at(79, 23), qRgb(220, 220, 220));
  EXPECT_EQ(at(1, 22), kParentColour) << describe(at(1, 22));
  EXPECT_EQ(at(0, 2), qRgb(220, 220, 220));
}

TEST_F(PolygonButtonTest, PressingShowsThePressedFillUntilReleased) {
  // The button stays down until the release below, so the first probe sees it pressed.
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(60, 5));
  EXPECT_EQ(at(60, 3), qRgb(150, 150, 150));
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(60, 5));
  EXPECT_EQ(at(60, 3), qRgb(220, 220, 220));
}

TEST_F(PolygonButtonTest, ClicksCountOnlyInsideTheShape) {
  QSignalSpy clicked(&button, &QAbstractButton::clicked);
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(40, 12));
  EXPECT_EQ(clicked.count(), 1);
  // Inside the button's rectangle but outside its shape. QTest hands the event straight to the
  // widget, so the button itself has to turn it down.
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(2, 21));
  EXPECT_EQ(clicked.count(), 1) << "a click in the cut corner is not the button's";
}

TEST_F(PolygonButtonTest, CaptionLookIsAWhiteRectangleInTheShapeMadeAtAttachment) {
  button.setBevel(0);
  button.setFaceBrush(QBrush(Qt::white));
  EXPECT_EQ(button.mask().contains(QPoint(0, 23)), false) << "the shape keeps its corner cut";
  EXPECT_EQ(at(40, 12), qRgb(255, 255, 255));
  EXPECT_EQ(at(0, 12), qRgb(255, 255, 255)) << "white up to the shape's diagonal";
  EXPECT_EQ(at(1, 22), kParentColour);
  // The inclusive corners give 82 x 26, one pixel more on each side than the 80 x 24 button.
  EXPECT_EQ(button.outline().boundingRect(), QRect(QPoint(-1, -1), QPoint(80, 24)));
}

// ---- Image button -------------------------------------------------------------------------

class ImageButtonTest : public ::testing::Test {
 protected:
  ImageButtonTest() : button(&host.widget) {
    // The identifiers are for the normal, pressed and disabled looks; 0 means that the look has no
    // bitmap of its own.
    button.setBitmapIds(bmp::kHeadphoneMuted, 0, 0);
    host.widget.show();
  }
  QImage shot() { return grabbed(button); }
  // Mapped with the button's palette at the time of the call, so the expected picture follows a
  // palette change.
  QImage bitmap(int id) { return loadBitmapMapped(id, button.palette()); }
  QRgb face() { return button.palette().color(QPalette::Button).rgb(); }

  Host host;
  ImageButton button;
};

TEST_F(ImageButtonTest, UnstretchedCentredBitmapLargerThanTheButtonIsCutFromItsMiddle) {
  button.setGeometry(0, 0, 20, 18);
  button.setStretch(false);
  const QImage image = shot();
  const QImage source = bitmap(bmp::kHeadphoneMuted);
  ASSERT_EQ(source.size(), QSize(25, 24));
  for (const QPoint p : {QPoint(0, 0), QPoint(19, 17), QPoint(10, 9), QPoint(3, 14)}) {
    // The button shows the middle of the 25 x 24 bitmap: (25 - 20) / 2 = 2 columns and (24 - 18) /
    // 2 = 3 rows are cut off first, so its pixel (0, 0) is the bitmap's (2, 3).
    EXPECT_EQ(image.pixel(p), source.pixel(p + QPoint(2, 3))) << p.x() << "," << p.y();
  }
}

TEST_F(ImageButtonTest, StretchedBitmapCoversTheWholeButton) {
  button.setGeometry(0, 0, 50, 48);  // twice the bitmap
  const QImage image = shot();
  const QImage source = bitmap(bmp::kHeadphoneMuted);
  for (const QPoint p : {QPoint(0, 0), QPoint(49, 47), QPoint(25, 30), QPoint(11, 40)}) {
    // Halving with integer division means each source pixel becomes a plain 2 x 2 block without
    // smoothing: (49, 47) comes from (24, 23), the last one.
    EXPECT_EQ(image.pixel(p), source.pixel(p.x() / 2, p.y() / 2)) << p.x() << "," << p.y();
  }
}

TEST_F(ImageButtonTest, DisabledWithoutItsOwnBitmapDithersTheNormalOneWithTheFace) {
  button.setGeometry(0, 0, 25, 24);
  button.setEnabled(false);
  const QImage image = shot();
  const QImage source = bitmap(bmp::kHeadphoneMuted);
  int checked = 0;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 25; ++x) {
      // Where the artwork already has the face colour, both outcomes look alike, so such pixels
      // prove nothing and are not counted.
      if (source.pixel(x, y) == face()) {
        continue;
      }
      ++checked;
      // Even sums of x and y take the face and odd ones keep the artwork: (4, 4) is replaced, (3,
      // 4) is not.
      const QRgb expected = (x + y) % 2 == 0 ? face() : source.pixel(x, y);
      ASSERT_EQ(image.pixel(x, y), expected) << x << "," << y;
    }
  }
  EXPECT_GT(checked, 50) << "the artwork has pixels off the face colour";
}

TEST_F(ImageButtonTest, StateChoosesTheBitmap) {
  button.setGeometry(0, 0, 25, 24);
  button.setBitmapIds(bmp::kHeadphoneOn, bmp::kHeadphoneMuted, bmp::kHeadphoneOff);
  // chosenId() reports through this argument whether the picture must be dithered; a disabled
  // button with its own bitmap must come back with false.
  bool dither = true;
  EXPECT_EQ(button.chosenId(dither), bmp::kHeadphoneOn);
  EXPECT_EQ(shot(), bitmap(bmp::kHeadphoneOn));
  button.setDown(true);
  EXPECT_EQ(button.chosenId(dither), bmp::kHeadphoneMuted);
  EXPECT_EQ(shot(), bitmap(bmp::kHeadphoneMuted));
  // Released before it is disabled, so the last case depends on the disabled state alone.
  button.setDown(false);
  button.setEnabled(false);
  EXPECT_EQ(button.chosenId(dither), bmp::kHeadphoneOff);
  EXPECT_FALSE(dither);
  EXPECT_EQ(shot(), bitmap(bmp::kHeadphoneOff));
}

TEST_F(ImageButtonTest, PressedWithoutItsOwnBitmapDrawsTheNormalOneInASunkenEdge) {
  // Three pixels more than the 25 x 24 bitmap on each side, which leaves room for the two-pixel
  // edge and one pixel of face.
  button.setGeometry(0, 0, 31, 30);
  button.setStretch(false);
  const QPalette& pal = button.palette();
  EXPECT_EQ(shot().pixel(0, 0), pal.color(QPalette::Light).rgb()) << "raised";
  EXPECT_EQ(shot().pixel(30, 29), pal.color(QPalette::Shadow).rgb());
  button.setDown(true);
  const QImage image = shot();
  EXPECT_EQ(image.pixel(0, 0), pal.color(QPalette::Dark).rgb()) << "sunken";
  EXPECT_EQ(image.pixel(1, 1), pal.color(QPalette::Shadow).rgb());
  EXPECT_EQ(image.pixel(30, 29), pal.color(QPalette::Light).rgb());
  EXPECT_EQ(image.pixel(2, 2), face()) << "the middle is filled with the face";
  // The bitmap starts at (3, 3), its centred place, so pressing does not shift it.
  EXPECT_EQ(image.copy(3, 3, 25, 24), bitmap(bmp::kHeadphoneMuted));
}

TEST_F(ImageButtonTest, BitmapThatCannotBeLoadedLeavesTheEdgeAlone) {
  button.setGeometry(0, 0, 25, 24);
  // Setting an unknown identifier is accepted; the button then paints its raised edge and a plain
  // face.
  button.setBitmapIds(999, 0, 0);
  const QImage image = shot();
  EXPECT_EQ(image.pixel(0, 0), button.palette().color(QPalette::Light).rgb());
  EXPECT_EQ(image.pixel(12, 12), face());
}

TEST_F(ImageButtonTest, NewIdentifiersShowAfterTheRedrawRequest) {
  button.setGeometry(0, 0, 25, 24);
  // Paints the old bitmap first, so a copy kept from it would show up in the comparison after the
  // change.
  EXPECT_EQ(shot(), bitmap(bmp::kHeadphoneMuted));
  button.setBitmapIds(bmp::kMicOff, bmp::kMicOff, bmp::kMicOff);
  button.redraw();
  EXPECT_EQ(shot(), bitmap(bmp::kMicOff));
}

TEST_F(ImageButtonTest, FaceColourChangeReachesTheCachedDitheredBitmap) {
  button.setGeometry(0, 0, 25, 24);
  // The grab that follows is made for its side effect: the dithered bitmap is built with the old
  // face colour before the palette changes.
  button.setEnabled(false);
  (void)shot();
  QPalette pal = button.palette();
  pal.setColor(QPalette::Button, QColor(10, 200, 30));
  button.setPalette(pal);
  // Both probes have an even sum of coordinates, so dithering puts the face there and the colour
  // must be the new one.
  EXPECT_EQ(shot().pixel(0, 0), qRgb(10, 200, 30));
  EXPECT_EQ(shot().pixel(6, 6), qRgb(10, 200, 30));
}

TEST(Dither, ReplacesACheckerboardAndStaysInsideOddWidths) {
  // An odd width ends each row in the middle of a pair, where a step of two could run past the
  // end.
  QImage image(5, 3, QImage::Format_RGB32);
  image.fill(qRgb(1, 2, 3));
  ditherWithFace(image, qRgb(9, 9, 9));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(image.pixel(x, y), (x + y) % 2 == 0 ? qRgb(9, 9, 9) : qRgb(1, 2, 3))
          << x << "," << y;
    }
  }
}

// ---- Bitmap picture -----------------------------------------------------------------------

TEST(BitmapPicture, WithoutABitmapPaintsTheFaceColour) {
  BitmapPicture picture;
  picture.resize(17, 16);
  const QImage image = grabbed(picture);
  const QRgb face = picture.palette().color(QPalette::Button).rgb();
  for (const QPoint p : {QPoint(0, 0), QPoint(16, 15), QPoint(8, 8)}) {
    EXPECT_EQ(image.pixel(p), face);
  }
}

TEST(BitmapPicture, StretchesTheBitmapOverItsWholeArea) {
  BitmapPicture picture;
  picture.resize(52, 13);  // twice as wide, half as high as the 26 x 26 gear
  ASSERT_TRUE(picture.setBitmap(bmp::kGear));
  EXPECT_EQ(picture.bitmapSize(), QSize(26, 26));
  const QImage source = loadBitmapMapped(bmp::kGear, picture.palette());
  const QImage image = grabbed(picture);
  for (const QPoint p : {QPoint(0, 0), QPoint(51, 12), QPoint(26, 6), QPoint(10, 3)}) {
    // The width is doubled and the height halved, so every other source row is dropped: (51, 12)
    // comes from (25, 24), and row 25 is not shown.
    EXPECT_EQ(image.pixel(p), source.pixel(p.x() / 2, p.y() * 2)) << p.x() << "," << p.y();
  }
}

TEST(BitmapPicture, FailedLoadKeepsThePreviousBitmap) {
  BitmapPicture picture;
  picture.resize(26, 26);
  ASSERT_TRUE(picture.setBitmap(bmp::kGear));
  const QImage before = grabbed(picture);
  // The failure is reported, but the picture keeps the gear and paints exactly as before.
  EXPECT_FALSE(picture.setBitmap(4242));
  EXPECT_TRUE(picture.hasBitmap());
  EXPECT_EQ(grabbed(picture), before);
}

TEST(BitmapPicture, FaceColourChangeReloadsTheBitmapWithTheNewFace) {
  BitmapPicture picture;
  picture.resize(9, 14);
  ASSERT_TRUE(picture.setBitmap(bmp::kSmallSpeaker));
  // The small speaker's corner is the face key.
  EXPECT_EQ(grabbed(picture).pixel(8, 0), picture.palette().color(QPalette::Button).rgb());
  QPalette pal = picture.palette();
  pal.setColor(QPalette::Button, QColor(10, 200, 30));
  // setBitmap() is not called again, so the palette change alone must bring the new face colour
  // in.
  picture.setPalette(pal);
  EXPECT_EQ(grabbed(picture).pixel(8, 0), qRgb(10, 200, 30));
}

TEST(BitmapResources, EveryBitmapLoadsAtItsSize) {
  struct Case {
    int id;
    QSize size;
  };
  for (const Case c :
       {Case{108, {721, 441}}, Case{130, {20, 14}}, Case{131, {9, 14}}, Case{132, {26, 26}},
        Case{133, {25, 24}}, Case{134, {25, 24}}, Case{135, {25, 24}}, Case{136, {25, 24}},
        Case{137, {25, 24}}, Case{138, {25, 24}}, Case{156, {25, 24}}, Case{157, {25, 24}},
        Case{158, {25, 24}}}) {
    EXPECT_EQ(loadBitmap(c.id).size(), c.size) << c.id;
  }
  // An identifier between existing ones has no bitmap and gives a null image.
  EXPECT_TRUE(loadBitmap(129).isNull());
  const QIcon icon = loadIcon(kProgramIcon);
  ASSERT_FALSE(icon.isNull());
  // The window icon has the small sizes only, not the 256-pixel picture.
  EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}}));
}

TEST(BitmapResources, MappingReplacesOnlyTheThreeKeyGreys) {
  QPalette pal;
  // Three different colours, none of them a key grey, so a swapped role would be noticed.
  pal.setColor(QPalette::Dark, QColor(1, 1, 1));
  pal.setColor(QPalette::Button, QColor(2, 2, 2));
  pal.setColor(QPalette::Midlight, QColor(3, 3, 3));
  const QImage plain = loadBitmap(bmp::kAuxOff);
  const QImage mapped = loadBitmapMapped(bmp::kAuxOff, pal);
  int faces = 0;
  for (int y = 0; y < plain.height(); ++y) {
    for (int x = 0; x < plain.width(); ++x) {
      const QRgb p = plain.pixel(x, y);
      const QRgb expected = p == qRgb(128, 128, 128)   ? qRgb(1, 1, 1)
                            : p == qRgb(192, 192, 192) ? qRgb(2, 2, 2)
                            : p == qRgb(223, 223, 223) ? qRgb(3, 3, 3)
                                                       : p;
      // Counts the face key pixels, so the test cannot pass on a bitmap that has hardly any to
      // replace.
      faces += p == qRgb(192, 192, 192) ? 1 : 0;
      ASSERT_EQ(mapped.pixel(x, y), expected) << x << "," << y;
    }
  }
  EXPECT_GT(faces, 100) << "the icon's background is the face key";
}

// The bitmaps are stored with their key greys already in the dialog's face colours and the
// runs those greys were in; every palette, the dialog's own included, must see what mapping
// the drawn bitmap pixel by pixel gives.
TEST(BitmapResources, EveryPaletteSeesTheDrawnBitmapWithItsKeyGreysReplaced) {
  QPalette other;
  other.setColor(QPalette::Dark, QColor(1, 2, 3));
  other.setColor(QPalette::Button, QColor(4, 5, 6));
  other.setColor(QPalette::Midlight, QColor(7, 8, 9));
  // Dark and Midlight still match the stored colours while Button does not, so a check of only
  // some of the roles would wrongly take the stored picture.
  QPalette face_only = dialogPalette();  // the stored colours but one
  face_only.setColor(QPalette::Button, QColor(10, 200, 30));
  const std::pair<const char*, QPalette> palettes[] = {
      {"dialog", dialogPalette()}, {"other", other}, {"face only", face_only}};
  for (const int id : {108, 130, 131, 132, 133, 134, 135, 136, 137, 138, 156, 157, 158}) {
    const QImage drawn = loadBitmap(id);
    ASSERT_FALSE(drawn.isNull()) << id;
    for (const auto& [name, pal] : palettes) {
      const QRgb dark = pal.color(QPalette::Dark).rgb();
      const QRgb face = pal.color(QPalette::Button).rgb();
      const QRgb light = pal.color(QPalette::Midlight).rgb();
      const QImage mapped = loadBitmapMapped(id, pal);
      // Asserted before the pixel loops, which use the drawn size to read the mapped image.
      ASSERT_EQ(mapped.size(), drawn.size()) << id << " " << name;
      for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
          const QRgb p = drawn.pixel(x, y);
          const QRgb expected = p == qRgb(128, 128, 128)   ? dark
                                : p == qRgb(192, 192, 192) ? face
                                : p == qRgb(223, 223, 223) ? light
                                                           : p;
          ASSERT_EQ(mapped.pixel(x, y), expected) << id << " " << name << " " << x << "," << y;
        }
      }
    }
  }
}

TEST(BitmapResources, ChangingALoadedBitmapLeavesTheStoredOneAlone) {
  for (const QPalette& pal : {dialogPalette(), QPalette(QColor(10, 200, 30))}) {
    QImage first = loadBitmapMapped(bmp::kSmallSpeaker, pal);
    // A deep copy, so it cannot share pixels with the image that is filled next.
    const QImage before = first.copy();
    first.fill(qRgb(1, 2, 3));
    EXPECT_EQ(loadBitmapMapped(bmp::kSmallSpeaker, pal), before);
  }
  QImage drawn = loadBitmap(bmp::kSmallSpeaker);
  const QImage before = drawn.copy();
  // Even one changed pixel must stay in the caller's image; the next load has to give the original
  // again.
  drawn.setPixel(0, 0, qRgb(1, 2, 3));
  EXPECT_EQ(loadBitmap(bmp::kSmallSpeaker), before);
}

TEST(BitmapResources, WindowIconHasAnOpaqueMiddleAndTransparentCorners) {
  const QIcon icon = loadIcon(kProgramIcon);
  for (const int size : {16, 32, 48}) {
    const QImage image = icon.pixmap(size, size).toImage();
    // The requested size must come back exactly, or the middle and corner probes would not lie
    // where they are meant to.
    ASSERT_EQ(image.size(), QSize(size, size));
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
  }
}

}  // namespace
}  // namespace qorvane::ui
