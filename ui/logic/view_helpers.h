#pragma once

#include "ui/logic/dialog_view.h"

namespace qorvane::ui {

// Slider colours: orange for a channel that is available and not muted, grey otherwise.
inline constexpr Colour kOrange{255, 192, 46};
inline constexpr Colour kGrey{127, 127, 127};
inline constexpr Colour kWhite{255, 255, 255};

// Gives an icon button its normal, pressed and disabled bitmaps and repaints it.
inline void setIcon(DialogView& view, int item, int normal, int pressed, int disabled) {
  view.setImageButtonBitmaps(item, ImageButtonBitmaps{normal, pressed, disabled});
  view.redrawImageButton(item);
}

}  // namespace qorvane::ui
