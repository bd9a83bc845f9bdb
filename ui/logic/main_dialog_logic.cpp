#include "ui/logic/main_dialog_logic.h"

#include "app/probe_pass.h"

namespace qorvane::ui {
namespace {

constexpr int kWrite = 0;
constexpr int kHidOnlyModel = 6;

struct Channel {
  int slider;
  int mute_box;
  int icon;
  int on;
  int muted;
  int off;
  int (device::DeviceControl::*volume)(int, std::uint8_t*);
  int (device::DeviceControl::*mute)(int, std::uint8_t*);
  std::string_view volume_value;
  std::string_view mute_value;
};

const Channel kHeadphone{id::kHeadphoneSlider,
                         id::kHeadphoneMute,
                         id::kHeadphoneIcon,
                         bitmap::kHeadphoneOn,
                         bitmap::kHeadphoneMuted,
                         bitmap::kHeadphoneOff,
                         &device::DeviceControl::BRISK_Audio_HeadPhone_Volume,
                         &device::DeviceControl::BRISK_Audio_HeadPhone_Mute,
                         app::value_name::kHeadPhone,
                         app::value_name::kHeadPhoneMute};
const Channel kMic{id::kMicSlider,
                   id::kMicMute,
                   id::kMicIcon,
                   bitmap::kMicOn,
                   bitmap::kMicMuted,
                   bitmap::kMicOff,
                   &device::DeviceControl::BRISK_Audio_MIC_Volume,
                   &device::DeviceControl::BRISK_Audio_MIC_Mute,
                   app::value_name::kMic,
                   app::value_name::kMicMute};
const Channel kAux{id::kAuxSlider,
                   id::kAuxMute,
                   id::kAuxIcon,
                   bitmap::kAuxOn,
                   bitmap::kAuxMuted,
                   bitmap::kAuxOff,
                   &device::DeviceControl::BRISK_Audio_Aux_Volume,
                   &device::DeviceControl::BRISK_Audio_Aux_Mute,
                   app::value_name::kAux,
                   app::value_name::kAuxMute};

const Channel* channel_of_slider(int item) {
  if (item == id::kMicSlider) {
    return &kMic;
  }
  if (item == id::kAuxSlider) {
    return &kAux;
  }
  return &kHeadphone;  // any other slider is the headphone's
}

std::atomic<std::uint8_t>& mute_state(app::MuteStates& m, const Channel& ch) {
  if (&ch == &kMic) {
    return m.mic;
  }
  return &ch == &kAux ? m.aux : m.headphone;
}

}  // namespace

MainDialogLogic::MainDialogLogic(const Platform& platform, device::DeviceControl& device,
                                 std::filesystem::path settings_path, DialogControls& controls,
                                 UiWaker& waker)
    : platform_(platform),
      device_(device),
      controls_(controls),
      waker_(waker),
      settings_(std::move(settings_path)),
      state_(platform.state),
      poll_(std::make_unique<PollThread>(PollThread::Deps{device, device_present_, mutes_, controls,
                                                          waker, platform.clock, platform.com})) {}

MainDialogLogic::~MainDialogLogic() {
  subscription_.reset();
  poll_->stop();
}

// ---------------------------------------------------------------------------------------
// Initialisation and connection state

void MainDialogLogic::OnInitDialog() {
  struct SliderSetup {
    int item;
    int max;
    bool ticks;
  };
  for (const SliderSetup s :
       {SliderSetup{id::kMicSlider, 14, true}, SliderSetup{id::kAuxSlider, 6, true},
        SliderSetup{id::kHeadphoneSlider, 27, false}}) {
    controls_.set_slider_range(s.item, 0, s.max);
    controls_.set_slider_primary_color(s.item, kGrey);
    controls_.set_slider_page_size(s.item, 1);
    controls_.set_slider_tick_marks(s.item, s.ticks);
  }
  controls_.set_icon_bitmaps(id::kAuxIcon, bitmap::kAuxMuted, bitmap::kAuxMuted, bitmap::kAuxOff);
  controls_.set_icon_bitmaps(id::kHeadphoneIcon, bitmap::kHeadphoneMuted, bitmap::kHeadphoneMuted,
                             bitmap::kHeadphoneOff);
  controls_.set_icon_bitmaps(id::kMicIcon, bitmap::kMicMuted, bitmap::kMicMuted, bitmap::kMicOff);

  settings_.ReadSettingsFile();
  identities_.LoadDeviceIdentities(settings_);
  controls_.set_window_title(kConnected);

  if (!ProbeConfiguredDevices()) {
    ShowConnectionStatus(false);
    controls_.set_slider_position(id::kMicSlider, 6);
    controls_.set_slider_position(id::kAuxSlider, 6);
    controls_.set_slider_position(id::kHeadphoneSlider, 9);
    for (const int item : {id::kAuxSlider, id::kAuxMute, id::kAuxIcon}) {
      controls_.set_enabled(item, false);
    }
    controls_.set_checked(id::kHeadphoneMute, true);
    controls_.set_icon_bitmaps(id::kHeadphoneIcon, bitmap::kHeadphoneOff, bitmap::kHeadphoneOff,
                               bitmap::kHeadphoneOff);
    controls_.set_checked(id::kMicMute, true);
    controls_.set_icon_bitmaps(id::kMicIcon, bitmap::kMicOff, bitmap::kMicOff, bitmap::kMicOff);
    controls_.set_checked(id::kAuxMute, false);
    controls_.set_icon_bitmaps(id::kAuxIcon, bitmap::kAuxOff, bitmap::kAuxOff, bitmap::kAuxOff);
    controls_.set_checked(id::kHdcpCheck, true);
    controls_.set_checked(id::kRadioDefault, true);
    controls_.set_enabled(id::kSetDefault, false);
    controls_.set_enabled(id::kHdcpCheck, false);
  } else {
    ShowConnectionStatus(true);
    for (const int item : {id::kAuxSlider, id::kAuxMute, id::kAuxIcon}) {
      controls_.set_enabled(item, true);
    }
    state_.OpenStateKey();
    restore();
  }
  controls_.repaint_now();

  // Device changes arrive on the notifier's thread and are handled on this one.
  subscription_ = platform_.notifier.subscribe([this](const DeviceEvent& e) {
    {
      std::lock_guard lock(events_mutex_);
      events_.push_back(e.type);
    }
    waker_.wake();
  });
  poll_->start();

  for (const int item : {1045, 1046, 1047}) {
    controls_.set_picture(item, bitmap::kLoudSpeaker);
  }
  for (const int item : {1048, 1049, 1050}) {
    controls_.set_picture(item, bitmap::kSmallSpeaker);
  }
  controls_.set_picture(id::kBackgroundPicture, bitmap::kBackground);
  controls_.set_picture(id::kGearPicture, bitmap::kGear);
  controls_.set_checked(id::kLegendEnable, true);
}

bool MainDialogLogic::ProbeConfiguredDevices() {
  return app::ProbeConfiguredDevices(device_, identities_, device_present_);
}

void MainDialogLogic::ShowConnectionStatus(bool connected) {
  controls_.show_caption(connected ? kConnected : kNotConnected);
}

void MainDialogLogic::DisableDeviceControls() {
  for (const int item : {id::kMicSlider, id::kHeadphoneSlider, id::kAuxSlider}) {
    controls_.set_slider_primary_color(item, kGrey);
  }
  for (const int item : {id::kAuxSlider, id::kMicSlider, id::kHeadphoneSlider, id::kMicIcon,
                         id::kAuxIcon, id::kHeadphoneIcon, id::kSetDefault, id::kHdcpCheck}) {
    controls_.set_enabled(item, false);
  }
}

void MainDialogLogic::restore() {
  const app::RestoredState r = app::RestoreAndApplyState(device_, state_, mutes_);
  apply_restore(r);
}

void MainDialogLogic::apply_restore(const app::RestoredState& r) {
  model_code_ = r.model_code;
  const bool hp_muted = r.headphone_mute != 0;
  const bool mic_muted = r.mic_mute != 0;
  const bool aux_muted = r.aux_mute != 0;

  controls_.set_checked(id::kHeadphoneMute, hp_muted);
  const int hp = hp_muted ? bitmap::kHeadphoneMuted : bitmap::kHeadphoneOn;
  controls_.set_icon_bitmaps(id::kHeadphoneIcon, hp, hp, bitmap::kHeadphoneOff);
  controls_.set_slider_primary_color(id::kHeadphoneSlider, hp_muted ? kGrey : kOrange);

  controls_.set_checked(id::kMicMute, mic_muted);
  const int mic = mic_muted ? bitmap::kMicMuted : bitmap::kMicOn;
  controls_.set_icon_bitmaps(id::kMicIcon, mic, mic, bitmap::kMicOff);
  controls_.set_enabled(id::kMicSlider, true);
  controls_.set_slider_primary_color(id::kMicSlider, mic_muted ? kGrey : kOrange);

  controls_.set_checked(id::kAuxMute, aux_muted);
  if (aux_muted) {
    controls_.set_enabled(id::kAuxSlider, false);
    controls_.set_icon_bitmaps(id::kAuxIcon, bitmap::kAuxMuted, bitmap::kAuxMuted, bitmap::kAuxOff);
  } else {
    controls_.set_icon_bitmaps(id::kAuxIcon, bitmap::kAuxOn, bitmap::kAuxOn, bitmap::kAuxOff);
  }
  controls_.set_slider_primary_color(id::kAuxSlider, aux_muted ? kGrey : kOrange);

  controls_.set_slider_position(id::kMicSlider, r.mic_volume);
  controls_.set_slider_position(id::kHeadphoneSlider, r.headphone_volume);
  controls_.set_slider_position(id::kAuxSlider, r.aux_volume);

  if (r.headset != 0) {
    controls_.set_enabled(id::kHeadphoneMute, true);
    controls_.set_enabled(id::kHeadphoneIcon, true);
    controls_.set_enabled(id::kHeadphoneSlider, !hp_muted);
    controls_.set_enabled(id::kMicMute, true);
    controls_.set_enabled(id::kMicIcon, true);
    controls_.set_enabled(id::kMicSlider, !mic_muted);
  } else {
    controls_.set_slider_primary_color(id::kMicSlider, kGrey);
    controls_.set_slider_primary_color(id::kHeadphoneSlider, kGrey);
    for (const int item : {id::kHeadphoneMute, id::kHeadphoneIcon, id::kHeadphoneSlider,
                           id::kMicMute, id::kMicIcon, id::kMicSlider}) {
      controls_.set_enabled(item, false);
    }
    controls_.set_icon_bitmaps(id::kMicIcon, bitmap::kMicOff, bitmap::kMicOff, bitmap::kMicOff);
    controls_.set_icon_bitmaps(id::kHeadphoneIcon, bitmap::kHeadphoneOff, bitmap::kHeadphoneOff,
                               bitmap::kHeadphoneOff);
  }

  controls_.set_enabled(id::kSetDefault, true);

  if (r.aux_status != 0) {
    controls_.set_enabled(id::kAuxIcon, true);
    controls_.set_enabled(id::kAuxSlider, !aux_muted);
  } else if (r.aux_fallback.value_or(0) == 0) {
    controls_.set_slider_primary_color(id::kAuxSlider, kGrey);
    controls_.set_enabled(id::kAuxIcon, false);
    controls_.set_enabled(id::kAuxSlider, false);
    controls_.set_icon_bitmaps(id::kAuxIcon, bitmap::kAuxOff, bitmap::kAuxOff, bitmap::kAuxOff);
  }

  controls_.set_checked(id::kHdcpCheck, r.hdcp != 0);
  controls_.set_checked(r.hdcp != 0 ? id::kRadioLumora : id::kRadioDefault, true);
  controls_.set_enabled(id::kHdcpCheck, true);
}

// ---------------------------------------------------------------------------------------
// Commands

void MainDialogLogic::on_command(int item) {
  switch (item) {
    case id::kHdcpCheck: {
      const bool on = controls_.checked(id::kHdcpCheck);
      std::uint8_t flag = on ? 1 : 0;
      device_.BRISK_HDCP_Mode(kWrite, &flag);
      state_.store(app::value_name::kHdcp, on ? 1U : 0U);
      break;
    }
    case id::kRadioDefault:
    case id::kRadioLumora: {
      std::uint8_t flag = item == id::kRadioLumora ? 1 : 0;
      device_.BRISK_HDCP_Mode(kWrite, &flag);
      state_.store(app::value_name::kHdcp, flag);
      break;
    }
    case id::kSetDefault: {
      const bool enable = settings_.ReadHdcpDefault();
      controls_.set_checked(id::kHdcpCheck, enable);
      std::uint8_t flag = enable ? 1 : 0;
      device_.BRISK_HDCP_Mode(kWrite, &flag);
      break;
    }
    case id::kSaveExit:
    case id::kClose:
      if (device_present_) {
        if (model_code_ == kHidOnlyModel) {
          device_.BRISK_Save_Settings();
        }
        state_.CloseStateKey();
      }
      end_dialog();
      break;
    case id::kMinimize:
      controls_.minimize();
      break;
    case id::kHeadphoneMute:
    case id::kMicMute:
    case id::kAuxMute: {
      const Channel& ch = item == id::kHeadphoneMute ? kHeadphone
                          : item == id::kMicMute     ? kMic
                                                     : kAux;
      const bool checked = controls_.checked(item);
      std::uint8_t m = checked ? 1 : 0;
      const int ok = (device_.*ch.mute)(kWrite, &m);
      if (item == id::kAuxMute && ok != 0) {
        controls_.set_enabled(id::kAuxSlider, !checked);
      }
      state_.store(ch.mute_value, checked ? 1U : 0U);
      break;
    }
    case id::kHeadphoneIcon:
    case id::kMicIcon:
    case id::kAuxIcon:
      icon_click(item);
      break;
    default:
      break;  // the legend check boxes do nothing
  }
}

void MainDialogLogic::icon_click(int icon) {
  const Channel& ch = icon == id::kHeadphoneIcon ? kHeadphone : icon == id::kMicIcon ? kMic : kAux;
  auto& state = mute_state(mutes_, ch);
  const std::uint8_t now = state.load() != 0 ? 0 : 1;
  state = now;
  std::uint8_t m = now;
  (device_.*ch.mute)(kWrite, &m);
  controls_.set_enabled(ch.slider, now == 0);
  state_.store(ch.mute_value, now);
  const int image = now != 0 ? ch.muted : ch.on;
  controls_.set_icon_bitmaps(ch.icon, image, image, ch.off);
  controls_.set_slider_primary_color(ch.slider, now != 0 ? kGrey : kOrange);
}

void MainDialogLogic::on_hscroll(int item, int code) {
  if (code < scroll::kLineUp || code > scroll::kThumbPosition) {
    return;  // tracking, Home, End and end of scrolling send nothing
  }
  const Channel& ch = *channel_of_slider(item);
  std::uint8_t v = static_cast<std::uint8_t>(controls_.slider_position(ch.slider) & 0xFF);
  (device_.*ch.volume)(kWrite, &v);
  state_.store(ch.volume_value, static_cast<std::uint32_t>(controls_.slider_position(ch.slider)));
}

void MainDialogLogic::end_dialog() {
  subscription_.reset();
  poll_->stop();
  closed_ = true;
  controls_.close_window();
}

void MainDialogLogic::on_cancel() { end_dialog(); }

// ---------------------------------------------------------------------------------------
// Device arrival and removal

void MainDialogLogic::on_device_change(std::uint32_t event_type) {
  if (closed_ || (event_type != kDeviceArrival && event_type != kDeviceRemoveComplete)) {
    return;
  }
  poll_->PausePollThread();
  device_.BRISK_Device_Close();
  if (event_type == kDeviceArrival) {
    if (ProbeConfiguredDevices()) {
      ShowConnectionStatus(true);
      controls_.repaint_now();
      // A box found after a start without one gets the state key now, so that what the
      // user sets from here on is kept.
      state_.OpenStateKey();
      restore();
      for (const int item : {id::kAuxSlider, id::kAuxMute, id::kAuxIcon}) {
        controls_.set_enabled(item, true);
      }
    } else {
      DisableDeviceControls();
    }
  } else {
    platform_.clock.sleep_for(kRemovalSettle);
    if (!ProbeConfiguredDevices()) {
      controls_.set_icon_bitmaps(id::kHeadphoneIcon, bitmap::kHeadphoneOff, bitmap::kHeadphoneOff,
                                 bitmap::kHeadphoneOff);
      controls_.set_icon_bitmaps(id::kMicIcon, bitmap::kMicOff, bitmap::kMicOff, bitmap::kMicOff);
      controls_.set_icon_bitmaps(id::kAuxIcon, bitmap::kAuxOff, bitmap::kAuxOff, bitmap::kAuxOff);
      ShowConnectionStatus(false);
      controls_.repaint_now();
      DisableDeviceControls();
    }
  }
  poll_->ResumePollThread();
}

void MainDialogLogic::run_ui_tasks() {
  poll_->run_ui_tasks();
  for (;;) {
    std::uint32_t event = 0;
    {
      std::lock_guard lock(events_mutex_);
      if (events_.empty()) {
        break;
      }
      event = events_.front();
      events_.pop_front();
    }
    on_device_change(event);
  }
}

}  // namespace qorvane::ui
