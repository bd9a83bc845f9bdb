/*
 * Copies a window's pixels into a memory bitmap, reads them back as 24-bit rows and writes these
 * after the two BMP headers. It returns false for a window without a size, a failed copy or a
 * failed write.
 */
#include "ui/win32/window_picture.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace qorvane::ui::win32 {

bool saveWindowPicture(HWND window, const std::wstring& path) {
  RECT r{};
  if (GetWindowRect(window, &r) == FALSE) {
    return false;
  }
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  if (width <= 0 || height <= 0) {
    return false;
  }
  HDC source = GetWindowDC(window);
  HDC memory = CreateCompatibleDC(source);
  HBITMAP bitmap = CreateCompatibleBitmap(source, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  const bool copied = BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY) != FALSE;
  // GetDIBits requires that the bitmap is not selected into a device context, so it is taken out
  // first.
  SelectObject(memory, old);

  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;  // bottom-up, as BMP files store it
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
  const auto stride = static_cast<std::uint32_t>((width * 3 + 3) / 4 * 4);
  std::vector<char> pixels(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
  const bool read =
      copied && GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                          reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) == height;
  // Released before the result is checked, so the failure return leaks nothing.
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, source);
  if (!read) {
    return false;
  }
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  info.biSizeImage = static_cast<DWORD>(pixels.size());
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info), sizeof info);
  out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  // A failed open or write leaves the stream in a failed state, so this one test covers them all.
  return static_cast<bool>(out.flush());
}

}  // namespace qorvane::ui::win32
