#include "ui/logic/main_dialog_logic.h"

#include <system_error>

#include "app/access_advice.h"
#include "app/box_selection.h"
#include "app/probe_pass.h"
#include "platform/trace.h"

namespace qorvane::ui {

MainDialogLogic::MainDialogLogic(const Platform& platform, device::DeviceControl& device,
                                 std::filesystem::path settings_path, DialogView& view,
                                 PollThread::Spawn spawn)
    : platform_(platform),
      device_(device),
      view_(view),
      settings_(std::move(settings_path)),
      state_(platform.state),
      poll_(std::make_unique<PollThread>(PollThread::Deps{
          device, device_present_, mutes_, view, platform.clock, std::move(spawn), &activity_})) {}

MainDialogLogic::~MainDialogLogic() {
  if (probe_thread_.joinable()) {
    probe_thread_.join();
  }
  subscription_.reset();
  poll_->stop();
  *self_ = nullptr;
}

// ---------------------------------------------------------------------------------------
// Initialisation and connection state

void MainDialogLogic::loadIdentities() {
  (void)settings_.read_settings_file();  // an unreadable file counts as empty
  identities_.load_device_identities(settings_);
}

void MainDialogLogic::startProbe() {
  loadIdentities();
  identities_loaded_ = true;
  try {
    probe_thread_ = std::thread([this] { probe_found_ = probeConfiguredDevices(); });
  } catch (const std::system_error&) {
    // No thread: initialize() probes on its own.
  }
}

void MainDialogLogic::initialize() {
  prepareControls(view_);
  if (!identities_loaded_) {
    loadIdentities();
  }
  bool found = false;
  if (probe_thread_.joinable()) {
    probe_thread_.join();
    found = probe_found_;
  } else {
    found = probeConfiguredDevices();
  }

  if (!found) {
    showConnectionStatus(false);
    apply(view_, lookOf(DeviceSnapshot{Occasion::kStartup, false}));
  } else {
    showConnectionStatus(true);
    openBoxKey();
    restore(Occasion::kStartup);
  }
  view_.repaintNow();

  // Device changes arrive on the notifier's thread and are handled on this one.
  subscription_ = platform_.notifier.subscribe([this, self = self_](const DeviceEvent& e) {
    view_.postToUiThread([self, kind = e.kind] {
      if (MainDialogLogic* logic = *self) {
        logic->onDeviceChange(kind);
      }
    });
  });
  // Without a thread to follow the jacks the dialog still works; the jacks are then read
  // only at start-up and on arrival.
  (void)poll_->start();
  dressWindow(view_);
}

bool MainDialogLogic::probeConfiguredDevices() {
  probe_ = app::probe_configured_devices(device_, identities_, device_present_);
  return probe_.found();
}

void MainDialogLogic::openBoxKey() {
  const std::vector<app::ConnectedBox> boxes = app::list_connected_boxes(device_, identities_);
  state_.open_box_key(app::open_box_values_key(device_, boxes, identities_, probe_));
}

void MainDialogLogic::showConnectionStatus(bool connected) {
  // A box this user may not open is there; saying "no device" would send them to the cable.
  const bool denied =
      !connected && probe_.why_not && probe_.why_not->kind == ErrorKind::kAccessDenied;
  view_.setCaption(connected ? kConnected : denied ? kCaptionNoAccess : kNotConnected);
  view_.setToolTip(item::kCaption,
                   denied ? "A configured box is plugged in, but this user may not open it (" +
                                probe_.why_not->describe() + "). " + app::access_fix("")
                          : std::string());
  if (!connected) {
    view_.setToolTip(item::kHdcpCheck, "");
  }
}

void MainDialogLogic::disableDeviceControls() {
  apply(view_, lookOf(DeviceSnapshot{Occasion::kArrival, false}));
}

void MainDialogLogic::restore(Occasion occasion) {
  const app::RestoredState r = app::restore_and_apply_state(device_, state_, mutes_);
  model_code_ = r.model_code;
  DeviceSnapshot s{occasion, true};
  s.headset = device::plugged(r.headset);
  s.aux = device::plugged(r.aux);
  if (r.aux_fallback) {
    s.aux_fallback = device::plugged(*r.aux_fallback);
  }
  for (const AudioChannel c : device::kAudioChannels) {
    const auto i = static_cast<std::size_t>(c);
    s.muted.muted.at(i) = r.shown_muted(c);
    s.volumes.steps.at(i) = r.shown_volume(c);
  }
  s.hdcp_switchable = device::capabilities_of(device_.device_type()).hdcp_write;
  // A box that cannot switch HDCP shows it off; one that did not say shows the choice.
  s.hdcp = s.hdcp_switchable && r.hdcp.shown_or(true);
  apply(view_, lookOf(s));
  view_.setToolTip(item::kHdcpCheck, s.hdcp_switchable ? "" : kNoHdcpSwitchTip);
  poll_->takeShown({s.hdcp, {s.volumes.steps[0], s.volumes.steps[1], s.volumes.steps[2]}, {}});
}

// ---------------------------------------------------------------------------------------
// Commands

void MainDialogLogic::onCommand(int item) {
  // Counted once the command's writes are done: a poll cycle that looked at the count before
  // then may have read the box before them, so its values are dropped.
  struct CountChange {
    std::atomic<std::uint32_t>& changes;
    ~CountChange() { ++changes; }
  } const count{activity_.changes};
  switch (item) {
    case item::kHdcpCheck: {
      const bool on = view_.isChecked(item::kHdcpCheck);
      (void)device_.write_hdcp(on);  // stored whatever the box answered
      keepValue(app::value_name::kHdcp, on ? 1U : 0U);
      break;
    }
    case item::kRadioDefault:
    case item::kRadioLumora: {
      const bool on = item == item::kRadioLumora;
      (void)device_.write_hdcp(on);
      keepValue(app::value_name::kHdcp, on ? 1U : 0U);
      break;
    }
    case item::kSetAsDefault: {
      const bool enable = settings_.read_hdcp_default();
      view_.setChecked(item::kHdcpCheck, enable);
      (void)device_.write_hdcp(enable);
      break;
    }
    case item::kSaveAndExit:
    case item::kCloseButton:
      if (device_present_) {
        if (model_code_ == device::kHidOnlyModelCode) {
          (void)device_.save_settings();
        }
        state_.close_state_key();
      }
      endDialog();
      view_.destroyWindow();
      break;
    case item::kMinimizeButton:
      view_.minimizeWindow();
      break;
    case item::kHeadphoneMute:
    case item::kMicMute:
    case item::kAuxMute: {
      const AudioChannel channel = *channelOfControl(item);
      const bool checked = view_.isChecked(item);
      const bool ok = device_.write_mute(channel, checked).ok();
      if (channel == AudioChannel::kAux && ok) {
        view_.enableControl(controlsOf(channel).slider, !checked);
      }
      keepValue(device::channel_model(channel).mute_value, checked ? 1U : 0U);
      break;
    }
    case item::kHeadphoneIcon:
    case item::kMicIcon:
    case item::kAuxIcon:
      iconClick(item);
      break;
    default:
      break;  // the legend check boxes do nothing
  }
}

void MainDialogLogic::iconClick(int icon) {
  const AudioChannel channel = *channelOfControl(icon);
  const bool now = !mutes_[channel].load();
  mutes_[channel] = now;
  (void)device_.write_mute(channel, now);
  keepValue(device::channel_model(channel).mute_value, now ? 1U : 0U);
  // The clicked icon is enabled already.
  ControlLook look;
  look[channel] = channelLook(channel, true, now);
  look[channel].icon_enabled.reset();
  apply(view_, look);
}

void MainDialogLogic::onScroll(int item, SliderChange change) {
  if (change == SliderChange::kDragging || change == SliderChange::kDragEnded) {
    activity_.dragging = change == SliderChange::kDragging;
  }
  if (!settlesValue(change)) {
    return;  // dragging, Home, End and the end of a move send nothing
  }
  // Any slider that is not the microphone's or the auxiliary's is the headphone's.
  const AudioChannel channel = channelOfControl(item).value_or(AudioChannel::kHeadphone);
  const int slider = controlsOf(channel).slider;
  const auto step = static_cast<device::Step>(view_.sliderPosition(slider) & 0xFF);
  (void)device_.write_volume(channel, step);
  ++activity_.changes;  // after the write: see onCommand
  keepValue(device::channel_model(channel).volume_value,
            static_cast<std::uint32_t>(view_.sliderPosition(slider)));
}

void MainDialogLogic::keepValue(std::string_view name, std::uint32_t value) {
  // The disk's write (an fsync or two) goes on another thread, so the click's repaint does
  // not wait for it; at most that one change is on its way at any time.
  state_.store_soon(name, value);
}

void MainDialogLogic::endDialog() {
  // The poll thread stops for good before the controls can go away.
  subscription_.reset();
  poll_->stop();
  closed_ = true;
}

void MainDialogLogic::onCancel() {
  // The window is closing already.
  cancelled_ = true;
  endDialog();
}

// ---------------------------------------------------------------------------------------
// Device arrival and removal

void MainDialogLogic::onDeviceChange(DeviceEventKind kind) {
  if (closed_) {
    return;
  }
  poll_->pausePollThread();
  device_.close();
  if (kind == DeviceEventKind::kArrival) {
    if (probeConfiguredDevices()) {
      showConnectionStatus(true);
      view_.repaintNow();
      // The box found (maybe another than before) gets its own values, and what the user
      // sets from here on is kept for it.
      openBoxKey();
      restore(Occasion::kArrival);
    } else {
      disableDeviceControls();
      showConnectionStatus(false);  // a box plugged in that this user may not open says so
    }
  } else {
    platform_.clock.sleep_for(kRemovalSettle);
    if (!probeConfiguredDevices()) {
      apply(view_, lookOf(DeviceSnapshot{Occasion::kRemoval, false}));
      showConnectionStatus(false);
      view_.repaintNow();
    }
  }
  poll_->resumePollThread();
}

}  // namespace qorvane::ui
