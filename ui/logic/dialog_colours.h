#pragma once

#include "ui/logic/dialog_view.h"

// The colours both views give the dialog's texts, check boxes, focus cue and disabled buttons,
// so that no colour of the desktop's theme shows half-way through the dialog.
namespace qorvane::ui::colours {

inline constexpr Colour kBackground{240, 240, 240};    // the dialog and its controls
inline constexpr Colour kText{0, 0, 0};                // every enabled text
inline constexpr Colour kDisabledText{109, 109, 109};  // the desktop's usual grey text
inline constexpr Colour kBoxFace{255, 255, 255};       // inside check boxes and radio buttons
inline constexpr Colour kFocusDots{0, 0, 0};           // the dotted focus rectangle

// A disabled button's face: halfway between its own face and the dialog's background, so it
// recedes without vanishing.
constexpr Colour disabledFace(Colour face) {
  const auto mix = [](int a, int b) { return static_cast<std::uint8_t>((a + b + 1) / 2); };
  return {mix(face.red, kBackground.red), mix(face.green, kBackground.green),
          mix(face.blue, kBackground.blue)};
}

}  // namespace qorvane::ui::colours
