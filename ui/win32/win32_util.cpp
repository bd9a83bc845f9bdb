/*
 * Converts text between UTF-8 and UTF-16 and reads a window's text through the second conversion.
 * Both converters call the Windows function twice, first to measure and then to fill.
 */
#include "ui/win32/win32_util.h"

#include <vector>

namespace qorvane::ui::win32 {

std::wstring widen(std::string_view utf8) {
  // A length of zero is an error to the Windows call, so empty text returns early.
  if (utf8.empty()) {
    return {};
  }
  const int size = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) {
    return {};
  }
  const int size = static_cast<int>(utf16.size());
  // The last two arguments must be null for CP_UTF8.
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::string windowText(HWND window) {
  const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) {
    return {};
  }
  // One extra unit holds the terminator, which WM_GETTEXT counts in the buffer size but not in its
  // result.
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1U, L'\0');
  const auto copied = SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(buffer.size()),
                                   reinterpret_cast<LPARAM>(buffer.data()));
  return narrow(std::wstring_view(buffer.data(), static_cast<std::size_t>(copied)));
}

}  // namespace qorvane::ui::win32
