/*
 * Runs the ordinary set-up, look and dressing steps in order on a default-constructed snapshot.
 */
#include "ui/logic/demo_state.h"

#include "ui/logic/control_look.h"

namespace qorvane::ui {

void applyStartupLook(DialogView& view) {
  prepareControls(view);
  view.setCaption(kCaptionNotConnected);
  apply(view, lookOf(DeviceSnapshot{}));  // start-up, no box
  dressWindow(view);
}

}  // namespace qorvane::ui
