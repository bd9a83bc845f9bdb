/*
 * Changes a colour's luminance by converting it to hue, luminance and saturation, replacing the
 * luminance and converting back. All steps use integers on a 0 to 240 scale, and most divisions
 * first add half the divisor to round to nearest. The functions keep no state.
 */
#include "ui/logic/color_luma.h"

#include <algorithm>

#include "ui/logic/dialog_template.h"

namespace qorvane::ui {
namespace {

constexpr int kHlsMax = 240;
constexpr int kRgbMax = 255;
constexpr int kUndefinedHue = kHlsMax * 2 / 3;

// Gives one colour component for a hue: it rises from n1 to n2 over 0 to 40, stays at n2 up to
// 120, falls back to n1 by 160 and stays there. Callers shift the hue by 80 at most, so a single
// wrap is enough.
int hueToComponent(int n1, int n2, int hue) {
  if (hue < 0) {
    hue += kHlsMax;
  }
  if (hue > kHlsMax) {
    hue -= kHlsMax;
  }
  if (hue < kHlsMax / 6) {
    return n1 + ((n2 - n1) * hue + kHlsMax / 12) / (kHlsMax / 6);
  }
  if (hue < kHlsMax / 2) {
    return n2;
  }
  if (hue < kHlsMax * 2 / 3) {
    return n1 + ((n2 - n1) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6);
  }
  return n1;
}

std::uint8_t toByte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, kRgbMax)); }

}  // namespace

Hls rgbToHls(Colour c) {
  const int r = c.red;
  const int g = c.green;
  const int b = c.blue;
  const int cmax = std::max({r, g, b});
  const int cmin = std::min({r, g, b});
  Hls out;
  out.luminance = ((cmax + cmin) * kHlsMax + kRgbMax) / (2 * kRgbMax);
  // Greys leave here because the spread is a divisor below. Their hue of 160 is also that of pure
  // blue, so only a saturation of 0 marks a grey.
  if (cmax == cmin) {
    out.saturation = 0;
    out.hue = kUndefinedHue;
    return out;
  }
  const int spread = cmax - cmin;
  if (out.luminance <= kHlsMax / 2) {
    out.saturation = (spread * kHlsMax + (cmax + cmin) / 2) / (cmax + cmin);
  } else {
    const int rest = 2 * kRgbMax - cmax - cmin;
    out.saturation = (spread * kHlsMax + rest / 2) / rest;
  }
  const int rdelta = ((cmax - r) * (kHlsMax / 6) + spread / 2) / spread;
  const int gdelta = ((cmax - g) * (kHlsMax / 6) + spread / 2) / spread;
  const int bdelta = ((cmax - b) * (kHlsMax / 6) + spread / 2) / spread;
  if (r == cmax) {
    out.hue = bdelta - gdelta;
  } else if (g == cmax) {
    out.hue = kHlsMax / 3 + rdelta - bdelta;
  } else {
    out.hue = kHlsMax * 2 / 3 + gdelta - rdelta;
  }
  // Reds that lean towards blue come out negative: (255, 0, 128) gives 20 - 40 = -20, which wraps
  // to 220.
  if (out.hue < 0) {
    out.hue += kHlsMax;
  }
  if (out.hue > kHlsMax) {
    out.hue -= kHlsMax;
  }
  return out;
}

Colour hlsToRgb(Hls c) {
  if (c.saturation == 0) {
    // This division truncates: grey 128 has luminance 120 and comes back as 127.
    const std::uint8_t grey = toByte(c.luminance * kRgbMax / kHlsMax);
    return {grey, grey, grey};
  }
  const int l = c.luminance;
  const int s = c.saturation;
  const int magic2 = l <= kHlsMax / 2 ? (l * (kHlsMax + s) + kHlsMax / 2) / kHlsMax
                                      : l + s - (l * s + kHlsMax / 2) / kHlsMax;
  const int magic1 = 2 * l - magic2;
  const auto component = [&](int hue) {
    return toByte((hueToComponent(magic1, magic2, hue) * kRgbMax + kHlsMax / 2) / kHlsMax);
  };
  return {component(c.hue + kHlsMax / 3), component(c.hue), component(c.hue - kHlsMax / 3)};
}

Colour adjustLuma(Colour c, int n, bool relative) {
  if (relative && n == 0) {
    return c;  // a round trip through HLS could move the colour by a unit
  }
  Hls hls = rgbToHls(c);
  const int delta = mulDiv(n, kHlsMax, 1000);
  // For pure red, luminance 120, a relative n of -250 is a delta of -60; the new luminance of 60
  // gives (128, 0, 0).
  hls.luminance = std::clamp(relative ? hls.luminance + delta : delta, 0, kHlsMax);
  return hlsToRgb(hls);
}

}  // namespace qorvane::ui
