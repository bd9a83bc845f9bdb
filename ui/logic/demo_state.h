#pragma once

#include "ui/logic/dialog_view.h"

namespace qorvane::ui {

// Puts the dialog into the look it has after start-up without a capture box: slider ranges
// and colours, caption buttons, icon images, pictures, caption and check marks: what the
// dialog's logic shows, without the device layer (for the views' own tests).
void applyStartupLook(DialogView& view);

}  // namespace qorvane::ui
