/*
 * Holds the main dialog as constant data and converts its measures to pixels. The item list gives
 * each control's kind, text, place and style; a second table, keyed by the same identifiers, says
 * which items get a custom control class. Lookups search these tables and have a defined result
 * for an unknown identifier. Item and dialog sizes are in dialog units, which become pixels
 * through base units taken from the font, and the pixel conversions share one rounding routine.
 */
#include "ui/logic/dialog_template.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "ui/logic/control_geometry.h"
#include "ui/logic/dialog_fonts.h"
#include "ui/logic/dialog_ids.h"

namespace qorvane::ui {
namespace {

using enum ItemKind;

// Items whose style lacks kVisible are not marked visible by the template; this pair marks an item
// visible and puts it in the tab order.
constexpr std::uint32_t kShownTab = kVisible | kTabStop;
// Has no kVisible, so the template does not mark the three sliders visible.
constexpr std::uint32_t kTrackbarStyle = kNoTicks | kBothWays | kTabStop;

// Template order matters: it is the tab order and decides radio-button groups.
constexpr std::array kItems = {
    TemplateItem{1042, kStatic, "", 0, 87, 290, 16, kGroup},
    TemplateItem{1023, kOwnerDrawButton, "aux", 151, 54, 13, 12, kBitmapButton | kFlat | kTabStop},
    TemplateItem{1033, kOwnerDrawButton, "HP", 181, 55, 13, 12, kBitmapButton | kTabStop},
    TemplateItem{1034, kOwnerDrawButton, "MIC", 184, 51, 13, 12, kBitmapButton | kTabStop},
    TemplateItem{1002, kTrackbar, "", 179, 51, 103, 15, kTrackbarStyle},
    TemplateItem{1000, kTrackbar, "", 176, 56, 103, 15, kTrackbarStyle},
    TemplateItem{1001, kTrackbar, "", 179, 55, 103, 15, kTrackbarStyle},
    TemplateItem{1014, kPushButton, "Set as default", 54, 78, 53, 12, kShownTab},
    TemplateItem{1016, kOwnerDrawButton, "Save && Exit", 189, 78, 53, 12, kShownTab},
    TemplateItem{1044, kOwnerDrawButton, "\U0001F5D5", 262, 1, 13, 11, kShownTab | kBitmapButton},
    TemplateItem{1043, kOwnerDrawButton, "\u2715", 275, 1, 13, 11, kShownTab | kBitmapButton},
    TemplateItem{1003, kCheckBox, "Mute", 168, 52, 33, 15, kTabStop},
    TemplateItem{1004, kCheckBox, "Mute", 169, 54, 34, 15, kTabStop},
    TemplateItem{1005, kCheckBox, "Mute", 169, 52, 34, 15, kTabStop},
    TemplateItem{1006, kStatic, "Earphone", 125, 57, 45, 12, 0},
    TemplateItem{1007, kStatic, "MIC", 128, 53, 24, 12, 0},
    TemplateItem{1008, kStatic, "HDMI / Controller", 25, 56, 79, 14, 0},
    TemplateItem{1021, kStatic, "HeadSet", 23, 64, 36, 12, 0},
    TemplateItem{1013, kCheckBox, "", 77, 31, 12, 12, kShownTab},
    TemplateItem{1020, kStatic, "Norvik Brant Gaming Capture Box\nPL7Q20", 119, 51, 163, 11,
                 kGroup | kRightAligned},
    TemplateItem{1022, kStatic, "Input Audio", 120, 52, 49, 12, kGroup},
    TemplateItem{1027, kBitmapStatic, "", 179, 63, 4, 5, 0, bmp::kSmallSpeaker},
    TemplateItem{1029, kBitmapStatic, "", 196, 64, 4, 5, 0, bmp::kSmallSpeaker},
    TemplateItem{1030, kBitmapStatic, "", 199, 64, 4, 5, 0, bmp::kSmallSpeaker},
    TemplateItem{1038, kStatic, "Static", 28, 2, 230, 11, kVisible | kCentreVertical | kGroup},
    TemplateItem{1039, kStatic, "Lighting effect", 168, 52, 56, 12, kGroup},
    TemplateItem{1011, kRadioButton, "Default", 176, 48, 47, 15, 0},
    TemplateItem{1041, kRadioButton, "Lumora", 168, 53, 55, 15, 0},
    TemplateItem{1032, kStatic, "", 10, 4, 10, 8, kVisible | kGroup},
    TemplateItem{1045, kStatic, "", 273, 42, 8, 8, kGroup},
    TemplateItem{1046, kStatic, "", 273, 30, 8, 8, kGroup},
    TemplateItem{1047, kStatic, "", 258, 55, 8, 8, kGroup},
    TemplateItem{1048, kStatic, "", 175, 57, 8, 8, kGroup},
    TemplateItem{1049, kStatic, "", 172, 59, 8, 8, kGroup},
    TemplateItem{1050, kStatic, "", 175, 54, 8, 8, kGroup},
    TemplateItem{1028, kBitmapStatic, "", 213, 63, 9, 5, 0, bmp::kLoudSpeaker},
    TemplateItem{1012, kCheckBox, "Disable : Support Macbook Recording", 90, 49, 154, 10,
                 kShownTab | kDisabled},
    TemplateItem{1054, kCheckBox, "Enable : Not Support Macbook Recording", 90, 59, 170, 10,
                 kShownTab | kDisabled},
    TemplateItem{1018, kStatic, "HDMI Rx HDCP KEY", 89, 30, 114, 12, kVisible | kGroup},
};

// Width and height are dialog units, not pixels: with base units of 8 by 16, 290 by 103 becomes
// 580 by 206. As there is no standard caption, the caption text and its two buttons are ordinary
// items placed at the top edge.
constexpr DialogTemplate kMainDialog{
    .id = kMainDialogTemplate,
    .width = 290,
    .height = 103,
    .font_face = fonts::kFace,
    .font_points = fonts::kDialogPoints,
    .thin_border = true,
    .system_menu = true,
    .standard_caption = false,
    .items = kItems,
};

// The class is kept apart from the template's item kind because the two can differ: item 1014 is a
// plain push button in the template but attaches as a polygon button, and the gear picture is a
// static there but a bitmap picture here.
struct Attachment {
  int id;
  ControlClass cls;
};

// The dialog's member controls and the items they are attached to.
constexpr std::array kAttachments = {
    Attachment{item::kAuxSlider, ControlClass::kCustomDrawSlider},
    Attachment{item::kMicSlider, ControlClass::kCustomDrawSlider},
    Attachment{item::kHeadphoneSlider, ControlClass::kCustomDrawSlider},
    Attachment{item::kSetAsDefault, ControlClass::kPolygonButton},
    Attachment{item::kCloseButton, ControlClass::kPolygonButton},
    Attachment{item::kMinimizeButton, ControlClass::kPolygonButton},
    Attachment{item::kSaveAndExit, ControlClass::kPolygonButton},
    Attachment{item::kMicIcon, ControlClass::kImageButton},
    Attachment{item::kAuxIcon, ControlClass::kImageButton},
    Attachment{item::kHeadphoneIcon, ControlClass::kImageButton},
    Attachment{item::kBackgroundPicture, ControlClass::kBitmapPicture},
    Attachment{item::kLoudSpeakerPictures[0], ControlClass::kBitmapPicture},
    Attachment{item::kSmallSpeakerPictures[0], ControlClass::kBitmapPicture},
    Attachment{item::kLoudSpeakerPictures[1], ControlClass::kBitmapPicture},
    Attachment{item::kSmallSpeakerPictures[1], ControlClass::kBitmapPicture},
    Attachment{item::kLoudSpeakerPictures[2], ControlClass::kBitmapPicture},
    Attachment{item::kSmallSpeakerPictures[2], ControlClass::kBitmapPicture},
    Attachment{item::kGearPicture, ControlClass::kBitmapPicture},
};

}  // namespace

const DialogTemplate& mainDialogTemplate() { return kMainDialog; }

// Returns a pointer into the dialog's own item list, not a copy, or null when no item has the
// identifier. The search is linear and takes the first match, so identifiers need to stay unique.
const TemplateItem* findItem(const DialogTemplate& dialog, int id) {
  const auto found = std::ranges::find(dialog.items, id, &TemplateItem::id);
  return found == dialog.items.end() ? nullptr : &*found;
}

// An item without an entry counts as standard, even if its template entry names a bitmap, as 1027
// does. A new item that needs a custom class therefore needs a row in kAttachments as well as one
// in kItems.
ControlClass attachedClass(int id) {
  const auto found = std::ranges::find(kAttachments, id, &Attachment::id);
  return found == kAttachments.end() ? ControlClass::kStandard : found->cls;
}

// Chooses by identifier rather than by the button's text, which the template fills with a glyph
// for both of these buttons.
CaptionSymbol captionSymbolOf(int id) {
  switch (id) {
    case item::kMinimizeButton:
      return CaptionSymbol::kMinimise;
    case item::kCloseButton:
      return CaptionSymbol::kClose;
    default:
      return CaptionSymbol::kNone;
  }
}

// Computes number * numerator / denominator, rounded to the nearest integer with halves going away
// from zero. For example, 13 * 7 / 4 is 22.75: the product 91 plus half of 4 is 93, and 93 / 4
// gives 23.
int mulDiv(int number, int numerator, int denominator) {
  // The conversions below divide by 4, 8 or 72, so they do not reach this case.
  if (denominator == 0) {
    return -1;
  }
  // Widened before multiplying, since the product of two ints may not fit in an int.
  const std::int64_t product = std::int64_t{number} * numerator;
  const std::int64_t half = std::int64_t{denominator < 0 ? -denominator : denominator} / 2;
  // The sign is set aside and put back at the end, because integer division truncates towards zero
  // and adding half works only on a magnitude. So -10 * 96 / 72 becomes 996 / 72 = 13, then -13.
  const bool negative = (product < 0) != (denominator < 0);
  const std::int64_t magnitude = (product < 0 ? -product : product) + half;
  const std::int64_t quotient =
      magnitude / (denominator < 0 ? -std::int64_t{denominator} : std::int64_t{denominator});
  return static_cast<int>(negative ? -quotient : quotient);
}

// Divides the width by 52 in two steps, rounding halves up: 390 gives 15, then 16 / 2 = 8, while
// 364 gives 14, then 15 / 2 = 7. The height is used as it is.
BaseUnits baseUnitsFromFont(int letters_width, int font_height) {
  return {(letters_width / 26 + 1) / 2, font_height};
}

// A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the base
// height. Position and size are rounded separately, so neighbours need not meet exactly: with a
// base width of 7, the minimise button runs from 459 to 482 and the close button starts at 481.
PixelRect toPixels(const TemplateItem& item, BaseUnits units) {
  return {mulDiv(item.x, units.x, 4), mulDiv(item.y, units.y, 8), mulDiv(item.width, units.x, 4),
          mulDiv(item.height, units.y, 8)};
}

// The origin stays at zero, so the result carries a size only.
PixelRect dialogSizeToPixels(const DialogTemplate& dialog, BaseUnits units) {
  return {0, 0, mulDiv(dialog.width, units.x, 4), mulDiv(dialog.height, units.y, 8)};
}

// A point is 1/72 inch, so 10 points at 96 dpi are 13.33 pixels, rounded to 13.
int pointsToPixels(int points, int dpi) { return mulDiv(points, dpi, 72); }

}  // namespace qorvane::ui
