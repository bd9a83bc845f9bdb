#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "app/device_identities.h"
#include "app/persisted_state.h"
#include "app/restore.h"
#include "app/settings_file.h"
#include "device/device_control.h"
#include "platform/platform.h"
#include "ui/logic/dialog_controls.h"
#include "ui/logic/poll_thread.h"

namespace qorvane::ui {

// The main dialog's behaviour without a toolkit: initialisation with the probe pass and the
// restore, the HDCP and exit commands, the audio handlers, device arrival and removal, and
// the poll thread. Everything but the notification hand-over runs on the user-interface
// thread; the toolkit forwards clicks and slider actions here and calls run_ui_tasks() when
// the UiWaker asks for it.
class MainDialogLogic final {
 public:
  MainDialogLogic(const Platform& platform, device::DeviceControl& device,
                  std::filesystem::path settings_path, DialogControls& controls, UiWaker& waker);
  ~MainDialogLogic();
  MainDialogLogic(const MainDialogLogic&) = delete;
  MainDialogLogic& operator=(const MainDialogLogic&) = delete;

  static constexpr const char* kConnected = "Qorvane";
  static constexpr const char* kNotConnected = "Qorvane (No device connected)";
  static constexpr Clock::Duration kRemovalSettle{1000};

  void OnInitDialog();
  bool ProbeConfiguredDevices();
  void ShowConnectionStatus(bool connected);
  void DisableDeviceControls();

  // A click on an item (buttons and check boxes, after an auto check box toggled itself).
  void on_command(int item);
  // A slider action with its trackbar notification code.
  void on_hscroll(int item, int code);
  // Device-change events, on the user-interface thread.
  void on_device_change(std::uint32_t event_type);
  // Closing through the window manager (the cancel path): no save, the key stays open.
  void on_cancel();
  // Runs the pending control changes of the poll thread and the device events handed over
  // from the notifier's thread.
  void run_ui_tasks();

  bool device_present() const { return device_present_.load(); }
  const app::MuteStates& mutes() const { return mutes_; }
  int model_code() const { return model_code_; }
  PollThread& poll_thread() { return *poll_; }
  bool closed() const { return closed_; }

 private:
  void apply_restore(const app::RestoredState& r);
  void restore();
  void icon_click(int icon);
  void end_dialog();

  const Platform& platform_;
  device::DeviceControl& device_;
  DialogControls& controls_;
  UiWaker& waker_;
  app::Settings settings_;
  app::DeviceIdentityList identities_;
  app::PersistedState state_;
  app::MuteStates mutes_;
  std::atomic<bool> device_present_{false};
  int model_code_ = 0;
  bool closed_ = false;
  std::unique_ptr<PollThread> poll_;
  std::unique_ptr<DeviceNotifier::Subscription> subscription_;

  std::mutex events_mutex_;
  std::deque<std::uint32_t> events_;
};

}  // namespace qorvane::ui
