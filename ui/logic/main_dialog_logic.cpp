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

const Channel kHeadphone{item::kHeadphoneSlider,
                         item::kHeadphoneMute,
                         item::kHeadphoneIcon,
                         bmp::kHeadphoneOn,
                         bmp::kHeadphoneMuted,
                         bmp::kHeadphoneOff,
                         &device::DeviceControl::BRISK_Audio_HeadPhone_Volume,
                         &device::DeviceControl::BRISK_Audio_HeadPhone_Mute,
                         app::value_name::kHeadPhone,
                         app::value_name::kHeadPhoneMute};
const Channel kMic{item::kMicSlider,
                   item::kMicMute,
                   item::kMicIcon,
                   bmp::kMicOn,
                   bmp::kMicMuted,
                   bmp::kMicOff,
                   &device::DeviceControl::BRISK_Audio_MIC_Volume,
                   &device::DeviceControl::BRISK_Audio_MIC_Mute,
                   app::value_name::kMic,
                   app::value_name::kMicMute};
const Channel kAux{item::kAuxSlider,
                   item::kAuxMute,
                   item::kAuxIcon,
                   bmp::kAuxOn,
                   bmp::kAuxMuted,
                   bmp::kAuxOff,
                   &device::DeviceControl::BRISK_Audio_Aux_Volume,
                   &device::DeviceControl::BRISK_Audio_Aux_Mute,
                   app::value_name::kAux,
                   app::value_name::kAuxMute};

const Channel* channel_of_slider(int item) {
  if (item == item::kMicSlider) {
    return &kMic;
  }
  if (item == item::kAuxSlider) {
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
                                 std::filesystem::path settings_path, DialogView& view)
    : platform_(platform),
      device_(device),
      view_(view),
      settings_(std::move(settings_path)),
      state_(platform.state),
      poll_(std::make_unique<PollThread>(
          PollThread::Deps{device, device_present_, mutes_, view, platform.clock, platform.com})) {}

MainDialogLogic::~MainDialogLogic() {
  subscription_.reset();
  poll_->stop();
  *self_ = nullptr;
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
       {SliderSetup{item::kMicSlider, 14, true}, SliderSetup{item::kAuxSlider, 6, true},
        SliderSetup{item::kHeadphoneSlider, 27, false}}) {
    view_.setSliderRange(s.item, 0, s.max);
    view_.setSliderPrimaryColor(s.item, kGrey);
    view_.setSliderPageSize(s.item, 1);
    view_.setSliderTickMarks(s.item, s.ticks);
  }
  set_icon(view_, item::kAuxIcon, bmp::kAuxMuted, bmp::kAuxMuted, bmp::kAuxOff);
  set_icon(view_, item::kHeadphoneIcon, bmp::kHeadphoneMuted, bmp::kHeadphoneMuted,
           bmp::kHeadphoneOff);
  set_icon(view_, item::kMicIcon, bmp::kMicMuted, bmp::kMicMuted, bmp::kMicOff);

  settings_.ReadSettingsFile();
  identities_.LoadDeviceIdentities(settings_);
  view_.setPolygonButtonLook(item::kCloseButton, 0, kWhite);
  view_.setPolygonButtonLook(item::kMinimizeButton, 0, kWhite);
  view_.setTaskbarText(kConnected);

  if (!ProbeConfiguredDevices()) {
    ShowConnectionStatus(false);
    view_.setSliderPosition(item::kMicSlider, 6);
    view_.setSliderPosition(item::kAuxSlider, 6);
    view_.setSliderPosition(item::kHeadphoneSlider, 9);
    for (const int item : {item::kAuxSlider, item::kAuxMute, item::kAuxIcon}) {
      view_.enableControl(item, false);
    }
    view_.setChecked(item::kHeadphoneMute, true);
    set_icon(view_, item::kHeadphoneIcon, bmp::kHeadphoneOff, bmp::kHeadphoneOff,
             bmp::kHeadphoneOff);
    view_.setChecked(item::kMicMute, true);
    set_icon(view_, item::kMicIcon, bmp::kMicOff, bmp::kMicOff, bmp::kMicOff);
    view_.setChecked(item::kAuxMute, false);
    set_icon(view_, item::kAuxIcon, bmp::kAuxOff, bmp::kAuxOff, bmp::kAuxOff);
    view_.setChecked(item::kHdcpCheck, true);
    view_.setChecked(item::kRadioDefault, true);
    view_.enableControl(item::kSetAsDefault, false);
    view_.enableControl(item::kHdcpCheck, false);
  } else {
    ShowConnectionStatus(true);
    for (const int item : {item::kAuxSlider, item::kAuxMute, item::kAuxIcon}) {
      view_.enableControl(item, true);
    }
    state_.OpenStateKey();
    restore();
  }
  view_.repaintNow();

  // Device changes arrive on the notifier's thread and are handled on this one.
  subscription_ = platform_.notifier.subscribe([this, self = self_](const DeviceEvent& e) {
    view_.postToUiThread([self, type = e.type] {
      if (MainDialogLogic* logic = *self) {
        logic->on_device_change(type);
      }
    });
  });
  poll_->start();

  // The title strip follows the display's logical resolution: 32 pixels at 96 dpi.
  const float dpi = static_cast<float>(view_.displayDpiX());
  view_.setTitleBarHeight(static_cast<int>(dpi / 24.0F * 0.25F * 32.0F));

  for (const int item : {1045, 1046, 1047}) {
    view_.setPictureBitmap(item, bmp::kLoudSpeaker);
  }
  for (const int item : {1048, 1049, 1050}) {
    view_.setPictureBitmap(item, bmp::kSmallSpeaker);
  }
  view_.setPictureBitmap(item::kBackgroundPicture, bmp::kBackground);
  view_.setPictureBitmap(item::kGearPicture, bmp::kGear);
  view_.setSmallIcon(kProgramIcon);
  view_.setChecked(item::kLegendEnable, true);
}

bool MainDialogLogic::ProbeConfiguredDevices() {
  return app::ProbeConfiguredDevices(device_, identities_, device_present_);
}

void MainDialogLogic::ShowConnectionStatus(bool connected) {
  view_.setCaption(connected ? kConnected : kNotConnected);
}

void MainDialogLogic::DisableDeviceControls() {
  for (const int item : {item::kMicSlider, item::kHeadphoneSlider, item::kAuxSlider}) {
    view_.setSliderPrimaryColor(item, kGrey);
  }
  for (const int item :
       {item::kAuxSlider, item::kMicSlider, item::kHeadphoneSlider, item::kMicIcon, item::kAuxIcon,
        item::kHeadphoneIcon, item::kSetAsDefault, item::kHdcpCheck}) {
    view_.enableControl(item, false);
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

  view_.setChecked(item::kHeadphoneMute, hp_muted);
  const int hp = hp_muted ? bmp::kHeadphoneMuted : bmp::kHeadphoneOn;
  set_icon(view_, item::kHeadphoneIcon, hp, hp, bmp::kHeadphoneOff);
  view_.setSliderPrimaryColor(item::kHeadphoneSlider, hp_muted ? kGrey : kOrange);

  view_.setChecked(item::kMicMute, mic_muted);
  const int mic = mic_muted ? bmp::kMicMuted : bmp::kMicOn;
  set_icon(view_, item::kMicIcon, mic, mic, bmp::kMicOff);
  view_.enableControl(item::kMicSlider, true);
  view_.setSliderPrimaryColor(item::kMicSlider, mic_muted ? kGrey : kOrange);

  view_.setChecked(item::kAuxMute, aux_muted);
  if (aux_muted) {
    view_.enableControl(item::kAuxSlider, false);
    set_icon(view_, item::kAuxIcon, bmp::kAuxMuted, bmp::kAuxMuted, bmp::kAuxOff);
  } else {
    set_icon(view_, item::kAuxIcon, bmp::kAuxOn, bmp::kAuxOn, bmp::kAuxOff);
  }
  view_.setSliderPrimaryColor(item::kAuxSlider, aux_muted ? kGrey : kOrange);

  view_.setSliderPosition(item::kMicSlider, r.mic_volume);
  view_.setSliderPosition(item::kHeadphoneSlider, r.headphone_volume);
  view_.setSliderPosition(item::kAuxSlider, r.aux_volume);

  if (r.headset != 0) {
    view_.enableControl(item::kHeadphoneMute, true);
    view_.enableControl(item::kHeadphoneIcon, true);
    view_.enableControl(item::kHeadphoneSlider, !hp_muted);
    view_.enableControl(item::kMicMute, true);
    view_.enableControl(item::kMicIcon, true);
    view_.enableControl(item::kMicSlider, !mic_muted);
  } else {
    view_.setSliderPrimaryColor(item::kMicSlider, kGrey);
    view_.setSliderPrimaryColor(item::kHeadphoneSlider, kGrey);
    for (const int item : {item::kHeadphoneMute, item::kHeadphoneIcon, item::kHeadphoneSlider,
                           item::kMicMute, item::kMicIcon, item::kMicSlider}) {
      view_.enableControl(item, false);
    }
    set_icon(view_, item::kMicIcon, bmp::kMicOff, bmp::kMicOff, bmp::kMicOff);
    set_icon(view_, item::kHeadphoneIcon, bmp::kHeadphoneOff, bmp::kHeadphoneOff,
             bmp::kHeadphoneOff);
  }

  view_.enableControl(item::kSetAsDefault, true);

  if (r.aux_status != 0) {
    view_.enableControl(item::kAuxIcon, true);
    view_.enableControl(item::kAuxSlider, !aux_muted);
  } else if (r.aux_fallback.value_or(0) == 0) {
    view_.setSliderPrimaryColor(item::kAuxSlider, kGrey);
    view_.enableControl(item::kAuxIcon, false);
    view_.enableControl(item::kAuxSlider, false);
    set_icon(view_, item::kAuxIcon, bmp::kAuxOff, bmp::kAuxOff, bmp::kAuxOff);
  }

  view_.setChecked(item::kHdcpCheck, r.hdcp != 0);
  view_.setChecked(r.hdcp != 0 ? item::kRadioLumora : item::kRadioDefault, true);
  view_.enableControl(item::kHdcpCheck, true);
}

// ---------------------------------------------------------------------------------------
// Commands

void MainDialogLogic::onCommand(int item) {
  switch (item) {
    case item::kHdcpCheck: {
      const bool on = view_.isChecked(item::kHdcpCheck);
      std::uint8_t flag = on ? 1 : 0;
      device_.BRISK_HDCP_Mode(kWrite, &flag);
      state_.store(app::value_name::kHdcp, on ? 1U : 0U);
      break;
    }
    case item::kRadioDefault:
    case item::kRadioLumora: {
      std::uint8_t flag = item == item::kRadioLumora ? 1 : 0;
      device_.BRISK_HDCP_Mode(kWrite, &flag);
      state_.store(app::value_name::kHdcp, flag);
      break;
    }
    case item::kSetAsDefault: {
      const bool enable = settings_.ReadHdcpDefault();
      view_.setChecked(item::kHdcpCheck, enable);
      std::uint8_t flag = enable ? 1 : 0;
      device_.BRISK_HDCP_Mode(kWrite, &flag);
      break;
    }
    case item::kSaveAndExit:
    case item::kCloseButton:
      if (device_present_) {
        if (model_code_ == kHidOnlyModel) {
          device_.BRISK_Save_Settings();
        }
        state_.CloseStateKey();
      }
      end_dialog();
      view_.destroyWindow();
      break;
    case item::kMinimizeButton:
      view_.minimizeWindow();
      break;
    case item::kHeadphoneMute:
    case item::kMicMute:
    case item::kAuxMute: {
      const Channel& ch = item == item::kHeadphoneMute ? kHeadphone
                          : item == item::kMicMute     ? kMic
                                                       : kAux;
      const bool checked = view_.isChecked(item);
      std::uint8_t m = checked ? 1 : 0;
      const int ok = (device_.*ch.mute)(kWrite, &m);
      if (item == item::kAuxMute && ok != 0) {
        view_.enableControl(item::kAuxSlider, !checked);
      }
      state_.store(ch.mute_value, checked ? 1U : 0U);
      break;
    }
    case item::kHeadphoneIcon:
    case item::kMicIcon:
    case item::kAuxIcon:
      icon_click(item);
      break;
    default:
      break;  // the legend check boxes do nothing
  }
}

void MainDialogLogic::icon_click(int icon) {
  const Channel& ch = icon == item::kHeadphoneIcon ? kHeadphone
                      : icon == item::kMicIcon     ? kMic
                                                   : kAux;
  auto& state = mute_state(mutes_, ch);
  const std::uint8_t now = state.load() != 0 ? 0 : 1;
  state = now;
  std::uint8_t m = now;
  (device_.*ch.mute)(kWrite, &m);
  view_.enableControl(ch.slider, now == 0);
  state_.store(ch.mute_value, now);
  const int image = now != 0 ? ch.muted : ch.on;
  set_icon(view_, ch.icon, image, image, ch.off);
  view_.setSliderPrimaryColor(ch.slider, now != 0 ? kGrey : kOrange);
}

void MainDialogLogic::onScroll(int item, ScrollCode code) {
  if (static_cast<int>(code) < static_cast<int>(ScrollCode::kLineUp) ||
      static_cast<int>(code) > static_cast<int>(ScrollCode::kThumbPosition)) {
    return;  // tracking, Home, End and end of scrolling send nothing
  }
  const Channel& ch = *channel_of_slider(item);
  std::uint8_t v = static_cast<std::uint8_t>(view_.sliderPosition(ch.slider) & 0xFF);
  (device_.*ch.volume)(kWrite, &v);
  state_.store(ch.volume_value, static_cast<std::uint32_t>(view_.sliderPosition(ch.slider)));
}

void MainDialogLogic::end_dialog() {
  // The poll thread stops for good before the controls can go away.
  subscription_.reset();
  poll_->stop();
  closed_ = true;
}

void MainDialogLogic::onCancel() {
  // The window is closing already.
  cancelled_ = true;
  end_dialog();
}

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
      view_.repaintNow();
      // A box found after a start without one gets the state key now, so that what the
      // user sets from here on is kept.
      state_.OpenStateKey();
      restore();
      for (const int item : {item::kAuxSlider, item::kAuxMute, item::kAuxIcon}) {
        view_.enableControl(item, true);
      }
    } else {
      DisableDeviceControls();
    }
  } else {
    platform_.clock.sleep_for(kRemovalSettle);
    if (!ProbeConfiguredDevices()) {
      set_icon(view_, item::kHeadphoneIcon, bmp::kHeadphoneOff, bmp::kHeadphoneOff,
               bmp::kHeadphoneOff);
      set_icon(view_, item::kMicIcon, bmp::kMicOff, bmp::kMicOff, bmp::kMicOff);
      set_icon(view_, item::kAuxIcon, bmp::kAuxOff, bmp::kAuxOff, bmp::kAuxOff);
      ShowConnectionStatus(false);
      view_.repaintNow();
      DisableDeviceControls();
    }
  }
  poll_->ResumePollThread();
}

}  // namespace qorvane::ui
