/*
 * Holds a dialog's control state in memory. Setters store the latest value per control id, getters
 * answer from those maps with a default for an id that was never set, and several setters also add
 * a line to the log. Simulated user input writes the new state directly and then calls the
 * registered handler, so the logic reads the new value while the log gains no line for the user's
 * own action. Posted tasks wait in a queue behind a mutex until pump() runs them; the control
 * state has no lock and belongs to the test thread.
 */
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/logic/dialog_view.h"

namespace qorvane::ui::testing {

// A view that keeps each control's state and a log of every change, for asserting what the
// dialog's logic did. The test thread plays the user-interface thread: tasks posted from
// other threads wait until the test runs them with pump().
class RecordingView final : public DialogView {
 public:
  // The handler is not owned. It must be set before click() or scroll(), which call it without a
  // null check.
  void setEventHandler(DialogEvents* handler) override { handler_ = handler; }
  bool hasControl(int) const override { return true; }
  void setChecked(int id, bool c) override {
    note(id, "check", c);
    checked_[id] = c;
  }
  bool isChecked(int id) const override { return checked_.count(id) != 0 && checked_.at(id); }
  void enableControl(int id, bool e) override {
    // An armed failure comes before the log and the stored state, so a failed call changes
    // neither. It is disarmed before the throw, so a retry on the same control succeeds.
    if (id == fail_next_enable_) {
      fail_next_enable_ = 0;
      throw std::runtime_error("the control failed");
    }
    note(id, "enable", e);
    enabled_[id] = e;
  }
  bool isControlEnabled(int id) const override {
    // A control that was never touched counts as enabled, whereas an untouched check box counts as
    // unchecked.
    return enabled_.count(id) == 0 || enabled_.at(id);
  }
  void showControl(int, bool) override {}
  bool isControlShown(int) const override { return true; }
  void setControlText(int id, std::string_view t) override { texts_[id] = std::string(t); }
  std::string controlText(int id) const override {
    return texts_.count(id) != 0 ? texts_.at(id) : std::string();
  }
  void setToolTip(int id, std::string_view t) override { tips_[id] = std::string(t); }
  std::string toolTip(int id) const override {
    return tips_.count(id) != 0 ? tips_.at(id) : std::string();
  }
  void setSliderRange(int id, int min, int max) override { ranges_[id] = {min, max}; }
  void setSliderPosition(int id, int p) override {
    note(id, "pos", p);
    positions_[id] = p;
  }
  int sliderPosition(int id) const override {
    return positions_.count(id) != 0 ? positions_.at(id) : 0;
  }
  void setSliderPageSize(int, int) override {}
  void setSliderPrimaryColor(int id, Colour c) override {
    // The log holds only ints, so the colour is reduced to its red channel: 255 logs 1, 127 logs
    // 0, anything else logs -1. The full colour stays in colours_.
    note(id, "colour", c.red == 255 ? 1 : c.red == 127 ? 0 : -1);
    colours_[id] = c;
  }
  Colour sliderPrimaryColor(int id) const override {
    return colours_.count(id) != 0 ? colours_.at(id) : Colour{};
  }
  void setSliderTickMarks(int id, bool on) override { ticks_[id] = on; }
  void setImageButtonBitmaps(int id, ImageButtonBitmaps b) override {
    note(id, "icon", b.normal);
    icons_[id] = b;
  }
  ImageButtonBitmaps imageButtonBitmaps(int id) const override {
    return icons_.count(id) != 0 ? icons_.at(id) : ImageButtonBitmaps{};
  }
  void redrawImageButton(int id) override { ++redraws_[id]; }
  bool setPictureBitmap(int id, int bitmap) override {
    pictures_[id] = bitmap;
    return true;
  }
  void setPolygonButtonLook(int id, int bevel, Colour) override { bevels_[id] = bevel; }
  void setCaption(std::string_view t) override { caption = std::string(t); }
  void setTaskbarText(std::string_view t) override { taskbar = std::string(t); }
  int displayDpiX() const override { return dpi; }
  void setTitleBarHeight(int px) override { title_height = px; }
  bool setSmallIcon(int id) override {
    small_icon = id;
    return true;
  }
  void repaintNow() override {}
  void minimizeWindow() override { ++minimized; }
  void destroyWindow() override { ++destroyed; }
  void startDialogTimer(int, int) override { ++timers_started; }
  void stopDialogTimer(int) override {}
  void postToUiThread(std::function<void()> task) override {
    // The queue and its counter change under one lock, so posts() agrees with what was queued.
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
    ++posts_;
  }
  // Tasks posted so far, from any thread.
  int posts() const {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  void runPostedTasks() override { pump(); }

  // Runs the posted tasks (on the calling thread); returns how many ran.
  int pump() {
    // The queue is checked again after each task, so a task posted by a running task also runs in
    // this call: one task that posts one more gives 2.
    int n = 0;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) {
          return n;
        }
        // The task is taken out under the lock but run after its release. A task may post again,
        // and locking this non-recursive mutex twice on one thread would be undefined.
        task = std::move(posted_.front());
        posted_.pop_front();
      }
      task();
      ++n;
    }
  }

  // A click as the toolkit reports it (an auto check box has toggled itself first).
  // The next enableControl for this control throws instead of acting, once.
  void failNextEnable(int id) { fail_next_enable_ = id; }
  bool enableFailurePending() const { return fail_next_enable_ != 0; }

  void click(int id, bool toggles = false) {
    if (toggles) {
      // Written straight to the map rather than through setChecked(), so the toggle leaves no
      // "check" line in the log.
      checked_[id] = !isChecked(id);
    }
    handler_->onCommand(id);
  }
  void scroll(int id, int position, SliderChange code) {
    // The position is stored first, so a handler that reads sliderPosition() sees where the user
    // moved it.
    positions_[id] = position;
    handler_->onScroll(id, code);
  }

  // "id:what=value" for every change, in order.
  std::vector<std::string> log;
  std::string caption;
  std::string taskbar;
  int dpi = 96;
  int title_height = 0;
  int small_icon = 0;
  int minimized = 0;
  int destroyed = 0;
  int timers_started = 0;
  std::map<int, int> redraws_;
  std::map<int, int> pictures_;
  std::map<int, int> bevels_;
  std::map<int, std::pair<int, int>> ranges_;
  std::map<int, bool> ticks_;

 private:
  // Bools arrive as 1 or 0, so setChecked(5, true) logs "5:check=1".
  void note(int id, const char* what, int value) {
    log.push_back(std::to_string(id) + ":" + what + "=" + std::to_string(value));
  }

  DialogEvents* handler_ = nullptr;
  std::map<int, bool> checked_;
  std::map<int, bool> enabled_;
  int fail_next_enable_ = 0;
  std::map<int, std::string> texts_;
  std::map<int, std::string> tips_;
  std::map<int, int> positions_;
  std::map<int, Colour> colours_;
  std::map<int, ImageButtonBitmaps> icons_;
  // Mutable so that the const posts() can lock it.
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  // Counts every post and is not lowered by pump().
  int posts_ = 0;
};

}  // namespace qorvane::ui::testing
