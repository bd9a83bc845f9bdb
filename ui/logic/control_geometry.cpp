/*
 * Computes the pixel coordinates for painting the dialog's custom buttons and sliders, and the
 * slider position under a given x. The functions are pure: results depend on the arguments alone,
 * so they can be called in any order. Slider painting and hit testing share channelFor and
 * thumbStep, which keeps the thumb under the pointer; tickRects repeats the same inset and
 * spacing, so a change to one must be made in the other. Float results are truncated to whole
 * pixels, not rounded.
 */
#include "ui/logic/control_geometry.h"

#include <algorithm>
#include <cmath>

namespace qorvane::ui {
namespace {

// Ticks and thumb centres run from this far inside each end of the channel.
constexpr float kChannelInset = 7.5F;
constexpr int kThumbLength = 21;
constexpr int kChannelHeight = 4;

int trunc(float v) { return static_cast<int>(v); }

// The thumb leaves four pixels of the height free, within 5 to 21; it reaches full length at a
// height of 25.
int thumbLength(int height) { return std::clamp(height - 4, 5, kThumbLength); }

// Pixels between neighbouring positions. The result is 0 for an empty range and can be negative
// when the channel is narrower than its two insets, 15 pixels.
float thumbStep(Box channel, int minimum, int maximum) {
  const int range = maximum - minimum;
  if (range <= 0) {
    return 0.0F;
  }
  const float first = static_cast<float>(channel.left) + kChannelInset;
  const float last = static_cast<float>(channel.right) - kChannelInset;
  return (last - first) / static_cast<float>(range);
}

// For 200 x 32 the thumb length is 21, the edge 21 / 4 + 3 = 8 and the thumb top 5, so the channel
// is (8, 13, 192, 17). The max at the right end keeps a very narrow slider from getting a negative
// channel width.
Box channelFor(int width, int height) {
  const int length = thumbLength(height);
  const int edge = length / 4 + 3;
  const int thumb_top = (height - length) / 2;
  const int top = thumb_top + (length - kChannelHeight) / 2;
  return {edge, top, std::max(edge, width - edge), top + kChannelHeight};
}

}  // namespace

std::array<Pt, 5> cutCornerPolygon(Box r, int bevel) {
  // The closing edge, from the last point to the first, is the diagonal. A box of (0, 0, 100, 30)
  // with bevel 10 runs from (9, 30) round to (-1, 20).
  return {Pt{r.left - 1 + bevel, r.bottom}, Pt{r.right, r.bottom}, Pt{r.right, r.top - 1},
          Pt{r.left - 1, r.top - 1}, Pt{r.left - 1, r.bottom - bevel}};
}

Box thumbEllipse(Box thumb) {
  // Half the excess height is taken off each end: a thumb of 11 x 21 loses 5 at the top and
  // bottom, which leaves 11 x 11. For a thumb wider than tall this is negative and extends both
  // ends.
  const float d = static_cast<float>(thumb.height() - thumb.width()) * 0.5F;
  return {thumb.left, trunc(static_cast<float>(thumb.top) + d), thumb.right,
          trunc(static_cast<float>(thumb.bottom) - d)};
}

std::vector<Box> tickRects(Box channel, int range_max) {
  std::vector<Box> ticks;
  if (range_max < 0) {
    return ticks;
  }
  const float x0 = static_cast<float>(channel.left) + kChannelInset;
  // A range of 0 divides by zero in single precision; only the first tick is drawn then,
  // where the step does not matter.
  const float step = range_max == 0 ? 0.0F
                                    : (static_cast<float>(channel.right) - kChannelInset - x0) /
                                          static_cast<float>(range_max);
  ticks.reserve(static_cast<std::size_t>(range_max) + 1);
  for (int i = 0; i <= range_max; ++i) {
    const float offset = static_cast<float>(i) * step;
    // Each tick is three pixels wide around its centre: with the channel starting at 8, the first
    // centre is 15.5 and the tick covers 14 to 17, right end exclusive.
    ticks.push_back({trunc(x0 - 1.0F + offset), channel.top - 2, trunc(x0 + 2.0F + offset),
                     channel.bottom + 2});
  }
  return ticks;
}

namespace {

// One axis of an unstretched placement: where the bitmap goes and which part of it shows.
void placeAxis(int button, int bitmap, Align align, int& dest, int& source) {
  source = 0;
  switch (align) {
    case Align::kStart:
      dest = 0;
      break;
    case Align::kEnd:
      dest = button - bitmap;
      // A bitmap larger than the button starts at 0 and loses its leading part instead: 50 pixels
      // in a button of 30 show from source 20, or from 10 when centred.
      if (bitmap > button) {
        dest = 0;
        source = bitmap - button;
      }
      break;
    case Align::kCentre:
      dest = (button - bitmap) / 2;
      if (dest < 0) {
        dest = 0;
        source = (bitmap - button) / 2;
      }
      break;
  }
}

}  // namespace

ImagePlacement placeImage(int button_width, int button_height, int bitmap_width, int bitmap_height,
                          bool stretch, Align horizontal, Align vertical) {
  if (stretch) {
    return {{0, 0, button_width, button_height}, {0, 0}, bitmap_width, bitmap_height};
  }
  int x = 0;
  int y = 0;
  Pt source;
  placeAxis(button_width, bitmap_width, horizontal, x, source.x);
  placeAxis(button_height, bitmap_height, vertical, y, source.y);
  // The destination keeps the bitmap's full size even where it overhangs the button; only the
  // copied size is cut to what fits.
  return {{x, y, x + bitmap_width, y + bitmap_height},
          source,
          std::min(bitmap_width, button_width - x),
          std::min(bitmap_height, button_height - y)};
}

Box focusRect(int width, int height, int cut) {
  constexpr int kInset = 3;
  // A point is inside the face when (x + 1) + (height - y) reaches the cut. With the last row
  // at height - kInset - 1, a left edge at cut - 1 leaves the lower left corner two diagonal
  // steps of face from the cut.
  const int left = std::max(kInset, cut - 1);
  const Box r{left, kInset, width - kInset, height - kInset};
  // A button too small for the insets gives an all-zero box, for which focusDots returns no dots.
  return r.width() > 0 && r.height() > 0 ? r : Box{};
}

std::vector<Pt> focusDots(Box r) {
  std::vector<Pt> dots;
  if (r.width() <= 0 || r.height() <= 0) {
    return dots;
  }
  const auto add = [&dots, &r](int x, int y) {
    // Parity is counted from the rectangle's own corner, so the pattern moves with it. A 3 x 3 box
    // gets just its four corners.
    if ((x - r.left + y - r.top) % 2 == 0) {
      dots.push_back({x, y});
    }
  };
  for (int x = r.left; x < r.right; ++x) {
    add(x, r.top);
    if (r.height() > 1) {
      add(x, r.bottom - 1);
    }
  }
  // The corner rows were covered above, and the height and width checks skip an edge that
  // coincides with its opposite, so no dot is listed twice.
  for (int y = r.top + 1; y < r.bottom - 1; ++y) {
    add(r.left, y);
    if (r.width() > 1) {
      add(r.right - 1, y);
    }
  }
  return dots;
}

std::vector<Box> captionSymbolPixels(CaptionSymbol symbol, Box area) {
  std::vector<Box> runs;
  if (symbol == CaptionSymbol::kNone || area.width() <= 0 || area.height() <= 0) {
    return runs;
  }
  int size = std::max(5, std::min(area.width(), area.height()) / 3);
  // An even size loses one pixel: an area 32 high gives 32 / 3 = 10, then 9. The minimum of 5 is
  // odd already and stays.
  size -= (size + 1) % 2;  // odd
  const int left = area.left + (area.width() - size) / 2;
  const int top = area.top + (area.height() - size) / 2;
  if (symbol == CaptionSymbol::kMinimise) {
    // A one-pixel bar across the middle, as wide as the cross.
    const int middle = top + size / 2;
    runs.push_back({left, middle, left + size, middle + 1});
    return runs;
  }
  for (int i = 0; i < size; ++i) {
    const int y = top + i;
    runs.push_back({left + i, y, left + i + 1, y + 1});
    // Both diagonals meet in the middle row, so it gets one run; a size of 9 gives 17 runs.
    if (i != size / 2) {
      runs.push_back({left + size - 1 - i, y, left + size - i, y + 1});
    }
  }
  return runs;
}

int titleBarHeightForDpi(int dpi_x) {
  return trunc(static_cast<float>(dpi_x) / 24.0F * 0.25F * 32.0F);
}

TrackbarGeometry trackbarGeometry(int width, int height, int minimum, int maximum, int position) {
  const Box channel = channelFor(width, height);
  const int length = thumbLength(height);
  const int thumb_width = length / 2 + 1;
  const int thumb_top = (height - length) / 2;
  // std::clamp needs its lower bound not to exceed the upper, so a reversed range falls back to
  // the minimum.
  const int clamped = maximum >= minimum ? std::clamp(position, minimum, maximum) : minimum;
  const float centre = static_cast<float>(channel.left) + kChannelInset +
                       static_cast<float>(clamped - minimum) * thumbStep(channel, minimum, maximum);
  const int left = trunc(centre) - thumb_width / 2;
  return {channel, {left, thumb_top, left + thumb_width, thumb_top + length}};
}

int trackbarPositionAt(int width, int height, int minimum, int maximum, double x) {
  if (maximum <= minimum) {
    return minimum;
  }
  const Box channel = channelFor(width, height);
  const double step = thumbStep(channel, minimum, maximum);
  // With no room for the thumb to travel, there is nothing to divide by and the minimum is
  // returned.
  if (step <= 0.0) {
    return minimum;
  }
  const double first = channel.left + static_cast<double>(kChannelInset);
  // The inverse of trackbarGeometry's centre: at 200 x 32 with a range of 0 to 10 a step is 16.9
  // pixels, so x = 110 is 5.6 steps from 15.5 and gives position 6.
  const auto steps = static_cast<int>(std::lround((x - first) / step));
  return std::clamp(minimum + steps, minimum, maximum);
}

}  // namespace qorvane::ui
