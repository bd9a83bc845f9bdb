#pragma once

#include <cstdint>

namespace qorvane::ui {

// The dialog's items by their template identifiers.
namespace id {
inline constexpr int kHeadphoneSlider = 1000;
inline constexpr int kMicSlider = 1001;
inline constexpr int kAuxSlider = 1002;
inline constexpr int kHeadphoneMute = 1003;
inline constexpr int kMicMute = 1004;
inline constexpr int kAuxMute = 1005;
inline constexpr int kRadioDefault = 1011;
inline constexpr int kLegendDisable = 1012;
inline constexpr int kHdcpCheck = 1013;
inline constexpr int kSetDefault = 1014;
inline constexpr int kStatus = 1015;
inline constexpr int kSaveExit = 1016;
inline constexpr int kAuxIcon = 1023;
inline constexpr int kHeadphoneIcon = 1033;
inline constexpr int kMicIcon = 1034;
inline constexpr int kCaption = 1038;
inline constexpr int kRadioLumora = 1041;
inline constexpr int kBackgroundPicture = 1042;
inline constexpr int kClose = 1043;
inline constexpr int kMinimize = 1044;
inline constexpr int kGearPicture = 1032;
inline constexpr int kLegendEnable = 1054;
}  // namespace id

// Bitmap resources of the icon buttons and pictures.
namespace bitmap {
inline constexpr int kBackground = 108;
inline constexpr int kLoudSpeaker = 130;
inline constexpr int kSmallSpeaker = 131;
inline constexpr int kGear = 132;
inline constexpr int kAuxOn = 133;
inline constexpr int kAuxMuted = 134;
inline constexpr int kHeadphoneOn = 135;
inline constexpr int kHeadphoneMuted = 136;
inline constexpr int kMicOn = 137;
inline constexpr int kMicMuted = 138;
inline constexpr int kHeadphoneOff = 156;
inline constexpr int kMicOff = 157;
inline constexpr int kAuxOff = 158;
}  // namespace bitmap

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kOrange{255, 192, 46};
inline constexpr Rgb kGrey{127, 127, 127};

// Trackbar notification codes as the slider reports them.
namespace scroll {
inline constexpr int kLineUp = 0;
inline constexpr int kLineDown = 1;
inline constexpr int kPageUp = 2;
inline constexpr int kPageDown = 3;
inline constexpr int kThumbPosition = 4;  // once, when a drag of the thumb ends
inline constexpr int kThumbTrack = 5;     // while dragging
inline constexpr int kTop = 6;            // Home
inline constexpr int kBottom = 7;         // End
inline constexpr int kEndScroll = 8;
}  // namespace scroll

}  // namespace qorvane::ui
