/*
 * Builds the main dialog from its template and ties its window messages to an event handler and to
 * the objects that draw its controls. The constructor makes those objects, kept by control id;
 * create() makes the window, and WM_INITDIALOG stores the handle and attaches them. From then on
 * handle() turns clicks, scrolls and timers into handler calls and passes draw requests to the
 * object with the matching id. The DialogView methods work the other way, changing controls by id.
 * Other threads hand in work through postToUiThread(), and window_mutex_ guards the handle they
 * read.
 */
#include "ui/win32/main_dialog.h"

#include <commctrl.h>

#include <cwchar>
#include <optional>

#include "ui/logic/accessible_text.h"
#include "ui/logic/control_geometry.h"
#include "ui/logic/dialog_colours.h"
#include "ui/logic/dialog_fonts.h"
#include "ui/logic/dialog_ids.h"
#include "ui/logic/dialog_template.h"
#include "ui/win32/bitmaps.h"
#include "ui/win32/win32_util.h"

namespace qorvane::ui::win32 {
namespace {

constexpr COLORREF kText = colorRef(colours::kText);
constexpr COLORREF kBackground = colorRef(colours::kBackground);
constexpr COLORREF kCaptionBackground = colorRef(colours::kCaptionStrip);
// The system's window move with the mouse: SC_MOVE with 1 in its low four bits.
constexpr WPARAM kMoveWithMouse = 0xF011;

// Goes by the window class, so check boxes and push buttons both count. If the name cannot be read
// the buffer stays empty and the answer is false.
bool isButton(HWND control) {
  wchar_t name[16] = {};
  GetClassNameW(control, name, static_cast<int>(std::size(name)));
  return _wcsicmp(name, WC_BUTTONW) == 0;
}

// The trackbar's notification code as a slider change; nullopt for a code it does not send.
std::optional<SliderChange> sliderChangeOf(int code) {
  // The trackbar's "up" codes move towards the minimum, as the left and up arrow keys do, so
  // TB_LINEUP is a step down in value and TB_LINEDOWN a step up.
  switch (code) {
    case TB_LINEUP:
      return SliderChange::kStepDown;
    case TB_LINEDOWN:
      return SliderChange::kStepUp;
    case TB_PAGEUP:
      return SliderChange::kPageDown;
    case TB_PAGEDOWN:
      return SliderChange::kPageUp;
    case TB_THUMBPOSITION:
      return SliderChange::kDragEnded;
    case TB_THUMBTRACK:
      return SliderChange::kDragging;
    case TB_TOP:
      return SliderChange::kToMinimum;
    case TB_BOTTOM:
      return SliderChange::kToMaximum;
    case TB_ENDTRACK:
      return SliderChange::kEnded;
    default:
      return std::nullopt;
  }
}

// The pointer is borrowed: the map keeps ownership. Null means that no object of this kind was
// made for the id, which callers use as their test of the control's kind.
template <class Map>
auto* find(const Map& map, int id) {
  const auto found = map.find(id);
  return found == map.end() ? nullptr : found->second.get();
}

}  // namespace

MainDialog::MainDialog() {
  // The member controls exist, with their own defaults, before the window does.
  for (const TemplateItem& item : mainDialogTemplate().items) {
    // Standard controls get no entry, so the lookups by id return null for them and the setters
    // for special controls leave them alone.
    switch (attachedClass(item.id)) {
      case ControlClass::kCustomDrawSlider:
        sliders_[item.id] = std::make_unique<CustomDrawSlider>();
        break;
      case ControlClass::kImageButton:
        image_buttons_[item.id] = std::make_unique<ImageButton>();
        break;
      case ControlClass::kPolygonButton:
        polygon_buttons_[item.id] = std::make_unique<PolygonButton>();
        break;
      case ControlClass::kBitmapPicture:
        pictures_[item.id] = std::make_unique<BitmapPicture>();
        break;
      case ControlClass::kStandard:
        break;
    }
  }
}

MainDialog::~MainDialog() {
  // Cleared first, because DestroyWindow sends messages back into handle() before it returns and
  // the handler must not be called from there.
  handler_ = nullptr;
  if (window_ != nullptr) {
    destroying_ = true;
    DestroyWindow(window_);
  }
  // The GDI objects and icons go after the window, which may use them until it is destroyed. If
  // the window was never made the handles are null and DeleteObject merely fails.
  DeleteObject(background_brush_);
  DeleteObject(caption_brush_);
  DeleteObject(label_font_);
  if (small_icon_ != nullptr) {
    DestroyIcon(small_icon_);
  }
  if (big_icon_ != nullptr) {
    DestroyIcon(big_icon_);
  }
}

bool MainDialog::create() {
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX),
                                     ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&classes);
  // The returned handle is not needed: dialogProc stores it in window_ during WM_INITDIALOG,
  // before this call returns, and WM_NCDESTROY clears it again. Testing window_ therefore also
  // catches a window that was destroyed while being set up.
  CreateDialogParamW(GetModuleHandleW(nullptr), resourceName(mainDialogTemplate().id), nullptr,
                     &MainDialog::dialogProc, reinterpret_cast<LPARAM>(this));
  return window_ != nullptr;
}

HWND MainDialog::control(int id) const {
  return window_ == nullptr ? nullptr : GetDlgItem(window_, id);
}

const CustomDrawSlider* MainDialog::slider(int id) const { return find(sliders_, id); }
const PolygonButton* MainDialog::polygonButton(int id) const { return find(polygon_buttons_, id); }
const BitmapPicture* MainDialog::picture(int id) const { return find(pictures_, id); }

int MainDialog::runMessageLoop(HWND dialog) {
  MSG msg{};
  // Tested before each wait, so the loop ends with 0 once the dialog is gone. GetMessageW would
  // otherwise block on an empty queue, which is why WM_NCDESTROY posts a message. WM_QUIT ends the
  // loop with its own exit code instead.
  while (IsWindow(dialog) != FALSE) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      return static_cast<int>(msg.wParam);  // WM_QUIT
    }
    if (got == -1) {
      return -1;
    }
    // Neither key may end the dialog or press a default button.
    if (msg.message == WM_KEYDOWN && (msg.wParam == VK_ESCAPE || msg.wParam == VK_RETURN)) {
      // Key code 0 means nothing to the dialog or its controls. Alt+F4 still closes the dialog,
      // since it arrives as WM_SYSKEYDOWN.
      msg.wParam = 0;
    }
    // Handles keyboard navigation such as Tab and dispatches the message itself when it returns
    // nonzero; dispatching again here would deliver it twice.
    if (IsDialogMessageW(dialog, &msg) == FALSE) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Messages

INT_PTR CALLBACK MainDialog::dialogProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lp);
    auto* self = reinterpret_cast<MainDialog*>(lp);
    {
      const std::lock_guard lock(self->window_mutex_);  // other threads post to it
      self->window_ = window;
    }
    return self->handle(message, wp, lp);
  }
  auto* self = reinterpret_cast<MainDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  // Messages that come before WM_INITDIALOG, such as WM_SETFONT, find no stored pointer yet. After
  // WM_NCDESTROY window_ is null and no longer matches. Both cases fall to default handling.
  if (self == nullptr || self->window_ != window) {
    return FALSE;
  }
  return self->handle(message, wp, lp);
}

INT_PTR MainDialog::handle(UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_INITDIALOG:
      // The brushes come before attachControls(), as a control may ask for its colours as soon as
      // it is touched.
      background_brush_ = CreateSolidBrush(kBackground);
      caption_brush_ = CreateSolidBrush(kCaptionBackground);
      attachControls();
      recomputeDragZone();  // the window's first size
      // TRUE lets the system give the keyboard focus to the first suitable control.
      return TRUE;
    case WM_COMMAND:
      command(lowWord(wp), highWord(wp), reinterpret_cast<HWND>(lp));
      return TRUE;
    case WM_HSCROLL: {
      auto* control = reinterpret_cast<HWND>(lp);
      // The control handle is null when a window's own scroll bar sent the message; sliders pass
      // theirs.
      const int id = control == nullptr ? 0 : GetDlgCtrlID(control);
      if (handler_ != nullptr && sliders_.count(id) != 0) {
        if (const auto change = sliderChangeOf(lowWord(wp))) {
          handler_->onScroll(id, *change);
        }
      }
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lp);
      const CustomDrawSlider* s = slider(static_cast<int>(header->idFrom));
      if (header->code == NM_CUSTOMDRAW && s != nullptr) {
        const LRESULT result =
            s->customDraw(header->hwndFrom, *reinterpret_cast<const NMCUSTOMDRAW*>(lp));
        // A dialog procedure's return value only tells whether the message was handled. The answer
        // the trackbar waits for, which decides the later drawing stages it reports, has to be
        // left in DWLP_MSGRESULT.
        SetWindowLongPtrW(window_, DWLP_MSGRESULT, result);
        return TRUE;
      }
      return FALSE;
    }
    case WM_DRAWITEM: {
      const auto& draw = *reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      const int id = static_cast<int>(draw.CtlID);
      if (const PolygonButton* button = polygonButton(id)) {
        button->drawItem(draw);
      } else if (const ImageButton* image = find(image_buttons_, id)) {
        image->drawItem(draw);
      } else if (const BitmapPicture* p = picture(id)) {
        p->drawItem(draw);
      } else {
        return FALSE;
      }
      return TRUE;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
      // The colour messages are an exception to the DWLP_MSGRESULT rule: the brush is returned
      // directly.
      return reinterpret_cast<INT_PTR>(
          controlColour(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp)));
    case WM_PAINT:
      paint();
      return TRUE;
    case WM_LBUTTONDOWN: {
      const POINT at = pointFromLParam(lp);
      // Both the point and the zone are in client coordinates. PtInRect leaves out the right and
      // bottom edges, so with a zone 30 pixels high a press at y = 29 starts a move and one at y =
      // 30 does not.
      if (PtInRect(&drag_zone_, at) != FALSE) {
        // Returns when the move ends.
        DefWindowProcW(window_, WM_SYSCOMMAND, kMoveWithMouse, packPoint(at.x, at.y));
      }
      return FALSE;
    }
    case WM_SIZE:
      recomputeDragZone();
      return FALSE;
    case WM_TIMER:
      if (handler_ != nullptr) {
        handler_->onTimer(static_cast<int>(wp));
      }
      return TRUE;
    case kRunTasks:
      runPostedTasks();
      return TRUE;
    case WM_DESTROY:
      // The child windows still exist during WM_DESTROY, so control() can find them; by
      // WM_NCDESTROY they are gone and nothing could be released through them.
      for (const auto& [id, button] : image_buttons_) {
        ImageButton::releaseImage(control(id));
      }
      for (const auto& [id, p] : pictures_) {
        pictures_.at(id)->detach(control(id));
      }
      return FALSE;
    case WM_NCDESTROY: {
      // The last message the window gets. Under the lock, another thread in postToUiThread() reads
      // either the old handle or null.
      const std::lock_guard lock(window_mutex_);
      window_ = nullptr;
      PostMessageW(nullptr, WM_NULL, 0, 0);  // wakes the message loop to see the window gone
      return FALSE;
    }
    default:
      return FALSE;
  }
}

void MainDialog::command(int id, int code, HWND control) {
  if (id == IDCANCEL) {
    // Closing through the system: Alt+F4, the system menu, the taskbar.
    if (!destroying_ && handler_ != nullptr) {
      handler_->onCancel();
    }
    destroying_ = true;
    DestroyWindow(window_);
    return;
  }
  if (control == nullptr || code != BN_CLICKED) {
    return;  // Enter's IDOK and notifications other than clicks
  }
  // The handler can be absent: it is set after create() and may be taken away before the window
  // goes.
  if (handler_ != nullptr) {
    handler_->onCommand(id);
  }
}

void MainDialog::attachControls() {
  for (const auto& [id, button] : polygon_buttons_) {
    // Needs the control's window, so it cannot be done in the constructor, where only the drawing
    // object exists.
    button->attach(control(id));
    // The caption buttons draw their symbols; their window texts name them for screen readers.
    if (captionSymbolOf(id) != CaptionSymbol::kNone) {
      const std::string_view name = accessibleTextOf(id).name;
      SetWindowTextW(control(id), widen(name).c_str());
    }
  }
  for (const auto& [id, p] : pictures_) {
    p->attach(control(id));
  }
  for (const auto& [id, s] : sliders_) {
    HWND window = control(id);
    SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) | TBS_FIXEDLENGTH);
  }
  // The label font, in the screen's vertical resolution.
  HDC dc = GetDC(window_);
  const int dpi_y = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(window_, dc);
  const std::wstring face = widen(mainDialogTemplate().font_face);
  // A negative height asks for the size of the characters themselves; the same number as a
  // positive height would include the internal leading and give smaller text. A size of 12 pixels
  // is thus passed as -12.
  label_font_ = CreateFontW(-pointsToPixels(fonts::kLabelPoints, dpi_y), 0, 0, 0, FW_NORMAL, FALSE,
                            FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, DEFAULT_PITCH, face.c_str());
  // Also the label's own font: some static controls select their font after asking for
  // their colours.
  SendMessageW(control(item::kHdcpLabel), WM_SETFONT, reinterpret_cast<WPARAM>(label_font_), FALSE);
}

HBRUSH MainDialog::controlColour(HDC dc, HWND control) {
  // WM_CTLCOLORDLG passes the dialog itself as the control, and it has no control id of interest,
  // hence 0. The brushes returned below stay owned by the dialog; the system does not delete them.
  const int id = control == window_ ? 0 : GetDlgCtrlID(control);
  if (id == item::kHdcpLabel) {
    SelectObject(dc, label_font_);
  }
  SetTextColor(dc, kText);
  if (id == item::kCaption) {
    SetBkColor(dc, kCaptionBackground);
    return caption_brush_;
  }
  SetBkColor(dc, kBackground);
  return background_brush_;
}

void MainDialog::paint() {
  PAINTSTRUCT ps{};
  // BeginPaint marks the window as painted. Without it WM_PAINT would be sent again and again.
  HDC dc = BeginPaint(window_, &ps);
  RECT client{};
  GetClientRect(window_, &client);
  const RECT strip{client.left, client.top, client.right, client.top + title_height_};
  const COLORREF old = SetBkColor(dc, kCaptionBackground);
  // With ETO_OPAQUE and no text the call just fills the rectangle with the background colour, so
  // no brush is needed. A height of 30 in a client area 400 wide fills (0, 0) to (400, 30).
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &strip, nullptr, 0, nullptr);
  SetBkColor(dc, old);
  EndPaint(window_, &ps);
}

void MainDialog::recomputeDragZone() {
  RECT client{};
  GetClientRect(window_, &client);
  // A snapshot of the client width and title height at the time of the call, taken at
  // WM_INITDIALOG and at WM_SIZE.
  drag_zone_ = {client.left, client.top, client.right, client.top + title_height_};
}

// ---------------------------------------------------------------------------------------
// DialogView

bool MainDialog::hasControl(int id) const { return control(id) != nullptr; }

void MainDialog::setChecked(int id, bool checked) {
  HWND c = control(id);
  // BM_SETCHECK goes to buttons alone; other ids are ignored. It sends no BN_CLICKED, so setting a
  // check from code does not come back as onCommand().
  if (c != nullptr && isButton(c)) {
    SendMessageW(c, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

bool MainDialog::isChecked(int id) const {
  HWND c = control(id);
  // False as well for a missing control, one that is not a button, and a box in the indeterminate
  // state.
  return c != nullptr && isButton(c) && SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void MainDialog::enableControl(int id, bool enabled) {
  if (HWND c = control(id)) {
    EnableWindow(c, enabled ? TRUE : FALSE);
  }
}

bool MainDialog::isControlEnabled(int id) const {
  HWND c = control(id);
  return c != nullptr && IsWindowEnabled(c) != FALSE;
}

void MainDialog::showControl(int id, bool shown) {
  if (HWND c = control(id)) {
    ShowWindow(c, shown ? SW_SHOW : SW_HIDE);
  }
}

bool MainDialog::isControlShown(int id) const {
  HWND c = control(id);
  // Reads the control's own style bit. IsWindowVisible would also require the dialog to be visible
  // and so report false for a shown control before the dialog appears.
  return c != nullptr && (GetWindowLongPtrW(c, GWL_STYLE) & WS_VISIBLE) != 0;
}

void MainDialog::setControlText(int id, std::string_view utf8) {
  if (HWND c = control(id)) {
    SetWindowTextW(c, widen(utf8).c_str());
    // Erases as well, so that nothing of a longer old text is left behind.
    InvalidateRect(c, nullptr, TRUE);
  }
}

std::string MainDialog::controlText(int id) const {
  HWND c = control(id);
  return c == nullptr ? std::string() : windowText(c);
}

void MainDialog::setSliderRange(int id, int minimum, int maximum) {
  // The slider test matters because the TBM_ messages are numbered from WM_USER, and a control of
  // another class would take the same number for something else.
  if (HWND c = control(id); c != nullptr && slider(id) != nullptr) {
    // The minimum is set without a redraw and the maximum with one, so the trackbar is drawn once
    // for the pair.
    SendMessageW(c, TBM_SETRANGEMIN, FALSE, minimum);
    SendMessageW(c, TBM_SETRANGEMAX, TRUE, maximum);
  }
}

void MainDialog::setSliderPosition(int id, int position) {
  if (HWND c = control(id); c != nullptr && slider(id) != nullptr) {
    // The trackbar limits the position to its current range, so a new range has to be set before a
    // position that needs it. TBM_SETPOS sends no WM_HSCROLL, so the handler is not called.
    SendMessageW(c, TBM_SETPOS, TRUE, position);
  }
}

int MainDialog::sliderPosition(int id) const {
  HWND c = control(id);
  return c != nullptr && slider(id) != nullptr ? static_cast<int>(SendMessageW(c, TBM_GETPOS, 0, 0))
                                               : 0;
}

void MainDialog::setSliderPageSize(int id, int page_size) {
  if (HWND c = control(id); c != nullptr && slider(id) != nullptr) {
    SendMessageW(c, TBM_SETPAGESIZE, 0, page_size);
  }
}

void MainDialog::setSliderPrimaryColor(int id, Colour colour) {
  // Needs no window: the colour is kept in the drawing object made by the constructor.
  if (auto found = sliders_.find(id); found != sliders_.end()) {
    found->second->setPrimaryColor(colorRef(colour));
  }
}

Colour MainDialog::sliderPrimaryColor(int id) const {
  const CustomDrawSlider* s = slider(id);
  return s == nullptr ? Colour{} : fromColorRef(s->primaryColor());
}

void MainDialog::setSliderTickMarks(int id, bool on) {
  if (auto found = sliders_.find(id); found != sliders_.end()) {
    found->second->tick_marks = on;
    InvalidateRect(control(id), nullptr, TRUE);
  }
}

void MainDialog::setImageButtonBitmaps(int id, ImageButtonBitmaps bitmaps) {
  if (auto found = image_buttons_.find(id); found != image_buttons_.end()) {
    // Stores the identifiers without repainting; redrawImageButton() makes a change visible.
    found->second->normal_id = bitmaps.normal;
    found->second->pressed_id = bitmaps.pressed;
    found->second->disabled_id = bitmaps.disabled;
  }
}

ImageButtonBitmaps MainDialog::imageButtonBitmaps(int id) const {
  const ImageButton* b = find(image_buttons_, id);
  return b == nullptr ? ImageButtonBitmaps{}
                      : ImageButtonBitmaps{b->normal_id, b->pressed_id, b->disabled_id};
}

void MainDialog::redrawImageButton(int id) {
  const ImageButton* b = find(image_buttons_, id);
  if (HWND c = control(id); c != nullptr && b != nullptr) {
    b->redraw(c);
  }
}

bool MainDialog::setPictureBitmap(int id, int bitmap_id) {
  auto found = pictures_.find(id);
  // False for an id that is not a picture, too, without trying to load anything.
  return found != pictures_.end() && found->second->setBitmap(bitmap_id);
}

void MainDialog::setPolygonButtonLook(int id, int bevel, Colour face) {
  if (auto found = polygon_buttons_.find(id); found != polygon_buttons_.end()) {
    found->second->bevel = bevel;
    found->second->setFace(colorRef(face));
    InvalidateRect(control(id), nullptr, TRUE);
  }
}

void MainDialog::setToolTip(int id, std::string_view utf8) {
  HWND c = control(id);
  if (c == nullptr || window_ == nullptr) {
    return;
  }
  // One tooltip window serves the whole dialog and is made at the first request. The dialog owns
  // it, so the system destroys the two together.
  if (tooltip_ == nullptr) {
    tooltip_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (tooltip_ == nullptr) {
      return;
    }
    // Setting a maximum width, here 400 pixels, also lets long tips break into several lines.
    SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 400);
  }
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = window_;
  tool.uId = static_cast<UINT_PTR>(id);
  // A tool is known by the pair of window and id, so the old one is removed first and a second
  // call replaces the tip. Where there is none the deletion does nothing. An empty text stops
  // after this step and so removes the tip.
  SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  tips_.erase(id);
  if (utf8.empty()) {
    return;
  }
  tips_[id] = widen(utf8);
  tool.uFlags = TTF_SUBCLASS;
  // The tool is an area of the dialog rather than a window of its own. Its rectangle is fixed here
  // in client coordinates, so a control that is moved or resized later needs another call.
  GetWindowRect(c, &tool.rect);
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&tool.rect), 2);
  tool.lpszText = tips_[id].data();
  SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

std::string MainDialog::toolTip(int id) const {
  const auto it = tips_.find(id);
  return it == tips_.end() ? std::string() : narrow(it->second);
}

void MainDialog::setCaption(std::string_view utf8) {
  HWND caption = control(item::kCaption);
  if (caption == nullptr) {
    return;
  }
  SetWindowTextW(caption, widen(utf8).c_str());
  // The title strip behind the text is repainted with it.
  RECT r{};
  GetWindowRect(caption, &r);
  // Turns the two corners from screen coordinates into the dialog's client coordinates, which
  // InvalidateRect expects.
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
  InvalidateRect(window_, &r, TRUE);
}

void MainDialog::setTaskbarText(std::string_view utf8) {
  if (window_ != nullptr) {
    SetWindowTextW(window_, widen(utf8).c_str());
  }
}

int MainDialog::displayDpiX() const {
  // While there is no window the null handle gives the screen's device context, so the resolution
  // can be asked for before create().
  HDC dc = GetDC(window_);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(window_, dc);
  return dpi;
}

void MainDialog::setTitleBarHeight(int pixels) {
  title_height_ = pixels;
  if (window_ != nullptr) {
    InvalidateRect(window_, nullptr, TRUE);
  }
}

bool MainDialog::setSmallIcon(int icon_id) {
  HICON small_icon = loadIconResource(icon_id, GetSystemMetrics(SM_CXSMICON));
  // On failure the icons set earlier stay in use.
  if (small_icon == nullptr || window_ == nullptr) {
    return false;
  }
  HICON big_icon = loadIconResource(icon_id, GetSystemMetrics(SM_CXICON));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon));
  if (big_icon != nullptr) {
    // The taskbar and the window switcher show the large one.
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon));
  }
  // Destroyed only after WM_SETICON has put the new one in place, because the window uses the
  // handle it was given and makes no copy.
  if (small_icon_ != nullptr) {
    DestroyIcon(small_icon_);
  }
  if (big_icon_ != nullptr) {
    DestroyIcon(big_icon_);
  }
  small_icon_ = small_icon;
  big_icon_ = big_icon;
  return true;
}

void MainDialog::repaintNow() {
  if (window_ != nullptr) {
    // Sends WM_PAINT at once, past the message queue, if some part awaits painting; otherwise it
    // does nothing.
    UpdateWindow(window_);
  }
}

void MainDialog::minimizeWindow() {
  if (window_ != nullptr) {
    ShowWindow(window_, SW_SHOWMINIMIZED);
  }
}

void MainDialog::destroyWindow() {
  // Set before the window goes, so that an IDCANCEL arriving meanwhile does not reach onCancel().
  destroying_ = true;
  if (window_ != nullptr) {
    DestroyWindow(window_);
  }
}

void MainDialog::startDialogTimer(int timer_id, int milliseconds) {
  if (window_ != nullptr) {
    // Without a callback the timer arrives as WM_TIMER and reaches onTimer() with this id. It
    // repeats until stopped, and starting an id that is already running replaces its interval.
    SetTimer(window_, static_cast<UINT_PTR>(timer_id), static_cast<UINT>(milliseconds), nullptr);
  }
}

void MainDialog::stopDialogTimer(int timer_id) {
  if (window_ != nullptr) {
    // A WM_TIMER already in the queue is not removed, so one more onTimer() call can follow.
    KillTimer(window_, static_cast<UINT_PTR>(timer_id));
  }
}

void MainDialog::postToUiThread(std::function<void()> task) {
  // Queued before the message is posted, so the window's thread cannot handle kRunTasks before the
  // task is there.
  tasks_.push(std::move(task));
  HWND target = nullptr;
  {
    const std::lock_guard lock(window_mutex_);
    target = window_;
  }
  // With no window nothing is posted for the task. The lock is already released here; should the
  // window vanish in between, the post fails and the task is not run by it.
  if (target != nullptr) {
    PostMessageW(target, kRunTasks, 0, 0);
  }
}

// Called from the kRunTasks message, hence on the thread that made the window, where tasks may
// touch the controls.
void MainDialog::runPostedTasks() { tasks_.runAll(); }

}  // namespace qorvane::ui::win32
