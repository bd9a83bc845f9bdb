#pragma once

#include <array>

// Control identifiers of the main dialog and the identifiers of the bitmaps and the icon it
// loads. Toolkit-free, shared by the dialog's logic and every view implementation.
namespace qorvane::ui {

inline constexpr int kMainDialogTemplate = 101;

namespace item {
inline constexpr int kHeadphoneSlider = 1000;
inline constexpr int kMicSlider = 1001;
inline constexpr int kAuxSlider = 1002;
inline constexpr int kHeadphoneMute = 1003;
inline constexpr int kMicMute = 1004;
inline constexpr int kAuxMute = 1005;
inline constexpr int kEarphoneLabel = 1006;
inline constexpr int kMicLabel = 1007;
inline constexpr int kControllerLabel = 1008;
inline constexpr int kRadioDefault = 1011;
inline constexpr int kLegendDisable = 1012;
inline constexpr int kHdcpCheck = 1013;
inline constexpr int kSetAsDefault = 1014;
inline constexpr int kSaveAndExit = 1016;
inline constexpr int kHdcpLabel = 1018;
inline constexpr int kProductLabel = 1020;
inline constexpr int kHeadsetLabel = 1021;
inline constexpr int kInputAudioLabel = 1022;
inline constexpr int kAuxIcon = 1023;
inline constexpr int kSmallSpeaker1 = 1027;
inline constexpr int kLoudSpeaker = 1028;
inline constexpr int kSmallSpeaker2 = 1029;
inline constexpr int kSmallSpeaker3 = 1030;
inline constexpr int kGearPicture = 1032;
inline constexpr int kHeadphoneIcon = 1033;
inline constexpr int kMicIcon = 1034;
inline constexpr int kCaption = 1038;
inline constexpr int kLightingLabel = 1039;
inline constexpr int kRadioLumora = 1041;
inline constexpr int kBackgroundPicture = 1042;
inline constexpr int kCloseButton = 1043;
inline constexpr int kMinimizeButton = 1044;
// The pictures that show the loud and the small speaker at the ends of the volume scales.
inline constexpr std::array<int, 3> kLoudSpeakerPictures{1045, 1046, 1047};
inline constexpr std::array<int, 3> kSmallSpeakerPictures{1048, 1049, 1050};
inline constexpr int kLegendEnable = 1054;
}  // namespace item

namespace bmp {
inline constexpr int kBackground = 108;    // 721 x 441
inline constexpr int kLoudSpeaker = 130;   // 20 x 14
inline constexpr int kSmallSpeaker = 131;  // 9 x 14
inline constexpr int kGear = 132;          // 26 x 26
// Icon-button images, 25 x 24 each.
inline constexpr int kAuxOn = 133;           // grey speaker with a cross
inline constexpr int kAuxMuted = 134;        // yellow speaker with a cross
inline constexpr int kHeadphoneOn = 135;     // grey crossed headphones
inline constexpr int kHeadphoneMuted = 136;  // yellow crossed headphones
inline constexpr int kMicOn = 137;           // grey crossed microphone
inline constexpr int kMicMuted = 138;        // yellow crossed microphone
inline constexpr int kHeadphoneOff = 156;    // red headphones
inline constexpr int kMicOff = 157;          // red microphone
inline constexpr int kAuxOff = 158;          // red speaker
}  // namespace bmp

inline constexpr int kProgramIcon = 128;

}  // namespace qorvane::ui
