/*
 * Loads bitmaps and icons from the running program's resources and recolours three greys to the
 * system's current colours. loadMappedBitmap() leaves colour tables to LoadImageW and passes
 * deeper pixels to mapThreeDGreys(). The caller owns the handles it gets.
 */
#include "ui/win32/bitmaps.h"

#include "ui/win32/win32_util.h"

namespace qorvane::ui::win32 {

ThreeDColours systemThreeDColours() {
  return {GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DFACE), GetSysColor(COLOR_3DLIGHT)};
}

void mapThreeDGreys(std::uint8_t* bits, int width, int height, int stride, int bytes_per_pixel,
                    const ThreeDColours& colours) {
  if (bits == nullptr || (bytes_per_pixel != 3 && bytes_per_pixel != 4)) {
    return;
  }
  struct Key {
    std::uint8_t grey;
    COLORREF to;
  };
  const Key keys[] = {{128, colours.shadow}, {192, colours.face}, {223, colours.light}};
  for (int y = 0; y < height; ++y) {
    // Rows are found by stride because they can end in padding: three 24-bit pixels use 9 bytes of
    // a 12-byte row.
    std::uint8_t* p = bits + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += bytes_per_pixel) {
      for (const Key& k : keys) {
        if (p[0] == k.grey && p[1] == k.grey && p[2] == k.grey) {
          const Colour c = fromColorRef(k.to);
          p[0] = c.blue;
          p[1] = c.green;
          p[2] = c.red;
          // Stops a new colour from being matched again: a 128 that becomes 192 must not then turn
          // into the face colour.
          break;
        }
      }
    }
  }
}

HBITMAP loadMappedBitmap(int id) {
  if (id <= 0 || id > 0xFFFF) {
    return nullptr;
  }
  auto* bitmap =
      static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), resourceName(id), IMAGE_BITMAP, 0,
                                      0, LR_LOADMAP3DCOLORS | LR_CREATEDIBSECTION));
  if (bitmap == nullptr) {
    return nullptr;
  }
  DIBSECTION dib{};
  // Only a DIB section fills the whole structure and gives access to its bits.
  if (GetObjectW(bitmap, sizeof dib, &dib) == sizeof dib && dib.dsBm.bmBitsPixel > 8) {
    // GDI may still hold batched drawing, which must finish before the bits are touched directly.
    GdiFlush();
    mapThreeDGreys(static_cast<std::uint8_t*>(dib.dsBm.bmBits), dib.dsBm.bmWidth, dib.dsBm.bmHeight,
                   dib.dsBm.bmWidthBytes, dib.dsBm.bmBitsPixel / 8, systemThreeDColours());
  }
  return bitmap;
}

HICON loadIconResource(int id, int size) {
  return static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), resourceName(id), IMAGE_ICON, size, size, 0));
}

}  // namespace qorvane::ui::win32
