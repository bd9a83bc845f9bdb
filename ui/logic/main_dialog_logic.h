#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "app/device_identities.h"
#include "app/persisted_state.h"
#include "app/probe_pass.h"
#include "app/restore.h"
#include "app/settings_file.h"
#include "device/device_control.h"
#include "platform/platform.h"
#include "ui/logic/control_look.h"
#include "ui/logic/dialog_ids.h"
#include "ui/logic/dialog_view.h"
#include "ui/logic/poll_thread.h"
#include "ui/logic/view_helpers.h"

namespace qorvane::ui {

// The main dialog's behaviour without a toolkit: initialisation with the probe pass and the
// restore, the HDCP and exit commands, the audio handlers, device arrival and removal, and
// the poll thread. It drives the controls through the view and takes the view's events;
// everything runs on the user-interface thread (device notifications are posted to it).
class MainDialogLogic final : public DialogEvents {
 public:
  // `spawn` starts the poll thread (std::thread when empty).
  MainDialogLogic(const Platform& platform, device::DeviceControl& device,
                  std::filesystem::path settings_path, DialogView& view,
                  PollThread::Spawn spawn = {});
  ~MainDialogLogic() override;
  MainDialogLogic(const MainDialogLogic&) = delete;
  MainDialogLogic& operator=(const MainDialogLogic&) = delete;

  static constexpr const char* kConnected = kCaptionConnected;
  static constexpr const char* kNotConnected = kCaptionNotConnected;
  static constexpr Clock::Duration kRemovalSettle{1000};

  // Starts the probe pass on a thread of its own, so that the window can build its controls
  // while the pass waits for the box; initialize() then takes its outcome. Without this
  // call initialize() probes on the calling thread. Nothing else may use the logic until
  // initialize() has run.
  void startProbe();
  void initialize();
  bool probeConfiguredDevices();
  void showConnectionStatus(bool connected);
  void disableDeviceControls();

  // A click on an item (buttons and check boxes, after an auto check box toggled itself).
  void onCommand(int item) override;
  // A slider moved.
  void onScroll(int item, SliderChange change) override;
  // No dialog timer is ever started.
  void onTimer(int /*timer_id*/) override {}
  // Closing through the window manager (the cancel path): no save, the key stays open.
  void onCancel() override;
  // Device-change events, on the user-interface thread.
  void onDeviceChange(DeviceEventKind kind);
  // How the dialog ended: true when through the cancel path.
  bool cancelled() const { return cancelled_; }

  bool devicePresent() const { return device_present_.load(); }
  const app::MuteStates& mutes() const { return mutes_; }
  // The open box's model code; nullopt before a box answered or when it could not be read.
  std::optional<device::ModelCode> modelCode() const { return model_code_; }
  PollThread& pollThread() { return *poll_; }
  bool closed() const { return closed_; }
  // Waits until the value on its way to the state store, if any, is stored.
  void flushStoredValues() { state_.flush(); }

 private:
  // Opens the stored values of the box the probe found.
  void openBoxKey();
  // Restores the box's settings and shows them.
  void restore(Occasion occasion);
  void iconClick(int icon);
  // Stores a value in the background; a value that cannot be kept is traced and otherwise
  // ignored, as the dialog has no place to say so.
  void keepValue(std::string_view name, std::uint32_t value);
  void endDialog();
  void loadIdentities();

  const Platform& platform_;
  device::DeviceControl& device_;
  DialogView& view_;
  app::Settings settings_;
  app::DeviceIdentityList identities_;
  app::PersistedState state_;
  app::MuteStates mutes_;
  UserActivity activity_;
  std::atomic<bool> device_present_{false};
  std::optional<device::ModelCode> model_code_;
  bool closed_ = false;
  bool cancelled_ = false;
  std::unique_ptr<PollThread> poll_;
  std::thread probe_thread_;
  bool identities_loaded_ = false;
  bool probe_found_ = false;  // the probe thread's outcome, read after it is joined
  app::ProbeResult probe_;    // the last probe pass's outcome
  std::unique_ptr<DeviceNotifier::Subscription> subscription_;
  // Lets device events posted to the user-interface thread find out whether this object
  // still exists; only that thread reads or clears it.
  std::shared_ptr<MainDialogLogic*> self_ = std::make_shared<MainDialogLogic*>(this);
};

}  // namespace qorvane::ui
