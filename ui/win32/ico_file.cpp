/*
 * Builds Windows icon images and files in memory, writing integers low byte first. dibImage()
 * turns pixels into a stored image, colours first and mask after them; iconFile() places finished
 * images behind a directory of their sizes and positions. Both answer rejected input with an empty
 * vector, and neither keeps state between calls.
 */
#include "ui/win32/ico_file.h"

#include <cstddef>

namespace qorvane::ui::ico {
namespace {

// Bits above the low sixteen are dropped: 0x11234 is stored as 34 12.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFFU));
  out.push_back(static_cast<std::uint8_t>((v >> 8U) & 0xFFU));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFFU);
  put16(out, v >> 16U);
}

bool inRange(int size) { return size >= 1 && size <= 256; }

}  // namespace

std::vector<std::uint8_t> dibImage(int width, int height, std::span<const std::uint32_t> argb) {
  std::vector<std::uint8_t> out;
  if (!inRange(width) || !inRange(height) ||
      argb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return out;
  }
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  // Each AND-mask row is padded to 32 bits.
  const std::uint32_t mask_stride = (w + 31U) / 32U * 4U;
  // BITMAPINFOHEADER; the height counts the colour image and the mask together.
  put32(out, 40);
  put32(out, w);
  put32(out, h * 2U);
  put16(out, 1);   // planes
  put16(out, 32);  // bits per pixel
  put32(out, 0);   // uncompressed
  // Colour bytes plus mask bytes: 16 by 16 pixels have a mask stride of 4, so 1024 + 64 = 1088.
  put32(out, w * h * 4U + mask_stride * h);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  // The test decrements before the body runs, so h = 2 visits rows 1 and 0 without the unsigned
  // counter wrapping inside the loop.
  for (std::uint32_t row = h; row-- > 0;) {  // bottom-up
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t p = argb[row * w + x];
      out.push_back(static_cast<std::uint8_t>(p & 0xFFU));          // blue
      out.push_back(static_cast<std::uint8_t>((p >> 8U) & 0xFFU));  // green
      out.push_back(static_cast<std::uint8_t>((p >> 16U) & 0xFFU));
      out.push_back(static_cast<std::uint8_t>(p >> 24U));
    }
  }
  for (std::uint32_t row = h; row-- > 0;) {
    std::vector<std::uint8_t> bits(mask_stride, 0);
    for (std::uint32_t x = 0; x < w; ++x) {
      if ((argb[row * w + x] >> 24U) == 0) {
        // The leftmost pixel takes the highest bit: x = 10 sets 0x20 in byte 1.
        bits[x / 8U] = static_cast<std::uint8_t>(bits[x / 8U] | (0x80U >> (x % 8U)));
      }
    }
    out.insert(out.end(), bits.begin(), bits.end());
  }
  return out;
}

std::vector<std::uint8_t> iconFile(std::span<const Entry> entries) {
  std::vector<std::uint8_t> out;
  // Checked before the first byte is written, so a bad entry leaves no partial file.
  for (const Entry& e : entries) {
    if (!inRange(e.width) || !inRange(e.height) || e.data.empty()) {
      return out;
    }
  }
  const auto count = static_cast<std::uint32_t>(entries.size());
  put16(out, 0);  // reserved
  put16(out, 1);  // icons (2 would be cursors)
  put16(out, count);
  // Images start after the directory: with two entries the first is at 6 + 32 = 38, the second at
  // 38 plus the first one's size.
  std::uint32_t offset = 6U + 16U * count;
  for (const Entry& e : entries) {
    // 256 is written as 0.
    out.push_back(static_cast<std::uint8_t>(e.width & 0xFF));
    out.push_back(static_cast<std::uint8_t>(e.height & 0xFF));
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, static_cast<std::uint32_t>(e.data.size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(e.data.size());
  }
  // Must keep the directory's order, since the offsets were summed in it.
  for (const Entry& e : entries) {
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  return out;
}

}  // namespace qorvane::ui::ico
