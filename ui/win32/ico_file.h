#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The Windows icon file: a directory of images, each a bottom-up 32-bit DIB with its AND mask
// or a PNG stream. Toolkit-free, so the build's art renderer writes it and tests read it back.
namespace qorvane::ui::ico {

struct Entry {
  int width = 0;                   // 1..256
  int height = 0;                  // 1..256
  std::vector<std::uint8_t> data;  // the image as stored: dibImage() or a PNG file
};

// A 32-bit icon image from top-down, non-premultiplied 0xAARRGGBB pixels (width * height of
// them). The AND mask marks the fully transparent pixels, for readers that ignore alpha.
std::vector<std::uint8_t> dibImage(int width, int height, std::span<const std::uint32_t> argb);

// The whole file; empty when an entry's size is out of range.
std::vector<std::uint8_t> iconFile(std::span<const Entry> entries);

}  // namespace qorvane::ui::ico
