#pragma once

#include <span>

// The dialog's rendered bitmaps and icons as the program carries them (ui/qt/art_format.h).
namespace qorvane::ui {

enum class ArtKind { kBitmap, kIcon };

struct ArtFile {
  ArtKind kind;
  int id;
  int size;  // an icon's width and height; 0 for a bitmap
  const unsigned char* begin;
  const unsigned char* end;
};

std::span<const ArtFile> artFiles();

}  // namespace qorvane::ui
