#pragma once

#include "ui/logic/dialog_view.h"

namespace qorvane::ui {

// Puts the dialog into the look it has after start-up without a capture box: slider ranges
// and colours, caption buttons, icon images, pictures, caption and check marks. It stands in
// for the dialog's logic in the look-only program and its screenshot.
void applyStartupLook(DialogView& view);

}  // namespace qorvane::ui
