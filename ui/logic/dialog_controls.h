#pragma once

#include <string_view>

#include "ui/logic/control_ids.h"

namespace qorvane::ui {

// The dialog's controls as its logic drives them, keyed by item identifier. Calls come on
// the user-interface thread only. A toolkit implements it (Qt widgets; a native dialog).
class DialogControls {
 public:
  DialogControls() = default;
  DialogControls(const DialogControls&) = delete;
  DialogControls& operator=(const DialogControls&) = delete;
  virtual ~DialogControls() = default;

  virtual void set_checked(int item, bool checked) = 0;
  virtual bool checked(int item) const = 0;
  virtual void set_enabled(int item, bool enabled) = 0;
  virtual void set_text(int item, std::string_view text) = 0;

  virtual void set_slider_range(int item, int min, int max) = 0;
  virtual void set_slider_position(int item, int position) = 0;
  virtual int slider_position(int item) const = 0;
  virtual void set_slider_primary_color(int item, Rgb color) = 0;
  virtual void set_slider_tick_marks(int item, bool on) = 0;
  virtual void set_slider_page_size(int item, int page) = 0;

  // Sets an icon button's normal, pressed and disabled bitmaps and repaints it.
  virtual void set_icon_bitmaps(int item, int normal, int pressed, int disabled) = 0;
  virtual void set_picture(int item, int bitmap) = 0;

  // The caption and the window.
  virtual void show_caption(std::string_view text) = 0;  // sets item 1038 and repaints behind it
  virtual void set_window_title(std::string_view text) = 0;
  virtual void repaint_now() = 0;
  virtual void minimize() = 0;
  virtual void close_window() = 0;
};

// Lets another thread ask the user-interface thread to run the dialog's pending control
// changes: wake() must make the user-interface thread call DialogLogic::run_ui_tasks() soon.
class UiWaker {
 public:
  UiWaker() = default;
  UiWaker(const UiWaker&) = delete;
  UiWaker& operator=(const UiWaker&) = delete;
  virtual ~UiWaker() = default;
  virtual void wake() = 0;
};

}  // namespace qorvane::ui
