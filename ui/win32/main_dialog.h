#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ui/logic/dialog_view.h"
#include "ui/logic/posted_tasks.h"
#include "ui/win32/custom_controls.h"

namespace qorvane::ui::win32 {

// The main dialog as a native window made from dialog template 101: a pop-up window with a
// thin border, a white title strip of its own drawing that moves the window when dragged, and
// the template's items with the custom controls attached. Modeless: the program runs the
// message loop (see runMessageLoop) so that it can keep Enter and Escape from the dialog.
class MainDialog final : public DialogView {
 public:
  // The message that runs the tasks of postToUiThread().
  static constexpr UINT kRunTasks = WM_APP + 1;

  MainDialog();
  ~MainDialog() override;
  MainDialog(const MainDialog&) = delete;
  MainDialog& operator=(const MainDialog&) = delete;

  // Creates the window, hidden; false when the template cannot be made into one.
  bool create();
  HWND window() const { return window_; }
  HWND control(int id) const;
  int titleBarHeight() const { return title_height_; }
  RECT dragZone() const { return drag_zone_; }
  const CustomDrawSlider* slider(int id) const;
  const PolygonButton* polygonButton(int id) const;
  const BitmapPicture* picture(int id) const;

  // Runs messages until the window is gone or WM_QUIT arrives; Enter and Escape key presses
  // reach the dialog with their key code cleared.
  static int runMessageLoop(HWND dialog);

  // DialogView
  void setEventHandler(DialogEvents* handler) override { handler_ = handler; }
  bool hasControl(int id) const override;
  void setChecked(int id, bool checked) override;
  bool isChecked(int id) const override;
  void enableControl(int id, bool enabled) override;
  bool isControlEnabled(int id) const override;
  void showControl(int id, bool shown) override;
  bool isControlShown(int id) const override;
  void setControlText(int id, std::string_view utf8) override;
  std::string controlText(int id) const override;
  void setSliderRange(int id, int minimum, int maximum) override;
  void setSliderPosition(int id, int position) override;
  int sliderPosition(int id) const override;
  void setSliderPageSize(int id, int page_size) override;
  void setSliderPrimaryColor(int id, Colour colour) override;
  Colour sliderPrimaryColor(int id) const override;
  void setSliderTickMarks(int id, bool on) override;
  void setImageButtonBitmaps(int id, ImageButtonBitmaps bitmaps) override;
  ImageButtonBitmaps imageButtonBitmaps(int id) const override;
  void redrawImageButton(int id) override;
  bool setPictureBitmap(int id, int bitmap_id) override;
  void setPolygonButtonLook(int id, int bevel, Colour face) override;
  void setToolTip(int id, std::string_view utf8) override;
  std::string toolTip(int id) const override;
  void setCaption(std::string_view utf8) override;
  void setTaskbarText(std::string_view utf8) override;
  int displayDpiX() const override;
  void setTitleBarHeight(int pixels) override;
  bool setSmallIcon(int icon_id) override;
  void repaintNow() override;
  void minimizeWindow() override;
  void destroyWindow() override;
  void startDialogTimer(int timer_id, int milliseconds) override;
  void stopDialogTimer(int timer_id) override;
  void postToUiThread(std::function<void()> task) override;
  void runPostedTasks() override;

 private:
  static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wp, LPARAM lp);
  INT_PTR handle(UINT message, WPARAM wp, LPARAM lp);
  void attachControls();
  HBRUSH controlColour(HDC dc, HWND control);
  void paint();
  void command(int id, int code, HWND control);
  void recomputeDragZone();

  HWND window_ = nullptr;
  DialogEvents* handler_ = nullptr;
  bool destroying_ = false;
  int title_height_ = 32;
  RECT drag_zone_{};
  std::map<int, std::unique_ptr<CustomDrawSlider>> sliders_;
  std::map<int, std::unique_ptr<ImageButton>> image_buttons_;
  std::map<int, std::unique_ptr<PolygonButton>> polygon_buttons_;
  std::map<int, std::unique_ptr<BitmapPicture>> pictures_;
  HBRUSH background_brush_ = nullptr;
  HBRUSH caption_brush_ = nullptr;
  HFONT label_font_ = nullptr;
  HICON small_icon_ = nullptr;
  HICON big_icon_ = nullptr;
  // One tooltip window for every control; each tool is the control's area of the dialog, so
  // that a disabled control (which gets no mouse messages) shows its tooltip too.
  HWND tooltip_ = nullptr;
  std::map<int, std::wstring> tips_;
  std::mutex window_mutex_;  // guards window_ against posting threads
  PostedTasks tasks_;
};

}  // namespace qorvane::ui::win32
