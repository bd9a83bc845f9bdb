#include "ui/logic/demo_state.h"

#include "ui/logic/control_look.h"

namespace qorvane::ui {

void applyStartupLook(DialogView& view) {
  prepare_controls(view);
  view.setCaption(kCaptionNotConnected);
  apply(view, look_of(DeviceSnapshot{}));  // start-up, no box
  dress_window(view);
}

}  // namespace qorvane::ui
