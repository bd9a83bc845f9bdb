/*
 * Helpers for tests that drive windows from the thread owning them. One keeps that thread's
 * messages moving while a test waits for a condition; the other is an off-screen bitmap that a
 * control can paint into through its device context. A test then reads single pixels straight from
 * the bitmap's memory.
 */
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qorvane::ui::win32::testing {

// Handles this thread's messages until `done` holds or `timeout` passes; true when it held.
inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The condition is asked before the clock, so one that already holds returns true without
  // handling any message.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
  return true;
}

// A 32-bit top-down picture with pixel access, for what a control paints.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height puts row 0 at the top, which the index in rgb() relies on.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    // GDI does not delete a bitmap that is still selected, so the old one goes back first.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }
  void fill(COLORREF colour) {
    const RECT r{0, 0, width_, height_};
    SetBkColor(dc_, colour);
    // With ETO_OPAQUE and no characters, this only fills the rectangle with the background colour.
    ExtTextOutW(dc_, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  }
  // (red, green, blue) as 0xRRGGBB, so that failures read naturally.
  std::uint32_t rgb(int x, int y) const {
    // GDI may batch drawing calls; they must be carried out before the memory is read directly.
    GdiFlush();
    const auto* p = static_cast<const std::uint32_t*>(bits_);
    // Rows of 32-bit pixels have no padding: at width 10, pixel (3, 2) is element 23. The mask
    // drops the unused top byte.
    return p[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
             static_cast<std::size_t>(x)] &
           0xFFFFFFU;
  }

 private:
  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

}  // namespace qorvane::ui::win32::testing
