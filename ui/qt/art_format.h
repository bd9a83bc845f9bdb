#pragma once

#include <cstdint>

// The form in which res/render_art writes the dialog's bitmaps and icons for the Qt dialog, and
// in which the program links them in: pixels ready to be wrapped in an image as they are, with
// no decoding and no per-pixel work when the dialog starts.
//
// A file is a Header, then width * height 32-bit pixels (0xAARRGGBB, native byte order, rows
// top to bottom, no padding), then run_count KeyRuns. The size of every part is a multiple
// of 4 bytes, so pixels that start 4-byte aligned stay aligned.
namespace qorvane::ui::art {

inline constexpr std::uint32_t kMagic = 0x31585051;  // "QPX1" in the file's first bytes

enum class PixelFormat : std::uint32_t {
  kOpaque = 0,              // alpha always 0xFF (an RGB32 image)
  kPremultipliedAlpha = 1,  // an ARGB32 premultiplied image
};

// The three greys that artwork made for the button face reserves, replaced when the bitmap is
// shown: by the face's shadow, the face and its light colour.
enum class Key : std::uint16_t { kShadow = 0, kFace = 1, kLight = 2 };
inline constexpr std::uint32_t kKeyGreys[] = {0xFF808080, 0xFFC0C0C0, 0xFFDFDFDF};

// The dialog palette's enabled face colours (QPalette::Dark, Button and Midlight). The
// bitmaps' pixels are stored with the key greys already replaced by these, the colours the
// dialog shows them in; another palette gets the key runs filled with its own colours.
inline constexpr std::uint32_t kPreparedFaceColours[] = {0xFF9F9F9F, 0xFFEFEFEF, 0xFFCACACA};

struct Header {
  std::uint32_t magic;
  std::uint32_t width;
  std::uint32_t height;
  PixelFormat format;
  std::uint32_t run_count;
  std::uint32_t reserved[3];
};
static_assert(sizeof(Header) == 32);

// A horizontal run of pixels that were one key grey in the artwork.
struct KeyRun {
  std::uint16_t y;
  std::uint16_t x;
  std::uint16_t length;
  Key key;
};
static_assert(sizeof(KeyRun) == 8);

}  // namespace qorvane::ui::art
