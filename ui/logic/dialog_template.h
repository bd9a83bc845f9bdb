#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The main dialog's layout as data: every item with its identifier, kind, text, geometry in
// dialog units and style. Toolkit-free, so every view builds the same window from it.
namespace qorvane::ui {

enum class ItemKind : std::uint8_t {
  kStatic,           // text (or nothing)
  kBitmapStatic,     // shows `bitmap` at the bitmap's own size
  kPushButton,       //
  kOwnerDrawButton,  // painted by its control class
  kCheckBox,         // auto check box: toggles itself on a click
  kRadioButton,      // auto radio button: checks itself, unchecks its group
  kTrackbar,         // horizontal slider
};

// Style flags of an item.
enum ItemFlag : std::uint32_t {
  kVisible = 1U << 0U,
  kDisabled = 1U << 1U,
  kTabStop = 1U << 2U,
  kGroup = 1U << 3U,           // starts a group (radio buttons group up to the next one)
  kBitmapButton = 1U << 4U,    // button shows an image rather than text
  kFlat = 1U << 5U,            //
  kCentreVertical = 1U << 6U,  // static: text centred vertically on one line
  kRightAligned = 1U << 7U,    // static: text aligned right
  kNoTicks = 1U << 8U,         // trackbar: the trackbar draws no tick marks of its own
  kBothWays = 1U << 9U,        // trackbar: thumb pointing both ways
};

struct TemplateItem {
  int id = 0;
  ItemKind kind = ItemKind::kStatic;
  std::string_view text;  // UTF-8; "&&" is a literal ampersand
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::uint32_t flags = 0;
  int bitmap = 0;  // kBitmapStatic only

  constexpr bool has(ItemFlag flag) const { return (flags & flag) != 0; }
};

struct DialogTemplate {
  int id = 0;
  int width = 0;  // dialog units
  int height = 0;
  std::string_view font_face;
  int font_points = 0;
  bool thin_border = false;
  bool system_menu = false;
  bool standard_caption = false;
  std::span<const TemplateItem> items;
};

const DialogTemplate& mainDialogTemplate();
const TemplateItem* findItem(const DialogTemplate& dialog, int id);

// Which control class is attached to an item; items not listed keep the kind's own control.
enum class ControlClass : std::uint8_t {
  kStandard,
  kBitmapPicture,
  kPolygonButton,
  kCustomDrawSlider,
  kImageButton,
};
ControlClass attachedClass(int id);

// The symbol a caption button draws in place of its text (whose characters a font may lack).
enum class CaptionSymbol;
CaptionSymbol captionSymbolOf(int id);

// Dialog units to pixels. The horizontal base unit is the dialog font's average width of the
// 52 Latin letters, the vertical one its height; a dialog unit is a quarter of the first and
// an eighth of the second.
struct BaseUnits {
  int x = 0;
  int y = 0;
  friend constexpr bool operator==(BaseUnits, BaseUnits) = default;
};
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend constexpr bool operator==(PixelRect, PixelRect) = default;
};

// number * numerator / denominator in 64 bits, rounded half away from zero; -1 when the
// denominator is 0.
int mulDiv(int number, int numerator, int denominator);
// `letters_width`: the advance of "A".."Z" followed by "a".."z" in the dialog font.
BaseUnits baseUnitsFromFont(int letters_width, int font_height);
PixelRect toPixels(const TemplateItem& item, BaseUnits units);
PixelRect dialogSizeToPixels(const DialogTemplate& dialog, BaseUnits units);
// Point sizes become pixel heights the same way for every font the dialog makes.
int pointsToPixels(int points, int dpi);

}  // namespace qorvane::ui
