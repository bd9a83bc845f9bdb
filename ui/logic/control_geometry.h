#pragma once

#include <array>
#include <vector>

// The arithmetic behind the custom controls' painting, kept apart from any toolkit so that the
// exact coordinates can be checked on their own. Rectangles are (left, top, right, bottom) with
// right and bottom exclusive.
namespace qorvane::ui {

struct Pt {
  int x = 0;
  int y = 0;
  friend constexpr bool operator==(Pt, Pt) = default;
};

struct Box {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  constexpr int width() const { return right - left; }
  constexpr int height() const { return bottom - top; }
  friend constexpr bool operator==(Box, Box) = default;
};

// Outline of a polygon button: the rectangle grown by one pixel up and left, with its lower
// left corner cut off by a diagonal whose legs are `bevel` long.
std::array<Pt, 5> cutCornerPolygon(Box r, int bevel);

// The slider thumb's circle: as wide as the thumb, centred vertically on it (single precision,
// truncated), so a thumb wider than tall gets a circle taller than the thumb.
Box thumbEllipse(Box thumb);

// Tick rectangles over a slider channel for the positions 0 to range_max, spread from 7.5
// pixels inside each end of the channel; none when range_max is negative.
std::vector<Box> tickRects(Box channel, int range_max);

// Where an image button's bitmap goes.
enum class Align { kStart, kEnd, kCentre };
struct ImagePlacement {
  Box dest;        // stretched: the whole button; otherwise the bitmap's size at its place
  Pt source;       // top-left of the part of the bitmap that is copied
  int copy_width;  // pixels copied (unstretched)
  int copy_height;
  friend constexpr bool operator==(const ImagePlacement&, const ImagePlacement&) = default;
};
ImagePlacement placeImage(int button_width, int button_height, int bitmap_width, int bitmap_height,
                          bool stretch, Align horizontal, Align vertical);

// The dotted focus rectangle inside a button of `width` x `height` whose lower left corner is
// cut by a diagonal with legs of `cut` pixels (0: a plain rectangle): three pixels inside the
// edges, and far enough right that its lower left corner stays two pixels clear of the cut.
Box focusRect(int width, int height, int cut);

// The pixels of a dotted focus rectangle: every other pixel of its outline, starting with its
// top left corner, as the desktop draws keyboard focus. Empty for an empty rectangle.
std::vector<Pt> focusDots(Box r);

// The caption buttons' symbols, drawn by the dialog itself so that they never depend on a font.
enum class CaptionSymbol { kNone, kMinimise, kClose };
// The runs of pixels (one pixel high each) that draw `symbol` centred in `area`: a bar for
// minimise, a cross of two diagonals for close. Its size is a third of the area's smaller side
// (at least 5 pixels); the cross has an odd size, so its two diagonals share their middle pixel.
std::vector<Box> captionSymbolPixels(CaptionSymbol symbol, Box area);

// Height of the dialog's title strip for a display's logical pixels per inch: 32 at 96.
int titleBarHeightForDpi(int dpi_x);

// The slider's own geometry: thumb length, thumb width, channel and thumb rectangles.
struct TrackbarGeometry {
  Box channel;
  Box thumb;
};
TrackbarGeometry trackbarGeometry(int width, int height, int minimum, int maximum, int position);
// The position whose thumb centre is nearest to `x`, clamped to the range.
int trackbarPositionAt(int width, int height, int minimum, int maximum, double x);

}  // namespace qorvane::ui
