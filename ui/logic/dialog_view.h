#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The seam between the main dialog's logic and whatever draws it. Everything is keyed by the
// control identifiers of ui/dialog_ids.h; nothing here names a toolkit type, so the logic
// builds and tests without one and each platform supplies its own view.
namespace qorvane::ui {

struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend constexpr bool operator==(Colour, Colour) = default;
};

// Notification codes a slider reports, numbered as the logic expects them. The logic acts on
// codes 0 to 4 only; the view reports the others too so that the logic can ignore them.
enum class SliderChange : std::uint8_t {
  kStepDown,   // arrow Left/Up, wheel away from the user: one step down in value
  kStepUp,     // arrow Right/Down, wheel towards the user: one step up
  kPageDown,   // Page Up, a click on the channel left of the thumb: a page down in value
  kPageUp,     // Page Down, a click on the channel right of the thumb
  kDragEnded,  // once, when a drag of the thumb ends
  kDragging,   // while the thumb is dragged
  kToMinimum,  // Home
  kToMaximum,  // End
  kEnded,      // after every key release, mouse release or wheel step
};
// Whether a change settles on a value the box should get (a step, a page, the end of a drag).
constexpr bool settlesValue(SliderChange change) {
  return change == SliderChange::kStepDown || change == SliderChange::kStepUp ||
         change == SliderChange::kPageDown || change == SliderChange::kPageUp ||
         change == SliderChange::kDragEnded;
}

// Bitmap resource identifiers of an image button. 0 for pressed means "use normal"; 0 for
// disabled means "draw the normal bitmap dithered".
struct ImageButtonBitmaps {
  int normal = 0;
  int pressed = 0;
  int disabled = 0;
  friend constexpr bool operator==(ImageButtonBitmaps, ImageButtonBitmaps) = default;
};

// What the view reports. All calls arrive on the user-interface thread.
class DialogEvents {
 public:
  virtual ~DialogEvents() = default;
  // A click on a push button, check box, radio button or image button. Check boxes and radio
  // buttons have already changed their check state when this arrives.
  virtual void onCommand(int control_id) = 0;
  // A slider action; the slider already shows its new position.
  virtual void onScroll(int slider_id, SliderChange change) = 0;
  // A timer started with startDialogTimer() has fired.
  virtual void onTimer(int timer_id) = 0;
  // The window is being closed by the system (Alt+F4, the window manager's close). The view
  // closes afterwards whatever the handler does.
  virtual void onCancel() = 0;
};

class DialogView {
 public:
  virtual ~DialogView() = default;

  // The handler stays owned by the caller; nullptr stops reporting.
  virtual void setEventHandler(DialogEvents* handler) = 0;

  // Any control of the template. Unknown identifiers are ignored (getters answer false, 0 or
  // an empty text).
  virtual bool hasControl(int id) const = 0;
  virtual void setChecked(int id, bool checked) = 0;  // reports no command
  virtual bool isChecked(int id) const = 0;
  virtual void enableControl(int id, bool enabled) = 0;
  virtual bool isControlEnabled(int id) const = 0;
  virtual void showControl(int id, bool shown) = 0;
  virtual bool isControlShown(int id) const = 0;
  virtual void setControlText(int id, std::string_view utf8) = 0;
  virtual std::string controlText(int id) const = 0;
  // The text shown while the pointer rests on a control, enabled or not, and given to
  // assistive tools as its description; empty text removes it.
  virtual void setToolTip(int id, std::string_view utf8) = 0;
  virtual std::string toolTip(int id) const = 0;

  // Sliders (1000, 1001, 1002). Every change is drawn right away.
  virtual void setSliderRange(int id, int minimum, int maximum) = 0;
  virtual void setSliderPosition(int id, int position) = 0;
  virtual int sliderPosition(int id) const = 0;
  virtual void setSliderPageSize(int id, int page_size) = 0;
  // Takes effect at the slider's next paint, as enabling or disabling it causes one.
  virtual void setSliderPrimaryColor(int id, Colour colour) = 0;
  virtual Colour sliderPrimaryColor(int id) const = 0;
  virtual void setSliderTickMarks(int id, bool on) = 0;

  // Image buttons (1023, 1033, 1034). Setting the identifiers does not redraw; ask for it.
  virtual void setImageButtonBitmaps(int id, ImageButtonBitmaps bitmaps) = 0;
  virtual ImageButtonBitmaps imageButtonBitmaps(int id) const = 0;
  virtual void redrawImageButton(int id) = 0;

  // Pictures (1032, 1042, 1045 to 1050): false when the bitmap cannot be loaded, in which
  // case the picture keeps what it showed.
  virtual bool setPictureBitmap(int id, int bitmap_id) = 0;
  // Polygon buttons (1014, 1016, 1043, 1044): the painted outline's corner and the face.
  // The button's clickable shape, fixed when it was created, does not change.
  virtual void setPolygonButtonLook(int id, int bevel, Colour face) = 0;

  // The window.
  virtual void setCaption(std::string_view utf8) = 0;      // caption text 1038, repainted
  virtual void setTaskbarText(std::string_view utf8) = 0;  // the window's own title
  virtual int displayDpiX() const = 0;  // logical pixels per inch of the window's screen
  virtual void setTitleBarHeight(int pixels) = 0;
  virtual bool setSmallIcon(int icon_id) = 0;
  virtual void repaintNow() = 0;
  virtual void minimizeWindow() = 0;
  virtual void destroyWindow() = 0;  // closes without reporting onCancel

  // Timers, identified by the caller; starting a running timer restarts it.
  virtual void startDialogTimer(int timer_id, int milliseconds) = 0;
  virtual void stopDialogTimer(int timer_id) = 0;

  // Runs `task` on the user-interface thread; callable from any thread. Tasks run in the
  // order posted, from the event loop or from runPostedTasks().
  virtual void postToUiThread(std::function<void()> task) = 0;
  // Runs the posted tasks now; for the user-interface thread while it waits for another
  // thread that may be waiting on one of them.
  virtual void runPostedTasks() = 0;
};

}  // namespace qorvane::ui
