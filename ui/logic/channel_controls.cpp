/*
 * Maps audio channels to their dialog controls and back, from one constant table with a row for
 * each channel.
 */
#include "ui/logic/channel_controls.h"

#include <array>

#include "ui/logic/dialog_ids.h"

namespace qorvane::ui {
namespace {

// In channel order.
constexpr std::array<ChannelControls, 3> kControls{{
    {AudioChannel::kHeadphone, item::kHeadphoneSlider, item::kHeadphoneMute, item::kHeadphoneIcon,
     bmp::kHeadphoneOn, bmp::kHeadphoneMuted, bmp::kHeadphoneOff, false},
    {AudioChannel::kMicrophone, item::kMicSlider, item::kMicMute, item::kMicIcon, bmp::kMicOn,
     bmp::kMicMuted, bmp::kMicOff, true},
    {AudioChannel::kAux, item::kAuxSlider, item::kAuxMute, item::kAuxIcon, bmp::kAuxOn,
     bmp::kAuxMuted, bmp::kAuxOff, true},
}};

}  // namespace

const ChannelControls& controlsOf(AudioChannel channel) {
  // The channel's numeric value is the row index, so the rows must keep the enum's order; a value
  // outside 0 to 2 makes at() throw std::out_of_range.
  return kControls.at(static_cast<std::size_t>(channel));
}

std::optional<AudioChannel> channelOfControl(int item) {
  for (const ChannelControls& c : kControls) {
    // The bitmap ids are left out of the match, as they do not name controls.
    if (item == c.slider || item == c.mute_box || item == c.icon) {
      return c.channel;
    }
  }
  return std::nullopt;
}

}  // namespace qorvane::ui
