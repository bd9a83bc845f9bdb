/*
 * Finds what a screen reader is told about a dialog control from the control's id. The texts sit
 * in one constant table, and a lookup copies out the matching record. Nothing changes at run time,
 * so there is no set-up and no order of calls to keep.
 */
#include "ui/logic/accessible_text.h"

#include <algorithm>
#include <array>

#include "ui/logic/dialog_ids.h"

namespace qorvane::ui {
namespace {

// An entry that leaves out the role gets kOwn from AccessibleText's default, so only items that
// differ from their control kind spell one out.
struct Entry {
  int id;
  AccessibleText text;
};

using enum AccessibleRole;

// Names follow the labels a sighted user reads beside each control; the caption buttons,
// which show only a symbol, get the words for it.
constexpr std::array kEntries = {
    Entry{item::kHdcpCheck,
          {"HDMI Rx HDCP KEY",
           "Checked: Enable : Not Support Macbook Recording. "
           "Unchecked: Disable : Support Macbook Recording."}},
    Entry{item::kLegendEnable,
          {"Enable : Not Support Macbook Recording", "What a checked HDCP box means", kStaticText}},
    Entry{item::kLegendDisable,
          {"Disable : Support Macbook Recording", "What an unchecked HDCP box means", kStaticText}},
    Entry{item::kSetAsDefault, {"Set as default", "Sets HDCP to the default of the settings file"}},
    Entry{item::kSaveAndExit,
          {"Save & Exit", "Makes the box keep its settings and closes Qorvane"}},
    Entry{item::kMinimizeButton, {"Minimise", "Minimises the Qorvane window"}},
    Entry{item::kCloseButton, {"Close", "Makes the box keep its settings and closes Qorvane"}},
    Entry{item::kGearPicture, {"Qorvane", "", kGraphic}},
    Entry{item::kHeadphoneSlider, {"Headphone volume", ""}},
    Entry{item::kMicSlider, {"Microphone volume", ""}},
    Entry{item::kAuxSlider, {"Auxiliary input volume", ""}},
    Entry{item::kHeadphoneMute, {"Mute headphone", ""}},
    Entry{item::kMicMute, {"Mute microphone", ""}},
    Entry{item::kAuxMute, {"Mute auxiliary input", ""}},
    Entry{item::kHeadphoneIcon, {"Headphone", "Mutes or unmutes the headphone"}},
    Entry{item::kMicIcon, {"Microphone", "Mutes or unmutes the microphone"}},
    Entry{item::kAuxIcon, {"Auxiliary input", "Mutes or unmutes the auxiliary input"}},
    Entry{item::kRadioDefault, {"Default", "Lighting effect"}},
    Entry{item::kRadioLumora, {"Lumora", "Lighting effect"}},
    Entry{item::kSmallSpeaker1, {"", "", kGraphic}},
    Entry{item::kSmallSpeaker2, {"", "", kGraphic}},
    Entry{item::kSmallSpeaker3, {"", "", kGraphic}},
    Entry{item::kLoudSpeaker, {"", "", kGraphic}},
};

}  // namespace

AccessibleText accessibleTextOf(int id) {
  // The linear search stops at the first match: were an id listed twice, the later entry would
  // have no effect.
  const auto found = std::ranges::find(kEntries, id, &Entry::id);
  // The record is a copy, but its string views point at string literals and so stay valid for the
  // whole run. An unlisted id gives empty texts and kOwn.
  return found == kEntries.end() ? AccessibleText{} : found->text;
}

}  // namespace qorvane::ui
