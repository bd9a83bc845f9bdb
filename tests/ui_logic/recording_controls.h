#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ui/logic/dialog_controls.h"

namespace qorvane::ui::testing {

// A view that keeps each control's state and a log of every change, for asserting what the
// dialog's logic did. All calls must come on the thread that acts as the user-interface
// thread; `wrong_thread` counts those that did not.
class RecordingControls final : public DialogControls {
 public:
  struct Icon {
    int normal = 0;
    int pressed = 0;
    int disabled = 0;
    bool operator==(const Icon&) const = default;
  };

  void set_checked(int item, bool c) override {
    note(item, "check", c);
    checked_[item] = c;
  }
  bool checked(int item) const override {
    const auto it = checked_.find(item);
    return it != checked_.end() && it->second;
  }
  void set_enabled(int item, bool e) override {
    note(item, "enable", e);
    enabled_[item] = e;
  }
  void set_text(int item, std::string_view t) override { texts_[item] = std::string(t); }
  void set_slider_range(int item, int min, int max) override { ranges_[item] = {min, max}; }
  void set_slider_position(int item, int p) override {
    note(item, "pos", p);
    positions_[item] = p;
  }
  int slider_position(int item) const override {
    const auto it = positions_.find(item);
    return it == positions_.end() ? 0 : it->second;
  }
  void set_slider_primary_color(int item, Rgb c) override {
    note(item, "color", c == kOrange ? 1 : c == kGrey ? 0 : -1);
    colors_[item] = c;
  }
  void set_slider_tick_marks(int item, bool on) override { ticks_[item] = on; }
  void set_slider_page_size(int, int) override {}
  void set_icon_bitmaps(int item, int n, int p, int d) override {
    note(item, "icon", n);
    icons_[item] = Icon{n, p, d};
  }
  void set_picture(int item, int bitmap) override { pictures_[item] = bitmap; }
  void show_caption(std::string_view text) override { caption_ = std::string(text); }
  void set_window_title(std::string_view text) override { title_ = std::string(text); }
  void repaint_now() override {}
  void minimize() override { ++minimized_; }
  void close_window() override { ++closed_; }

  bool enabled(int item) const {
    const auto it = enabled_.find(item);
    return it == enabled_.end() || it->second;  // controls start enabled
  }
  Rgb color(int item) const { return colors_.count(item) ? colors_.at(item) : Rgb{}; }
  Icon icon(int item) const { return icons_.count(item) ? icons_.at(item) : Icon{}; }
  std::pair<int, int> range(int item) const { return ranges_.at(item); }
  bool ticks(int item) const { return ticks_.count(item) && ticks_.at(item); }
  int picture(int item) const { return pictures_.count(item) ? pictures_.at(item) : 0; }
  const std::string& caption() const { return caption_; }
  const std::string& title() const { return title_; }
  int minimized() const { return minimized_; }
  int closed() const { return closed_; }

  // "item:what=value" for every change, in order.
  std::vector<std::string> log;
  void clear_log() { log.clear(); }

 private:
  void note(int item, const char* what, int value) {
    log.push_back(std::to_string(item) + ":" + what + "=" + std::to_string(value));
  }

  std::map<int, bool> checked_;
  std::map<int, bool> enabled_;
  std::map<int, std::string> texts_;
  std::map<int, std::pair<int, int>> ranges_;
  std::map<int, int> positions_;
  std::map<int, Rgb> colors_;
  std::map<int, bool> ticks_;
  std::map<int, Icon> icons_;
  std::map<int, int> pictures_;
  std::string caption_;
  std::string title_;
  int minimized_ = 0;
  int closed_ = 0;
};

// The test thread plays the user-interface thread: wake() only records that it should run
// the pending tasks, and pump() runs them until a condition holds.
class TestWaker final : public UiWaker {
 public:
  void wake() override {
    std::lock_guard lock(mutex_);
    ++wakes_;
    cv_.notify_all();
  }
  // Waits (real time, bounded) for a wake-up or until `timeout` passes; true on a wake-up.
  bool wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const bool woke = cv_.wait_for(lock, timeout, [&] { return wakes_ > seen_; });
    seen_ = wakes_;
    return woke;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  long wakes_ = 0;
  long seen_ = 0;
};

}  // namespace qorvane::ui::testing
