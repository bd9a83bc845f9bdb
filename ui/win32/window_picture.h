#pragma once

#include <windows.h>

#include <string>

namespace qorvane::ui::win32 {

// Saves what a window shows on screen, its frame included, as a 24-bit BMP file.
bool saveWindowPicture(HWND window, const std::wstring& path);

}  // namespace qorvane::ui::win32
