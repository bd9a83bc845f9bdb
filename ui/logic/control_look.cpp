#include "ui/logic/control_look.h"

#include "ui/logic/control_geometry.h"
#include "ui/logic/dialog_ids.h"
#include "ui/logic/view_helpers.h"

namespace qorvane::ui {
namespace {

const ChannelControls& controls(AudioChannel c) { return controlsOf(c); }

ImageButtonBitmaps muteIcon(AudioChannel c, bool muted) {
  const ChannelControls& ids = controls(c);
  const int image = muted ? ids.muted : ids.on;
  return {image, image, ids.off};
}

// The box with its restored values: every channel as its jack and mute say, the HDCP
// controls as the restore left them.
void restoredLook(const DeviceSnapshot& s, ControlLook& look) {
  const bool headset = s.headset.value_or(false);
  const bool aux = s.aux.value_or(false) || s.aux_fallback.value_or(false);
  for (const AudioChannel c : device::kAudioChannels) {
    const bool available = c == AudioChannel::kAux ? aux : headset;
    look[c] = channelLook(c, available, s.muted[c]);
    look[c].mute_enabled = c == AudioChannel::kAux || headset;
    look[c].mute_checked = s.muted[c];
    look[c].position = s.volumes[c];
  }
  if (s.occasion == Occasion::kArrival) {
    // A box that arrives gets its auxiliary controls enabled whatever its jack and mute.
    look[AudioChannel::kAux].icon_enabled = true;
    look[AudioChannel::kAux].slider_enabled = true;
  }
  look.hdcp_checked = s.hdcp;
  look.hdcp_radio = s.hdcp ? item::kRadioLumora : item::kRadioDefault;
  look.hdcp_enabled = s.hdcp_switchable;
  look.set_as_default_enabled = true;
}

// Start-up without a box: the starting positions and check marks, every icon unavailable, the
// auxiliary and HDCP controls disabled. The headphone and microphone controls are left to the
// poll thread's first cycle.
void noBoxStartLook(ControlLook& look) {
  for (const AudioChannel c : device::kAudioChannels) {
    ChannelLook& ch = look[c];
    ch = channelLook(c, false, true);
    if (c != AudioChannel::kAux) {
      ch.icon_enabled.reset();
      ch.slider_enabled.reset();
    }
    // The auxiliary check box starts clear; it is disabled anyway.
    ch.mute_checked = c != AudioChannel::kAux;
    ch.position = device::channel_model(c).starting_step;
  }
  look[AudioChannel::kAux].mute_enabled = false;
  look.hdcp_checked = true;
  look.hdcp_radio = item::kRadioDefault;
  look.hdcp_enabled = false;
  look.set_as_default_enabled = false;
}

// The box is gone (or none answered an arrival): sliders and icons disabled in grey, the HDCP
// controls disabled; the mute check boxes stay as they are. After a removal the icons show
// the unavailable images too.
void noBoxLook(ControlLook& look, bool icons) {
  for (const AudioChannel c : device::kAudioChannels) {
    ChannelLook& ch = look[c];
    ch = channelLook(c, false, true);
    if (!icons) {
      ch.icon.reset();
    }
  }
  look.hdcp_enabled = false;
  look.set_as_default_enabled = false;
}

// A poll cycle: only the channels whose jacks changed follow them.
void pollLook(const DeviceSnapshot& s, ControlLook& look) {
  if (!s.present) {
    for (const AudioChannel c : {AudioChannel::kHeadphone, AudioChannel::kMicrophone}) {
      look[c].icon_enabled = false;
      look[c].slider_enabled = false;
    }
    return;
  }
  if (s.headset) {
    for (const AudioChannel c : {AudioChannel::kHeadphone, AudioChannel::kMicrophone}) {
      look[c] = channelLook(c, *s.headset, s.muted[c]);
    }
  }
  ChannelLook& aux = look[AudioChannel::kAux];
  if (s.aux == true) {
    aux = channelLook(AudioChannel::kAux, true, s.muted[AudioChannel::kAux]);
  } else if (s.aux == false) {
    if (s.aux_fallback.value_or(false)) {
      // The jack went empty while the fallback carries a source: only the icon follows.
      aux.icon = muteIcon(AudioChannel::kAux, s.muted[AudioChannel::kAux]);
    } else {
      aux = channelLook(AudioChannel::kAux, false, true);
    }
  } else if (s.aux_fallback) {
    // The jack stayed empty and the fallback source came or went.
    aux = channelLook(AudioChannel::kAux, *s.aux_fallback, s.muted[AudioChannel::kAux]);
  }

  // What another program changed: the box is what the controls show.
  if (s.held.hdcp) {
    look.hdcp_checked = *s.held.hdcp;
    look.hdcp_radio = *s.held.hdcp ? item::kRadioLumora : item::kRadioDefault;
  }
  for (const AudioChannel c : device::kAudioChannels) {
    const auto i = static_cast<std::size_t>(c);
    if (const auto& step = s.held.volumes.at(i)) {
      look[c].position = *step;
    }
    if (const auto& muted = s.held.mutes.at(i)) {
      if (s.available.at(i)) {
        const std::optional<int> position = look[c].position;
        look[c] = channelLook(c, true, *muted);
        look[c].position = position;
      }
      look[c].mute_checked = *muted;
    }
  }
}

}  // namespace

ChannelLook channelLook(AudioChannel channel, bool available, bool muted) {
  ChannelLook look;
  if (available) {
    look.icon = muteIcon(channel, muted);
    look.colour = muted ? kGrey : kOrange;
    look.icon_enabled = true;
    look.slider_enabled = !muted;
  } else {
    const int off = controls(channel).off;
    look.icon = ImageButtonBitmaps{off, off, off};
    look.colour = kGrey;
    look.icon_enabled = false;
    look.slider_enabled = false;
  }
  return look;
}

ControlLook lookOf(const DeviceSnapshot& s) {
  ControlLook look;
  switch (s.occasion) {
    case Occasion::kStartup:
    case Occasion::kArrival:
      if (s.present) {
        restoredLook(s, look);
      } else if (s.occasion == Occasion::kStartup) {
        noBoxStartLook(look);
      } else {
        noBoxLook(look, false);
      }
      break;
    case Occasion::kRemoval:
      if (!s.present) {
        noBoxLook(look, true);
      }
      break;
    case Occasion::kPoll:
      pollLook(s, look);
      break;
  }
  return look;
}

void apply(DialogView& view, const ControlLook& look) {
  for (const AudioChannel c : device::kAudioChannels) {
    if (const auto& p = look[c].position) {
      view.setSliderPosition(controls(c).slider, *p);
    }
  }
  for (const AudioChannel c : device::kAudioChannels) {
    if (const auto& checked = look[c].mute_checked) {
      view.setChecked(controls(c).mute_box, *checked);
    }
  }
  for (const AudioChannel c : device::kAudioChannels) {
    if (const auto& icon = look[c].icon) {
      setIcon(view, controls(c).icon, icon->normal, icon->pressed, icon->disabled);
    }
  }
  for (const AudioChannel c : device::kAudioChannels) {
    if (const auto& colour = look[c].colour) {
      view.setSliderPrimaryColor(controls(c).slider, *colour);
    }
  }
  for (const AudioChannel c : device::kAudioChannels) {
    const ChannelLook& ch = look[c];
    const ChannelControls& ids = controls(c);
    for (const auto& [id, enabled] : {std::pair{ids.mute_box, ch.mute_enabled},
                                      {ids.icon, ch.icon_enabled},
                                      {ids.slider, ch.slider_enabled}}) {
      if (enabled) {
        view.enableControl(id, *enabled);
      }
    }
  }
  if (look.hdcp_checked) {
    view.setChecked(item::kHdcpCheck, *look.hdcp_checked);
  }
  if (look.hdcp_radio) {
    view.setChecked(*look.hdcp_radio, true);
  }
  if (look.hdcp_enabled) {
    view.enableControl(item::kHdcpCheck, *look.hdcp_enabled);
  }
  if (look.set_as_default_enabled) {
    view.enableControl(item::kSetAsDefault, *look.set_as_default_enabled);
  }
}

void prepareControls(DialogView& view) {
  // The microphone's slider first, then the auxiliary's and the headphone's.
  for (const AudioChannel c :
       {AudioChannel::kMicrophone, AudioChannel::kAux, AudioChannel::kHeadphone}) {
    const ChannelControls& ids = controls(c);
    const device::VolumeRange range = device::volume_range(c);
    view.setSliderRange(ids.slider, range.min, range.max);
    view.setSliderPageSize(ids.slider, 1);
    view.setSliderTickMarks(ids.slider, ids.ticks);
  }
  view.setPolygonButtonLook(item::kCloseButton, 0, kWhite);
  view.setPolygonButtonLook(item::kMinimizeButton, 0, kWhite);
  view.setTaskbarText(kCaptionConnected);
}

void dressWindow(DialogView& view) {
  view.setTitleBarHeight(titleBarHeightForDpi(view.displayDpiX()));
  for (const int id : item::kLoudSpeakerPictures) {
    view.setPictureBitmap(id, bmp::kLoudSpeaker);
  }
  for (const int id : item::kSmallSpeakerPictures) {
    view.setPictureBitmap(id, bmp::kSmallSpeaker);
  }
  view.setPictureBitmap(item::kBackgroundPicture, bmp::kBackground);
  view.setPictureBitmap(item::kGearPicture, bmp::kGear);
  view.setSmallIcon(kProgramIcon);
  view.setChecked(item::kLegendEnable, true);
}

}  // namespace qorvane::ui
