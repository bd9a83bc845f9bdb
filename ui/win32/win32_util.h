#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/logic/dialog_view.h"

// Small wrappers for the Windows macros that our warning flags reject (old-style casts,
// narrowing), and UTF-8 to UTF-16 conversion.
namespace qorvane::ui::win32 {

constexpr COLORREF colorRef(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8U) |
         (static_cast<COLORREF>(blue) << 16U);
}
constexpr COLORREF colorRef(Colour c) { return colorRef(c.red, c.green, c.blue); }
constexpr Colour fromColorRef(COLORREF c) {
  return {static_cast<std::uint8_t>(c & 0xFFU), static_cast<std::uint8_t>((c >> 8U) & 0xFFU),
          static_cast<std::uint8_t>((c >> 16U) & 0xFFU)};
}

inline int lowWord(std::uintptr_t v) { return static_cast<int>(v & 0xFFFFU); }
inline int highWord(std::uintptr_t v) { return static_cast<int>((v >> 16U) & 0xFFFFU); }
// Signed client coordinates packed in an LPARAM.
inline POINT pointFromLParam(LPARAM lp) {
  const auto v = static_cast<std::uintptr_t>(lp);
  return {static_cast<std::int16_t>(v & 0xFFFFU), static_cast<std::int16_t>((v >> 16U) & 0xFFFFU)};
}
inline LPARAM packPoint(int x, int y) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(y & 0xFFFF) << 16U) |
                             static_cast<std::uint32_t>(x & 0xFFFF));
}

inline LPCWSTR resourceName(int id) {
  return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(id)));
}

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The window text of any window, as UTF-8.
std::string windowText(HWND window);

}  // namespace qorvane::ui::win32
