#include "ui/logic/demo_state.h"

#include "ui/logic/control_geometry.h"
#include "ui/logic/dialog_ids.h"

namespace qorvane::ui {

void applyStartupLook(DialogView& view) {
  constexpr Colour kGrey{127, 127, 127};
  constexpr Colour kWhite{255, 255, 255};
  struct SliderSetup {
    int id;
    int maximum;
    int position;
    bool ticks;
  };
  for (const SliderSetup s :
       {SliderSetup{item::kMicSlider, 14, 6, true}, SliderSetup{item::kAuxSlider, 6, 6, true},
        SliderSetup{item::kHeadphoneSlider, 27, 9, false}}) {
    view.setSliderRange(s.id, 0, s.maximum);
    view.setSliderPrimaryColor(s.id, kGrey);
    view.setSliderPageSize(s.id, 1);
    view.setSliderTickMarks(s.id, s.ticks);
    view.setSliderPosition(s.id, s.position);
  }
  view.setPolygonButtonLook(item::kCloseButton, 0, kWhite);
  view.setPolygonButtonLook(item::kMinimizeButton, 0, kWhite);

  view.setTaskbarText("Qorvane");
  view.setCaption("Qorvane (No device connected)");
  for (const int disabled :
       {item::kAuxSlider, item::kAuxMute, item::kAuxIcon, item::kSetAsDefault, item::kHdcpCheck}) {
    view.enableControl(disabled, false);
  }
  view.setChecked(item::kHeadphoneMute, true);
  view.setChecked(item::kMicMute, true);
  view.setChecked(item::kHdcpCheck, true);
  view.setChecked(item::kRadioDefault, true);
  view.setImageButtonBitmaps(item::kHeadphoneIcon,
                             {bmp::kHeadphoneOff, bmp::kHeadphoneOff, bmp::kHeadphoneOff});
  view.setImageButtonBitmaps(item::kMicIcon, {bmp::kMicOff, bmp::kMicOff, bmp::kMicOff});
  view.setImageButtonBitmaps(item::kAuxIcon, {bmp::kAuxOff, bmp::kAuxOff, bmp::kAuxOff});
  for (const int icon : {item::kHeadphoneIcon, item::kMicIcon, item::kAuxIcon}) {
    view.redrawImageButton(icon);
  }

  view.setTitleBarHeight(titleBarHeightForDpi(view.displayDpiX()));
  for (const int id : {item::kPicture1045, item::kPicture1046, item::kPicture1047}) {
    view.setPictureBitmap(id, bmp::kLoudSpeaker);
  }
  for (const int id : {item::kPicture1048, item::kPicture1049, item::kPicture1050}) {
    view.setPictureBitmap(id, bmp::kSmallSpeaker);
  }
  view.setPictureBitmap(item::kBackgroundPicture, bmp::kBackground);
  view.setPictureBitmap(item::kGearPicture, bmp::kGear);
  view.setSmallIcon(kProgramIcon);
  view.setChecked(item::kLegendEnable, true);
}

}  // namespace qorvane::ui
