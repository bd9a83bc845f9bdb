// The toolkit-free arithmetic behind the dialog: layout conversion, control geometry and the
// luminance adjustment.
#include <set>

#include <gtest/gtest.h>

#include "ui/logic/accessible_text.h"
#include "ui/logic/color_luma.h"
#include "ui/logic/control_geometry.h"
#include "ui/logic/dialog_ids.h"
#include "ui/logic/dialog_template.h"

namespace qorvane::ui {
namespace {

// The outline is grown by one pixel to the left and top, so the cut starts from x = -1: it runs
// from (-1 + 12, 24) = (11, 24) to (-1, 24 - 12) = (-1, 12). The right and bottom edges stay at 80
// and 24.
TEST(CutCornerPolygon, CutsTheLowerLeftCornerByTheBevel) {
  const auto p = cutCornerPolygon({0, 0, 80, 24}, 12);
  EXPECT_EQ(p[0], (Pt{11, 24}));
  EXPECT_EQ(p[1], (Pt{80, 24}));
  EXPECT_EQ(p[2], (Pt{80, -1}));
  EXPECT_EQ(p[3], (Pt{-1, -1}));
  EXPECT_EQ(p[4], (Pt{-1, 12}));
}

// Without a bevel the two ends of the cut meet at (4, 20). The polygon still has five points, two
// of them equal, so callers need no special case for the count.
TEST(CutCornerPolygon, BevelZeroIsTheGrownRectangle) {
  const auto p = cutCornerPolygon({5, 7, 30, 20}, 0);
  EXPECT_EQ(p[0], (Pt{4, 20}));
  EXPECT_EQ(p[4], (Pt{4, 20}));
  EXPECT_EQ(p[3], (Pt{4, 6}));
  EXPECT_EQ(p[1], (Pt{30, 20}));
}

struct EllipseCase {
  Box thumb;
  Box circle;
};
class ThumbEllipse : public ::testing::TestWithParam<EllipseCase> {};
// The circle takes its left, right and diameter from the thumb and its centre from the thumb's top
// and bottom. For 2 to 23 and a width of 11 that is (25 - 11) / 2 = 7 and (25 + 11) / 2 = 18. When
// the halves truncate toward zero across it, the height can fall one short of the width, as in -2
// to 17 for a width of 20.
TEST_P(ThumbEllipse, IsAsWideAsTheThumbAndCentredVertically) {
  EXPECT_EQ(thumbEllipse(GetParam().thumb), GetParam().circle);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, ThumbEllipse,
    ::testing::Values(
        EllipseCase{{50, 2, 61, 23},
                    {50, 7, 61, 18}},  // taller than wide
                                       // wider than tall: -2.5 and 17.5 truncate toward zero
        EllipseCase{{40, 2, 60, 13}, {40, -2, 60, 17}}, EllipseCase{{0, 0, 10, 10}, {0, 0, 10, 10}},
        // odd difference, positive: 2.5 and 20.5 truncate down
        EllipseCase{{0, 0, 10, 23}, {0, 6, 10, 16}}));

// A range of 14 has 15 ticks, both ends included. Their left edges spread over 14 to 141, which is
// 127 / 14 or about 9.07 pixels a step. Each is computed from the whole span and not by adding a
// rounded step: tick 7 falls on 14 + 63.5 = 77.5 and lands on 78, whereas seven steps of 9 would
// give 77.
TEST(TickRects, MicrophoneRangeOverAChannelFrom8To150) {
  const Box channel{8, 10, 150, 14};
  const auto ticks = tickRects(channel, 14);
  ASSERT_EQ(ticks.size(), 15U);
  struct Expected {
    std::size_t index;
    int left;
    int right;
  };
  for (const Expected e :
       {Expected{0, 14, 17}, Expected{1, 23, 26}, Expected{7, 78, 81}, Expected{14, 141, 144}}) {
    // Adds the tick's index to a failure message, since the checks below share their lines between
    // the sampled ticks.
    SCOPED_TRACE(e.index);
    EXPECT_EQ(ticks[e.index].left, e.left);
    EXPECT_EQ(ticks[e.index].right, e.right);
    EXPECT_EQ(ticks[e.index].top, 8);
    EXPECT_EQ(ticks[e.index].bottom, 16);
  }
}

// A negative range gives no ticks. A range of zero gives one at the start and must not be divided
// by, and a range of 6 gives seven.
TEST(TickRects, EdgeRanges) {
  EXPECT_TRUE(tickRects({8, 10, 150, 14}, -1).empty());
  const auto single = tickRects({8, 10, 150, 14}, 0);
  ASSERT_EQ(single.size(), 1U);
  EXPECT_EQ(single[0], (Box{14, 8, 17, 16}));
  EXPECT_EQ(tickRects({8, 10, 150, 14}, 6).size(), 7U);
}

// The expected placement holds the target rectangle, the offset into the bitmap, and the width and
// height taken from it.
struct PlacementCase {
  const char* name;
  int button_w, button_h, bitmap_w, bitmap_h;
  bool stretch;
  Align h, v;
  ImagePlacement expected;
};
class PlaceImage : public ::testing::TestWithParam<PlacementCase> {};
// An image smaller than the button moves the target rectangle, and a larger one moves the source
// offset instead. Centring 25 x 24 in 31 x 30 starts at (31 - 25) / 2 = 3; in 20 x 18 it reads
// from (25 - 20) / 2 = 2 and (24 - 18) / 2 = 3 and takes 20 x 18, while the target keeps the
// bitmap's own size.
TEST_P(PlaceImage, FollowsStretchAndAlignment) {
  const PlacementCase& c = GetParam();
  EXPECT_EQ(placeImage(c.button_w, c.button_h, c.bitmap_w, c.bitmap_h, c.stretch, c.h, c.v),
            c.expected)
      << c.name;
}
// The rows pair each alignment with a bitmap on either side of the button's size, because the sign
// of the difference picks which offset is used. The last row has an odd excess of 3, whose half,
// 1.5, must become 1.
INSTANTIATE_TEST_SUITE_P(Cases, PlaceImage,
                         ::testing::Values(PlacementCase{"stretch covers the button",
                                                         23,
                                                         24,
                                                         25,
                                                         24,
                                                         true,
                                                         Align::kCentre,
                                                         Align::kCentre,
                                                         {{0, 0, 23, 24}, {0, 0}, 25, 24}},
                                           PlacementCase{"centred, bitmap larger: source offset",
                                                         20,
                                                         18,
                                                         25,
                                                         24,
                                                         false,
                                                         Align::kCentre,
                                                         Align::kCentre,
                                                         {{0, 0, 25, 24}, {2, 3}, 20, 18}},
                                           PlacementCase{"centred, bitmap smaller",
                                                         31,
                                                         30,
                                                         25,
                                                         24,
                                                         false,
                                                         Align::kCentre,
                                                         Align::kCentre,
                                                         {{3, 3, 28, 27}, {0, 0}, 25, 24}},
                                           PlacementCase{"left and top",
                                                         31,
                                                         30,
                                                         25,
                                                         24,
                                                         false,
                                                         Align::kStart,
                                                         Align::kStart,
                                                         {{0, 0, 25, 24}, {0, 0}, 25, 24}},
                                           PlacementCase{"right and bottom, bitmap smaller",
                                                         31,
                                                         30,
                                                         25,
                                                         24,
                                                         false,
                                                         Align::kEnd,
                                                         Align::kEnd,
                                                         {{6, 6, 31, 30}, {0, 0}, 25, 24}},
                                           PlacementCase{"right and bottom, bitmap larger",
                                                         20,
                                                         18,
                                                         25,
                                                         24,
                                                         false,
                                                         Align::kEnd,
                                                         Align::kEnd,
                                                         {{0, 0, 25, 24}, {5, 6}, 20, 18}},
                                           PlacementCase{"centre rounds toward zero",
                                                         20,
                                                         18,
                                                         23,
                                                         21,
                                                         false,
                                                         Align::kCentre,
                                                         Align::kCentre,
                                                         {{0, 0, 23, 21}, {1, 1}, 20, 18}}));

// Without a bevel the rectangle is simply inset by 3 on each side. With one, only the left edge
// moves further in; top, right and bottom stay.
TEST(FocusRect, ThreePixelsInsideAndClearOfTheCut) {
  EXPECT_EQ(focusRect(80, 24, 0), (Box{3, 3, 77, 21}));
  // Bevel 12: the lower left corner (11, 20) has (11 + 1) + (24 - 20) = 16, two diagonal steps
  // beyond the cut's 12.
  EXPECT_EQ(focusRect(80, 24, 12), (Box{11, 3, 77, 21}));
  // An inset of 3 from both sides of 6 pixels leaves no width, and the result is the empty box,
  // not one with crossed edges.
  EXPECT_EQ(focusRect(6, 6, 0), Box{}) << "no room inside";
}

// Right and bottom are exclusive, so {2, 1, 7, 4} covers x from 2 to 6 and y from 1 to 3. A pixel
// of the outline is kept when its steps from the corner, (x - 2) + (y - 1), are even.
TEST(FocusDots, EveryOtherPixelOfTheOutlineFromTheCorner) {
  const std::vector<Pt> dots = focusDots({2, 1, 7, 4});  // 5 x 3
  // Collected into a set because the order of the dots does not matter here. A set also swallows
  // duplicates, which is why the sizes are compared afterwards.
  const std::set<std::pair<int, int>> got = [&dots] {
    std::set<std::pair<int, int>> s;
    for (const Pt p : dots) {
      s.insert({p.x, p.y});
    }
    return s;
  }();
  EXPECT_EQ(got, (std::set<std::pair<int, int>>{{2, 1}, {4, 1}, {6, 1}, {2, 3}, {4, 3}, {6, 3}}))
      << "the sides' middle pixels (2, 2) and (6, 2) are odd steps from the corner";
  EXPECT_EQ(dots.size(), got.size()) << "no pixel twice";
  // A box without width has no outline to dot.
  EXPECT_TRUE(focusDots({0, 0, 0, 5}).empty());
}

// The symbol is centred as a square and the bar drawn one pixel high through its middle row. In
// the 9 x 9 area the square begins at 2, so the bar lies in row 2 + 2 = 4.
TEST(CaptionSymbols, BarAndCrossCentredInTheirArea) {
  // A 9 x 9 area: the smallest symbol, 5 pixels, from (2, 2).
  const std::vector<Box> bar = captionSymbolPixels(CaptionSymbol::kMinimise, {0, 0, 9, 9});
  EXPECT_EQ(bar, (std::vector<Box>{{2, 4, 7, 5}}));
  const std::vector<Box> cross = captionSymbolPixels(CaptionSymbol::kClose, {0, 0, 9, 9});
  // The exact count comes before the indexing: it is an ASSERT because front(), back() and
  // cross[1] would be undefined on a shorter vector.
  ASSERT_EQ(cross.size(), 9U) << "two diagonals of 5 sharing their middle";
  EXPECT_EQ(cross.front(), (Box{2, 2, 3, 3}));
  // The boxes come row by row, the falling diagonal's pixel before the rising one's. The first row
  // is therefore (2, 2), (6, 2) and the last ends with (2, 6).
  EXPECT_EQ(cross[1], (Box{6, 2, 7, 3}));
  EXPECT_EQ(cross.back(), (Box{2, 6, 3, 7}));
  // Larger areas give larger, still odd, symbols.
  const std::vector<Box> big = captionSymbolPixels(CaptionSymbol::kMinimise, {10, 0, 40, 21});
  // The area is 30 x 21 and the symbol 7 wide: it starts at 10 + (30 - 7) / 2 = 21, and its middle
  // row is (21 - 7) / 2 + 3 = 10.
  EXPECT_EQ(big, (std::vector<Box>{{21, 10, 28, 11}}));
  EXPECT_TRUE(captionSymbolPixels(CaptionSymbol::kNone, {0, 0, 9, 9}).empty());
  EXPECT_EQ(captionSymbolOf(item::kMinimizeButton), CaptionSymbol::kMinimise);
  EXPECT_EQ(captionSymbolOf(item::kCloseButton), CaptionSymbol::kClose);
  EXPECT_EQ(captionSymbolOf(item::kSaveAndExit), CaptionSymbol::kNone);
}

// Goes over the real template, so an item added later without a name fails here with its
// identifier in the trace.
TEST(AccessibleText, EveryShownOrTabStopItemIsNamed) {
  // A control a user can reach or see is named, by its text or by the table.
  for (const TemplateItem& item : mainDialogTemplate().items) {
    SCOPED_TRACE(item.id);
    const AccessibleText a = accessibleTextOf(item.id);
    const bool symbol_text = captionSymbolOf(item.id) != CaptionSymbol::kNone;
    // A tab stop counts even when the template hides it, since many such items are not visible
    // there. A visible static that is no tab stop is exempt.
    if (item.has(kTabStop) || (item.has(kVisible) && item.kind != ItemKind::kStatic)) {
      // The item's own text is enough only if the button is not drawn as a symbol; for a symbol
      // the table must supply the name.
      EXPECT_TRUE(!a.name.empty() || (!item.text.empty() && !symbol_text));
    }
    if (symbol_text) {
      EXPECT_FALSE(a.name.empty()) << "a symbol is no name";
    }
  }
  EXPECT_EQ(accessibleTextOf(item::kLegendEnable).role, AccessibleRole::kStaticText);
  EXPECT_EQ(accessibleTextOf(item::kHdcpCheck).name, "HDMI Rx HDCP KEY");
}

// The height is 32 pixels at 96 dpi and scales with the dpi. 100 dpi gives 33.3, which becomes 33.
TEST(TitleBarHeight, FollowsLogicalDpi) {
  struct Case {
    int dpi;
    int height;
  };
  for (const Case c : {Case{96, 32}, Case{120, 40}, Case{144, 48}, Case{192, 64}, Case{100, 33}}) {
    EXPECT_EQ(titleBarHeightForDpi(c.dpi), c.height) << c.dpi;
  }
}

// Drawing, ticks and hit testing have to agree on one scale, otherwise the thumb would sit beside
// its tick or jump when it is pressed. Each position is therefore drawn, compared with its tick
// and mapped back.
TEST(TrackbarGeometry, ThumbCentreSitsOnItsTickAndMapsBack) {
  constexpr int kWidth = 158;
  constexpr int kHeight = 25;
  const auto any = trackbarGeometry(kWidth, kHeight, 0, 14, 0);
  EXPECT_EQ(any.channel, (Box{8, 10, 150, 14}));
  const auto ticks = tickRects(any.channel, 14);
  for (int pos = 0; pos <= 14; ++pos) {
    SCOPED_TRACE(pos);
    const Box thumb = trackbarGeometry(kWidth, kHeight, 0, 14, pos).thumb;
    EXPECT_EQ(thumb.width(), 11);
    EXPECT_EQ(thumb.height(), 21);
    EXPECT_EQ(thumb.top, 2);
    const int centre = thumb.left + thumb.width() / 2;
    // A tick is 3 pixels wide, so its middle is left + 1. At position 0 the tick begins at 14, the
    // centre is 15 and the 11 pixel thumb runs from 10 to 21.
    EXPECT_EQ(centre, ticks[static_cast<std::size_t>(pos)].left + 1);
    // The half added to the centre is the middle of that pixel, as the pointer position is a
    // fractional coordinate.
    EXPECT_EQ(trackbarPositionAt(kWidth, kHeight, 0, 14, centre + 0.5), pos);
  }
  // A pointer dragged beyond either end of the control stays at the range's limits.
  EXPECT_EQ(trackbarPositionAt(kWidth, kHeight, 0, 14, -50.0), 0);
  EXPECT_EQ(trackbarPositionAt(kWidth, kHeight, 0, 14, 500.0), 14);
  // Out-of-range positions draw at the ends; an empty range puts the thumb at the start.
  EXPECT_EQ(trackbarGeometry(kWidth, kHeight, 0, 14, 99).thumb,
            trackbarGeometry(kWidth, kHeight, 0, 14, 14).thumb);
  // Minimum and maximum are equal here, so the range is zero and the thumb's place cannot come
  // from a division by it.
  EXPECT_EQ(trackbarGeometry(kWidth, kHeight, 5, 5, 5).thumb,
            trackbarGeometry(kWidth, kHeight, 0, 14, 0).thumb);
}

// Halves move away from zero on both sides: 17.5 gives 18 and -7.5 gives -8. A zero denominator
// returns -1 instead of dividing. In the last case the product is 10^12, too large for 32 bits
// although the result fits, so the multiplication needs a wider type.
TEST(MulDiv, RoundsHalfAwayFromZero) {
  struct Case {
    int number, numerator, denominator, result;
  };
  for (const Case c :
       {Case{10, 7, 4, 18}, Case{13, 7, 4, 23}, Case{1, 3, 2, 2}, Case{-1, 3, 2, -2},
        Case{3, -5, 2, -8}, Case{5, 1, 0, -1}, Case{1000000, 1000000, 1000, 1000000000}}) {
    EXPECT_EQ(mulDiv(c.number, c.numerator, c.denominator), c.result)
        << c.number << "*" << c.numerator << "/" << c.denominator;
  }
}

TEST(DialogUnits, ConvertFromTheFontsBaseUnits) {
  // Average letter width 7.1 pixels rounds to 7; the height is taken as it is.
  EXPECT_EQ(baseUnitsFromFont(369, 16), (BaseUnits{7, 16}));
  // The first argument acts as the width of 52 letters: 364 / 52 is exactly 7, 338 / 52 is 6.5 and
  // 311 / 52 is just under 6.
  EXPECT_EQ(baseUnitsFromFont(364, 13), (BaseUnits{7, 13}));
  EXPECT_EQ(baseUnitsFromFont(338, 13), (BaseUnits{7, 13}));  // 13 / 2 rounds up
  EXPECT_EQ(baseUnitsFromFont(311, 13), (BaseUnits{6, 13}));

  const DialogTemplate& dialog = mainDialogTemplate();
  const TemplateItem* caption = findItem(dialog, item::kCaption);
  // ASSERT stops the test here, because the pointer is dereferenced in the next lines.
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(toPixels(*caption, {7, 16}), (PixelRect{49, 4, 403, 22}));
  EXPECT_EQ(toPixels(*caption, {6, 13}), (PixelRect{42, 3, 345, 18}));
  // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
  // height. 290 x 103 units give 290 * 7 / 4 = 507.5, rounded to 508, and 103 * 16 / 8 = 206.
  EXPECT_EQ(dialogSizeToPixels(dialog, {7, 16}), (PixelRect{0, 0, 508, 206}));
  // A point is 1/72 inch: 10 * 96 / 72 = 13.3 gives 13, and 16 * 144 / 72 is exactly 32.
  EXPECT_EQ(pointsToPixels(10, 96), 13);
  EXPECT_EQ(pointsToPixels(16, 96), 21);
  EXPECT_EQ(pointsToPixels(16, 144), 32);
}

// Pins the template's flags by identifier, so any item added, removed or given another style must
// be entered here as well.
TEST(DialogTemplate, ShownDisabledAndTabStopItems) {
  const DialogTemplate& dialog = mainDialogTemplate();
  EXPECT_EQ(dialog.width, 290);
  EXPECT_EQ(dialog.height, 103);
  EXPECT_EQ(dialog.items.size(), 39U);
  std::set<int> ids;
  std::set<int> shown;
  std::set<int> disabled;
  std::set<int> tab_stops;
  for (const TemplateItem& item : dialog.items) {
    ids.insert(item.id);
    if (item.has(kVisible)) shown.insert(item.id);
    if (item.has(kDisabled)) disabled.insert(item.id);
    if (item.has(kTabStop)) tab_stops.insert(item.id);
  }
  // A duplicate identifier would collapse in the set and make it smaller than the item list.
  EXPECT_EQ(ids.size(), dialog.items.size()) << "identifiers are unique";
  EXPECT_EQ(shown, (std::set<int>{1014, 1016, 1044, 1043, 1013, 1038, 1032, 1012, 1054, 1018}));
  // Both disabled items are also shown and tab stops, so they are in all three sets.
  EXPECT_EQ(disabled, (std::set<int>{1012, 1054}));
  // Several tab stops, such as 1000 and 1033, are missing from the shown set: the two flags are
  // independent.
  EXPECT_EQ(tab_stops, (std::set<int>{1023, 1033, 1034, 1002, 1000, 1001, 1014, 1016, 1044, 1043,
                                      1003, 1004, 1005, 1013, 1012, 1054}));
  // An identifier the template does not contain gives a null pointer, which callers have to check.
  EXPECT_EQ(findItem(dialog, 1015), nullptr);
}

TEST(DialogTemplate, EveryAttachedControlHasAnItemOfAFittingKind) {
  const DialogTemplate& dialog = mainDialogTemplate();
  int attached = 0;
  for (const TemplateItem& item : dialog.items) {
    // The switch names every outcome it knows and counts the attached ones; standard controls need
    // no particular kind.
    switch (attachedClass(item.id)) {
      case ControlClass::kCustomDrawSlider:
        EXPECT_EQ(item.kind, ItemKind::kTrackbar) << item.id;
        ++attached;
        break;
      case ControlClass::kPolygonButton:
      case ControlClass::kImageButton:
        EXPECT_TRUE(item.kind == ItemKind::kPushButton || item.kind == ItemKind::kOwnerDrawButton)
            << item.id;
        ++attached;
        break;
      case ControlClass::kBitmapPicture:
        EXPECT_EQ(item.kind, ItemKind::kStatic) << item.id;
        ++attached;
        break;
      case ControlClass::kStandard:
        break;
    }
  }
  // The loop sees only identifiers that have an item. If an attached control lost its item, no
  // check above would run for it, and only this total would show the gap.
  EXPECT_EQ(attached, 18);
}

// n is in thousandths of the luminance range, added to the present value when relative and taken
// as the new value when not.
struct LumaCase {
  Colour in;
  int n;
  bool relative;
  Colour out;
};
class AdjustLuma : public ::testing::TestWithParam<LumaCase> {};
TEST_P(AdjustLuma, ChangesLuminanceOnly) {
  const LumaCase& c = GetParam();
  const Colour got = adjustLuma(c.in, c.n, c.relative);
  EXPECT_EQ(got, c.out) << int{got.red} << "," << int{got.green} << "," << int{got.blue};
}
// Luminance runs from 0 to 240, so -333 takes away about 80: grey 127 goes from 120 to 40, and 40
// * 255 / 240 = 42.5 becomes 42. In the absolute case 500 sets 120, which turns the dark red into
// full red with its hue kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdjustLuma,
    ::testing::Values(
        // The slider outline: a third of the range darker.
        LumaCase{{127, 127, 127}, -333, true, {42, 42, 42}},
        LumaCase{{0, 255, 0}, -333, true, {0, 85, 0}},
        LumaCase{{255, 192, 46}, -333, true, {132, 92, 0}},     // L 142 -> 62, H 28, S 240
        LumaCase{{0, 0, 0}, -333, true, {0, 0, 0}},             // clamped at black
        LumaCase{{255, 255, 255}, 500, true, {255, 255, 255}},  // clamped at white
        LumaCase{{10, 20, 30}, 0, true, {10, 20, 30}},          // no change, no round trip
        LumaCase{{200, 0, 0}, 500, false, {255, 0, 0}},         // absolute: half the range
        LumaCase{{200, 0, 0}, 0, false, {0, 0, 0}}));

// Hue, luminance and saturation each use a scale of 240, with red, green and blue a third apart at
// 0, 80 and 160. Grey has no hue of its own and reports 160 with saturation 0, so that hue must
// not be read as blue.
TEST(Hls, KnownColoursAndRoundTrip) {
  EXPECT_EQ(rgbToHls({255, 0, 0}), (Hls{0, 120, 240}));
  EXPECT_EQ(rgbToHls({0, 255, 0}), (Hls{80, 120, 240}));
  EXPECT_EQ(rgbToHls({0, 0, 255}), (Hls{160, 120, 240}));
  EXPECT_EQ(rgbToHls({127, 127, 127}), (Hls{160, 120, 0}));
  // The round trip is checked on black, white and fully saturated colours only. The scale has
  // fewer steps than the 256 levels of a component, so it cannot give back every colour exactly.
  for (const Colour c : {Colour{255, 0, 0}, Colour{0, 255, 0}, Colour{0, 0, 255},
                         Colour{255, 255, 255}, Colour{0, 0, 0}, Colour{255, 255, 0}}) {
    EXPECT_EQ(hlsToRgb(rgbToHls(c)), c);
  }
}

}  // namespace
}  // namespace qorvane::ui
