#pragma once

#include "ui/logic/dialog_view.h"

// Hue, luminance and saturation on the 0..240 scale of the desktop shell's colour helpers, and
// the luminance adjustment the slider uses to darken its thumb outline.
namespace qorvane::ui {

struct Hls {
  int hue = 0;  // 0..239; 160 when the colour is a grey
  int luminance = 0;
  int saturation = 0;
  friend constexpr bool operator==(Hls, Hls) = default;
};

Hls rgbToHls(Colour c);
Colour hlsToRgb(Hls c);

// Changes the luminance only. `n` is in tenths of a percent of the full luminance range:
// with `relative` it is added to the current luminance, otherwise it is the new luminance.
// The result is clamped to the range.
Colour adjustLuma(Colour c, int n, bool relative);

}  // namespace qorvane::ui
