#pragma once

#include <windows.h>

#include <cstdint>

// Bitmaps and icons from the program's resources, by identifier.
namespace qorvane::ui::win32 {

// The greys that artwork made for the button face uses, and what they become.
struct ThreeDColours {
  COLORREF shadow = 0;  // replaces (128, 128, 128)
  COLORREF face = 0;    // replaces (192, 192, 192)
  COLORREF light = 0;   // replaces (223, 223, 223)
};
ThreeDColours systemThreeDColours();

// Replaces the three greys in rows of 24- or 32-bit pixels stored blue, green, red.
void mapThreeDGreys(std::uint8_t* bits, int width, int height, int stride, int bytes_per_pixel,
                    const ThreeDColours& colours);

// Loads a bitmap resource at its own size with its greys mapped to the current
// three-dimensional colours (LR_LOADMAP3DCOLORS, which the system applies to colour tables
// only, so deeper bitmaps are mapped here). nullptr when there is no such bitmap.
HBITMAP loadMappedBitmap(int id);

// The icon resource at the given size; nullptr when there is none.
HICON loadIconResource(int id, int size);

}  // namespace qorvane::ui::win32
