#pragma once

#include <optional>

#include "device/audio_channel.h"

// The dialog's controls of each audio channel: the only thing the dialog adds to the box's
// channel table.
namespace qorvane::ui {

using device::AudioChannel;

struct ChannelControls {
  AudioChannel channel;
  int slider;
  int mute_box;
  int icon;
  int on;      // bitmap: available, sound on
  int muted;   // bitmap: available, muted
  int off;     // bitmap: unavailable, and any disabled icon
  bool ticks;  // the slider shows tick marks
};

const ChannelControls& controlsOf(AudioChannel channel);
// The channel whose slider, mute check box or icon button `item` is; nullopt for any other.
std::optional<AudioChannel> channelOfControl(int item);

}  // namespace qorvane::ui
