#pragma once

#include <windows.h>
// After <windows.h>, whose declarations it uses.
#include <commctrl.h>

#include "ui/logic/dialog_colours.h"
#include "ui/win32/win32_util.h"

// The dialog's four control classes, each attached to a control of the dialog template and
// painted through the messages the dialog passes on: the slider through the trackbar's
// NM_CUSTOMDRAW stages, the buttons and the picture through WM_DRAWITEM (the picture's bitmap
// through its own WM_ERASEBKGND).
namespace qorvane::ui::win32 {

// A trackbar that draws its thumb as a circle in the owner's colour, a two-tone frame over
// its channel and, when asked, a tick rectangle for every position.
class CustomDrawSlider {
 public:
  static constexpr COLORREF kDark = colorRef(colours::kSliderDark);
  static constexpr COLORREF kChannelFrame = colorRef(colours::kSliderChannelFrame);

  CustomDrawSlider();
  ~CustomDrawSlider();
  CustomDrawSlider(const CustomDrawSlider&) = delete;
  CustomDrawSlider& operator=(const CustomDrawSlider&) = delete;

  // Rebuilds the outline colour and both thumb brushes; shows at the next paint.
  void setPrimaryColor(COLORREF colour);
  COLORREF primaryColor() const { return primary_; }
  COLORREF outlineColor() const { return outline_; }

  bool tick_marks = false;

  // The answer to one NM_CUSTOMDRAW notification of `slider`.
  LRESULT customDraw(HWND slider, const NMCUSTOMDRAW& draw) const;

 private:
  void drawThumb(HDC dc, const RECT& r, UINT item_state) const;
  void drawChannel(HDC dc, const RECT& r, int range_max) const;

  COLORREF primary_ = colorRef(colours::kSliderPrimary);
  COLORREF outline_ = 0;
  COLORREF dark_edge_ = kDark;
  COLORREF dark_fill_ = kDark;
  HBRUSH thumb_brush_ = nullptr;
  HBRUSH hot_thumb_brush_ = nullptr;
};

// An owner-drawn button showing one of three bitmap resources by state.
class ImageButton {
 public:
  ImageButton() = default;
  ImageButton(const ImageButton&) = delete;
  ImageButton& operator=(const ImageButton&) = delete;

  bool stretch = true;
  int normal_id = 0;
  int pressed_id = 0;   // 0: the normal one
  int disabled_id = 0;  // 0: the normal one, dithered with the face colour

  // The identifier a paint in `item_state` (ODS_* bits) draws, and whether it dithers.
  int chosenId(UINT item_state, bool& dither) const;
  void drawItem(const DRAWITEMSTRUCT& draw) const;
  // Makes the button repaint by giving it a fresh image of the normal bitmap.
  void redraw(HWND button) const;
  // Releases the last image given to the button.
  static void releaseImage(HWND button);
};

// A flat owner-drawn button whose outline, painted and clickable, is a rectangle with its
// lower left corner cut off. It shows its window text, or for the caption buttons a symbol of
// its own drawing (the window text is then the button's name for screen readers); disabled,
// its face recedes and its text is grey; with the keyboard's focus it shows the focus
// rectangle inside its face.
class PolygonButton {
 public:
  static constexpr int kDefaultBevel = 12;

  PolygonButton();
  ~PolygonButton();
  PolygonButton(const PolygonButton&) = delete;
  PolygonButton& operator=(const PolygonButton&) = delete;

  // Makes the button owner-drawn and gives it its window shape from the current bevel; the
  // shape stays whatever the bevel becomes later.
  void attach(HWND button);
  void setFace(COLORREF colour);
  COLORREF face() const { return face_; }
  int bevel = kDefaultBevel;
  void drawItem(const DRAWITEMSTRUCT& draw) const;

 private:
  COLORREF face_ = colorRef(colours::kButtonFace);
  HBRUSH face_brush_ = nullptr;
  HPEN outline_pen_ = nullptr;
  HBRUSH pressed_brush_ = nullptr;
  int shape_bevel_ = 0;  // the cut of the window's shape, fixed by attach()
};

// A static control that shows a bitmap resource stretched over its whole area, or the face
// colour while it has none.
class BitmapPicture {
 public:
  BitmapPicture() = default;
  ~BitmapPicture();
  BitmapPicture(const BitmapPicture&) = delete;
  BitmapPicture& operator=(const BitmapPicture&) = delete;

  // Makes the static owner-drawn and takes over its background erasing.
  void attach(HWND picture);
  void detach(HWND picture);
  // False when the resource cannot be loaded; the previous bitmap stays. Does not repaint.
  bool setBitmap(int resource_id);
  int resourceId() const { return resource_id_; }
  bool hasBitmap() const { return bitmap_ != nullptr; }
  SIZE bitmapSize() const { return {info_.bmWidth, info_.bmHeight}; }
  void drawItem(const DRAWITEMSTRUCT& draw) const;

 private:
  static LRESULT CALLBACK subclassProc(HWND window, UINT message, WPARAM wp, LPARAM lp, UINT_PTR id,
                                       DWORD_PTR self);
  void erase(HWND window, HDC dc) const;

  HBITMAP bitmap_ = nullptr;
  BITMAP info_{};
  int resource_id_ = -1;
};

}  // namespace qorvane::ui::win32
