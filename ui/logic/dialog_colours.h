#pragma once

#include "ui/logic/dialog_view.h"

// The dialog's colours, which both views paint with: its texts, check boxes, focus cue,
// caption strip, custom controls and disabled buttons, so that no colour of the desktop's theme
// shows half-way through the dialog and the two views look alike.
namespace qorvane::ui::colours {

inline constexpr Colour kBackground{240, 240, 240};    // the dialog and its controls
inline constexpr Colour kText{0, 0, 0};                // every enabled text
inline constexpr Colour kDisabledText{109, 109, 109};  // the desktop's usual grey text
inline constexpr Colour kBoxFace{255, 255, 255};       // inside check boxes and radio buttons
inline constexpr Colour kFocusDots{0, 0, 0};           // the dotted focus rectangle
inline constexpr Colour kCaptionStrip{255, 255, 255};  // the title strip and the caption on it
inline constexpr Colour kBorder{100, 100, 100};        // the thin line around a frameless window

// The volume sliders: the channel's frame, the dark half of the thumb's pattern, and the
// thumb's colour until the logic gives it the channel's own.
inline constexpr Colour kSliderChannelFrame{0, 2, 6};
inline constexpr Colour kSliderDark{68, 69, 71};
inline constexpr Colour kSliderPrimary{0, 255, 0};

// The polygon buttons (the caption's buttons): face and outline, and the face while pressed.
inline constexpr Colour kButtonFace{220, 220, 220};
inline constexpr Colour kButtonOutline{220, 220, 220};
inline constexpr Colour kButtonPressed{150, 150, 150};

// A disabled button's face: halfway between its own face and the dialog's background, so it
// recedes without vanishing.
constexpr Colour disabledFace(Colour face) {
  const auto mix = [](int a, int b) { return static_cast<std::uint8_t>((a + b + 1) / 2); };
  return {mix(face.red, kBackground.red), mix(face.green, kBackground.green),
          mix(face.blue, kBackground.blue)};
}

}  // namespace qorvane::ui::colours
