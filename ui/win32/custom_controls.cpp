/*
 * Draws four kinds of Win32 control: a trackbar, a picture button, a button with a cut corner and
 * a static control with a picture behind its text. customDraw() and the drawItem() methods answer
 * draw notifications on the DC they are handed, and put back the state they change in it.
 * Positions come from shared geometry helpers that work on Box, so much of the code here converts
 * between Box and RECT and picks colours. GDI objects kept in members are deleted when replaced
 * and in the destructors; temporary ones are deleted once no DC has them selected.
 */
#include "ui/win32/custom_controls.h"

#include <windows.h>
// After <windows.h>, whose declarations it uses.
#include <shlwapi.h>

#include <algorithm>
#include <array>
#include <string>

#include "ui/logic/control_geometry.h"
#include "ui/logic/dialog_colours.h"
#include "ui/logic/dialog_template.h"
#include "ui/win32/bitmaps.h"

namespace qorvane::ui::win32 {
namespace {

Box toBox(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// The remainder with the sign of the dividend.
int remainder8(int v) { return v % 8; }

// Five points, because cutting one corner off a rectangle replaces one point by two.
std::array<POINT, 5> cutCorner(const RECT& r, int bevel) {
  std::array<POINT, 5> points{};
  const auto corners = cutCornerPolygon(toBox(r), bevel);
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i] = {corners[i].x, corners[i].y};
  }
  return points;
}

Align horizontalAlign(LONG_PTR style) {
  // BS_CENTER is BS_LEFT and BS_RIGHT together, so a style with both bits and one with neither end
  // up centred. BS_VCENTER combines BS_TOP and BS_BOTTOM in the same way below.
  switch (style & BS_CENTER) {
    case BS_LEFT:
      return Align::kStart;
    case BS_RIGHT:
      return Align::kEnd;
    default:
      return Align::kCentre;
  }
}

Align verticalAlign(LONG_PTR style) {
  switch (style & BS_VCENTER) {
    case BS_TOP:
      return Align::kStart;
    case BS_BOTTOM:
      return Align::kEnd;
    default:
      return Align::kCentre;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// CustomDrawSlider

CustomDrawSlider::CustomDrawSlider() { setPrimaryColor(primary_); }

CustomDrawSlider::~CustomDrawSlider() {
  DeleteObject(thumb_brush_);
  DeleteObject(hot_thumb_brush_);
}

// Replaces the colours and both brushes together, so that the resting and the active thumb match.
// The constructor calls it too, which gives the brushes their first values. Nothing is repainted
// here; a slider already on screen shows the new colour at its next draw.
void CustomDrawSlider::setPrimaryColor(COLORREF colour) {
  primary_ = colour;
  dark_edge_ = kDark;
  dark_fill_ = kDark;
  // With TRUE, the -333 is a change relative to the colour's own luminance in tenths of a percent,
  // so the outline is a darker shade of the thumb's colour.
  outline_ = ColorAdjustLuma(colour, -333, TRUE);
  DeleteObject(thumb_brush_);
  thumb_brush_ = CreateSolidBrush(colour);
  // 8 x 8 checkerboard, one bit a pixel, rows padded to 16 bits: set where x + y is odd.
  static constexpr WORD kRows[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
  // Each row is a WORD whose low byte comes first in memory, so the eight pixels are taken from
  // 0x55 or 0xAA and the high byte is padding.
  HBITMAP pattern = CreateBitmap(8, 8, 1, 1, kRows);
  DeleteObject(hot_thumb_brush_);
  // A one-bit pattern has no colours of its own; drawThumb() supplies them through the DC's text
  // and background colours.
  hot_thumb_brush_ = CreatePatternBrush(pattern);
  DeleteObject(pattern);
}

LRESULT CustomDrawSlider::customDraw(HWND slider, const NMCUSTOMDRAW& draw) const {
  switch (draw.dwDrawStage) {
    // The item stages below arrive only because of this answer; with CDRF_DODEFAULT the trackbar
    // would draw its thumb and channel alone.
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    case CDDS_POSTPAINT:
      return CDRF_SKIPDEFAULT;
    case CDDS_ITEMPREPAINT:
      switch (draw.dwItemSpec) {
        case TBCD_THUMB:
          // CDIS_DEFAULT marks no state of the thumb; some trackbars always send it.
          drawThumb(draw.hdc, draw.rc, draw.uItemState & ~UINT{CDIS_DEFAULT});
          // The thumb is complete, so the trackbar must not paint its own over it.
          return CDRF_SKIPDEFAULT;
        case TBCD_CHANNEL:
          return CDRF_NOTIFYPOSTPAINT;  // the trackbar's channel first, the frames over it
        default:
          return CDRF_DODEFAULT;
      }
    case CDDS_ITEMPOSTPAINT:
      // The range is asked for at each draw, so the tick marks follow a later change of the range.
      if (draw.dwItemSpec == TBCD_CHANNEL) {
        drawChannel(draw.hdc, draw.rc,
                    static_cast<int>(SendMessageW(slider, TBM_GETRANGEMAX, 0, 0)));
        return CDRF_SKIPDEFAULT;
      }
      return CDRF_DODEFAULT;
    default:
      return CDRF_DODEFAULT;
  }
}

void CustomDrawSlider::drawThumb(HDC dc, const RECT& r, UINT item_state) const {
  // The saved state covers the pen, brush, brush origin and colours changed below. RestoreDC also
  // takes the pen out of the DC, which must happen before the pen is deleted.
  const int saved = SaveDC(dc);
  HPEN pen = CreatePen(PS_SOLID, 1, outline_);
  SelectObject(dc, pen);
  // Zero means a thumb at rest; any other state bit gives the checkerboard. customDraw() removes
  // CDIS_DEFAULT first, since otherwise a trackbar that always sends it would never show the plain
  // brush.
  if (item_state == 0) {
    SelectObject(dc, thumb_brush_);
  } else {
    // Ties the 8-pixel pattern to the thumb, so that it moves along with it: right 45 and top 10
    // give the origin (5, 2), and one pixel further right gives (6, 2). The origin has to be set
    // before the brush is selected to apply to it.
    SetBrushOrgEx(dc, remainder8(r.right), remainder8(r.top), nullptr);
    SelectObject(dc, hot_thumb_brush_);
    SetBkColor(dc, primary_);      // set bits
    SetTextColor(dc, dark_edge_);  // clear bits
  }
  const Box circle = thumbEllipse(toBox(r));
  Ellipse(dc, circle.left, circle.top, circle.right, circle.bottom);
  RestoreDC(dc, saved);
  DeleteObject(pen);
}

void CustomDrawSlider::drawChannel(HDC dc, const RECT& r, int range_max) const {
  // Opaque text output with no text fills the box with the background colour, so no brush is
  // needed. It leaves that colour set in the DC, which is why the old one is kept below.
  const auto line = [dc](int left, int top, int right, int bottom, COLORREF colour) {
    const RECT box{left, top, right, bottom};
    SetBkColor(dc, colour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
  };
  // The bottom and right lines come last, so the bottom left and top right corner pixels take the
  // second colour.
  const auto frame = [&line](const RECT& b, COLORREF top_left, COLORREF bottom_right) {
    line(b.left, b.top, b.right, b.top + 1, top_left);
    line(b.left, b.top, b.left + 1, b.bottom, top_left);
    line(b.left, b.bottom - 1, b.right, b.bottom, bottom_right);
    line(b.right - 1, b.top, b.right, b.bottom, bottom_right);
  };
  const COLORREF old_background = GetBkColor(dc);
  // The inner frame lies one pixel inside the outer one: a channel from 0 to 100 across has its
  // inner frame from 1 to 99. What the trackbar painted inside both stays visible.
  frame(RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, dark_fill_, dark_edge_);
  frame(r, kChannelFrame, kChannelFrame);
  SetBkColor(dc, old_background);
  if (!tick_marks) {
    return;
  }
  HBRUSH brush = CreateSolidBrush(dark_fill_);
  HPEN pen = CreatePen(PS_SOLID, 1, dark_edge_);
  HGDIOBJ old_brush = SelectObject(dc, brush);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  for (const Box& tick : tickRects(toBox(r), range_max)) {
    Rectangle(dc, tick.left, tick.top, tick.right, tick.bottom);
  }
  // The old objects go back first, because GDI does not delete a pen or brush properly while a DC
  // has it selected.
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(brush);
  DeleteObject(pen);
}

// ---------------------------------------------------------------------------------------
// ImageButton

int ImageButton::chosenId(UINT item_state, bool& dither) const {
  dither = false;
  // Pressed is tested before disabled, and an identifier of 0 means that no such picture was
  // given. With normal 10 and the others 0, a pressed button gives 10 and a disabled one gives 10
  // with `dither` set; with disabled 12 it gives 12 and no dither.
  if ((item_state & ODS_SELECTED) != 0) {
    return pressed_id != 0 ? pressed_id : normal_id;
  }
  if ((item_state & (ODS_GRAYED | ODS_DISABLED)) != 0) {
    if (disabled_id != 0) {
      return disabled_id;
    }
    dither = true;
  }
  return normal_id;
}

// The picture is loaded for each draw and deleted at the end, so it picks up the system's current
// colours without a cache to refresh.
void ImageButton::drawItem(const DRAWITEMSTRUCT& draw) const {
  HDC dc = draw.hDC;
  const int saved = SaveDC(dc);
  bool dither = false;
  const int id = chosenId(draw.itemState, dither);
  HBITMAP bitmap = loadMappedBitmap(id);
  RECT r = draw.rcItem;
  const bool selected = (draw.itemState & ODS_SELECTED) != 0;
  // BF_MIDDLE fills the inside as well, so the edge has to be drawn before the picture.
  DrawEdge(dc, &r, selected ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_SOFT);
  if (bitmap == nullptr) {
    RestoreDC(dc, saved);
    return;  // nothing to show: the edge alone
  }
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  const int button_width = draw.rcItem.right - draw.rcItem.left;
  const int button_height = draw.rcItem.bottom - draw.rcItem.top;
  const LONG_PTR style = GetWindowLongPtrW(draw.hwndItem, GWL_STYLE);
  const ImagePlacement place = placeImage(button_width, button_height, info.bmWidth, info.bmHeight,
                                          stretch, horizontalAlign(style), verticalAlign(style));
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  if (dither) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // Paints the face colour over every second pixel in a checkerboard: x = 0, 2, 4 in row 0 and x
    // = 1, 3, 5 in row 1. With an odd width the last x in odd rows falls outside the bitmap, where
    // SetPixel does nothing. Only this draw's own copy of the picture changes.
    for (int x = 0; x < info.bmWidth; x += 2) {
      for (int y = 0; y < info.bmHeight; ++y) {
        SetPixel(memory, x + y % 2, y, face);
      }
    }
  }
  if (stretch) {
    StretchBlt(dc, 0, 0, button_width, button_height, memory, place.source.x, place.source.y,
               info.bmWidth, info.bmHeight, SRCCOPY);
  } else {
    BitBlt(dc, place.dest.left, place.dest.top, place.copy_width, place.copy_height, memory,
           place.source.x, place.source.y, SRCCOPY);
  }
  // The keyboard's focus, over the picture, three pixels inside the edge.
  if ((draw.itemState & ODS_FOCUS) != 0 && (draw.itemState & ODS_NOFOCUSRECT) == 0) {
    const Box f = focusRect(button_width, button_height, 0);
    const RECT focus{f.left, f.top, f.right, f.bottom};
    if (f.width() > 0) {
      DrawFocusRect(dc, &focus);
    }
  }
  RestoreDC(dc, saved);
  // The bitmap has to leave the memory DC before either of them is deleted.
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

// The button does not free a bitmap set with BM_SETIMAGE, so the handle it gives back is deleted
// here. The last one is left to releaseImage(), which needs the window to exist still.
void ImageButton::redraw(HWND button) const {
  HBITMAP image = loadMappedBitmap(normal_id);
  auto* previous = reinterpret_cast<HBITMAP>(
      SendMessageW(button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image)));
  if (previous != nullptr && previous != image) {
    DeleteObject(previous);
  }
  // No background erase is needed, since drawItem() fills the whole rectangle itself.
  InvalidateRect(button, nullptr, FALSE);
}

void ImageButton::releaseImage(HWND button) {
  auto* previous = reinterpret_cast<HBITMAP>(SendMessageW(button, BM_SETIMAGE, IMAGE_BITMAP, 0));
  if (previous != nullptr) {
    DeleteObject(previous);
  }
}

// ---------------------------------------------------------------------------------------
// PolygonButton

PolygonButton::PolygonButton()
    : face_brush_(CreateSolidBrush(face_)),
      outline_pen_(CreatePen(PS_SOLID, 1, colorRef(colours::kButtonOutline))),
      pressed_brush_(CreateSolidBrush(colorRef(colours::kButtonPressed))) {}

PolygonButton::~PolygonButton() {
  DeleteObject(face_brush_);
  DeleteObject(outline_pen_);
  DeleteObject(pressed_brush_);
}

void PolygonButton::attach(HWND button) {
  const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
  // Button types are numbers and not flags, so the old type is masked out first: type 4 combined
  // with BS_OWNERDRAW, 11, would give 15.
  SetWindowLongPtrW(button, GWL_STYLE, (style & ~LONG_PTR{BS_TYPEMASK}) | BS_OWNERDRAW);
  RECT client{};
  GetClientRect(button, &client);
  const auto points = cutCorner(client, bevel);
  HRGN region = CreatePolygonRgn(points.data(), static_cast<int>(points.size()), ALTERNATE);
  // Once SetWindowRgn accepts the region the system owns it, and it must not be used or deleted
  // here. A refused region is still ours to delete, and shape_bevel_ then keeps its value.
  if (region != nullptr && SetWindowRgn(button, region, TRUE) == 0) {
    DeleteObject(region);  // the button keeps its rectangle
    return;
  }
  shape_bevel_ = bevel;
}

// Does not invalidate the button; drawItem() uses the new brush at the next paint and derives the
// disabled face from face_.
void PolygonButton::setFace(COLORREF colour) {
  face_ = colour;
  DeleteObject(face_brush_);
  face_brush_ = CreateSolidBrush(colour);
}

void PolygonButton::drawItem(const DRAWITEMSTRUCT& draw) const {
  HDC dc = draw.hDC;
  const int saved = SaveDC(dc);
  const bool disabled = (draw.itemState & ODS_DISABLED) != 0;
  HBRUSH disabled_face = nullptr;
  // Pressed wins over disabled for the face, while the grey text further down depends on the
  // disabled state alone.
  if ((draw.itemState & ODS_SELECTED) != 0) {
    SelectObject(dc, pressed_brush_);
  } else if (disabled) {
    const Colour mixed =
        colours::disabledFace({GetRValue(face_), GetGValue(face_), GetBValue(face_)});
    disabled_face = CreateSolidBrush(colorRef(mixed));
    SelectObject(dc, disabled_face);
  } else {
    SelectObject(dc, face_brush_);
  }
  SelectObject(dc, outline_pen_);
  const auto points = cutCorner(draw.rcItem, bevel);
  Polygon(dc, points.data(), static_cast<int>(points.size()));
  if (disabled) {
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  }
  const int width = draw.rcItem.right - draw.rcItem.left;
  const int height = draw.rcItem.bottom - draw.rcItem.top;
  // focusRect() takes only a size and so works from (0, 0); the result is then moved to the item's
  // corner, so a left of 4 in an item starting at 10 becomes 14. The larger bevel covers a painted
  // cut that differs from the window's shape. Both the symbol and the focus rectangle use this
  // area.
  Box inside = focusRect(width, height, std::max(bevel, shape_bevel_));
  inside = {inside.left + draw.rcItem.left, inside.top + draw.rcItem.top,
            inside.right + draw.rcItem.left, inside.bottom + draw.rcItem.top};
  const CaptionSymbol symbol = captionSymbolOf(static_cast<int>(draw.CtlID));
  if (symbol != CaptionSymbol::kNone) {
    // Drawn, not written: no font is needed for it.
    HBRUSH ink = CreateSolidBrush(GetTextColor(dc));
    // The ink is the DC's text colour, so the grey set for a disabled button reaches the symbol
    // too.
    for (const Box run : captionSymbolPixels(symbol, inside)) {
      const RECT pixels{run.left, run.top, run.right, run.bottom};
      FillRect(dc, &pixels, ink);
    }
    DeleteObject(ink);
  } else {
    SetBkMode(dc, TRANSPARENT);
    // Holds up to 127 characters and the terminator; a longer caption is cut.
    wchar_t text[128] = {};
    const int length = GetWindowTextW(draw.hwndItem, text, static_cast<int>(std::size(text)));
    RECT r = draw.rcItem;
    DrawTextW(dc, text, length, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  // ODS_NOFOCUSRECT is set while the system hides keyboard cues, so a focused button can still go
  // without the rectangle.
  if ((draw.itemState & ODS_FOCUS) != 0 && (draw.itemState & ODS_NOFOCUSRECT) == 0 &&
      inside.width() > 0) {
    const RECT focus{inside.left, inside.top, inside.right, inside.bottom};
    DrawFocusRect(dc, &focus);
  }
  // Deselects disabled_face before it is deleted; the handle is null when the button was enabled
  // or pressed.
  RestoreDC(dc, saved);
  DeleteObject(disabled_face);
}

// ---------------------------------------------------------------------------------------
// BitmapPicture

BitmapPicture::~BitmapPicture() { DeleteObject(bitmap_); }

// The subclass keeps a plain pointer to this object, so the object must stay at its address until
// detach() is called or the window is gone. The static control's type is replaced as a whole, as
// for the button above.
void BitmapPicture::attach(HWND picture) {
  const LONG_PTR style = GetWindowLongPtrW(picture, GWL_STYLE);
  SetWindowLongPtrW(picture, GWL_STYLE, (style & ~LONG_PTR{SS_TYPEMASK}) | SS_OWNERDRAW);
  SetWindowSubclass(picture, &BitmapPicture::subclassProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

void BitmapPicture::detach(HWND picture) {
  // The procedure and the number 1 together identify the subclass, so both must match those in
  // attach().
  RemoveWindowSubclass(picture, &BitmapPicture::subclassProc, 1);
}

// The identifier is stored even when loading fails, and a later WM_SYSCOLORCHANGE then tries it
// again. The previous bitmap is deleted only after the new one has loaded, so a failure leaves
// bitmap_ and info_ as a matching pair.
bool BitmapPicture::setBitmap(int resource_id) {
  resource_id_ = resource_id;
  HBITMAP loaded = loadMappedBitmap(resource_id);
  if (loaded == nullptr) {
    return false;
  }
  DeleteObject(bitmap_);
  bitmap_ = loaded;
  GetObjectW(bitmap_, sizeof info_, &info_);
  return true;
}

void BitmapPicture::erase(HWND window, HDC dc) const {
  RECT client{};
  GetClientRect(window, &client);
  if (bitmap_ != nullptr) {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap_);
    // The whole picture is stretched to the client area, whatever its proportions.
    StretchBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, info_.bmWidth, info_.bmHeight,
               SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    return;
  }
  HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  HGDIOBJ old = SelectObject(dc, face);
  PatBlt(dc, 0, 0, client.right, client.bottom, PATCOPY);
  SelectObject(dc, old);
  DeleteObject(face);
}

void BitmapPicture::drawItem(const DRAWITEMSTRUCT& draw) const {
  wchar_t text[256] = {};
  const int length = GetWindowTextW(draw.hwndItem, text, static_cast<int>(std::size(text)));
  if (length == 0) {
    return;
  }
  const auto style = static_cast<UINT>(GetWindowLongPtrW(draw.hwndItem, GWL_STYLE));
  UINT format = DT_SINGLELINE | DT_WORDBREAK | DT_NOCLIP | DT_NOPREFIX;
  // SS_CENTERIMAGE lies outside SS_TYPEMASK, so it survives attach(). DT_VCENTER works only
  // together with DT_SINGLELINE, which is set above.
  if ((style & SS_CENTERIMAGE) != 0) {
    format |= DT_VCENTER;
  }
  if ((style & 1U) != 0) {
    format |= DT_CENTER;
  } else if ((style & 2U) != 0) {
    format |= DT_RIGHT;
  }
  // The picture was painted by erase(), and an opaque text background would cover part of it.
  const int mode = SetBkMode(draw.hDC, TRANSPARENT);
  RECT r = draw.rcItem;
  DrawTextW(draw.hDC, text, length, &r, format);
  SetBkMode(draw.hDC, mode);
}

LRESULT CALLBACK BitmapPicture::subclassProc(HWND window, UINT message, WPARAM wp, LPARAM lp,
                                             UINT_PTR /*id*/, DWORD_PTR self) {
  auto* picture = reinterpret_cast<BitmapPicture*>(self);
  switch (message) {
    case WM_ERASEBKGND:
      picture->erase(window, reinterpret_cast<HDC>(wp));
      // TRUE says that the background is done, so the default erase does not paint over the
      // picture.
      return TRUE;
    case WM_SYSCOLORCHANGE: {
      // The control handles the change first. The bitmap is then loaded again, because the system
      // colours were written into its pixels or colour table at load time.
      const LRESULT result = DefSubclassProc(window, message, wp, lp);
      if (picture->resource_id_ > 0) {
        picture->setBitmap(picture->resource_id_);
      }
      return result;
    }
    default:
      return DefSubclassProc(window, message, wp, lp);
  }
}

}  // namespace qorvane::ui::win32
