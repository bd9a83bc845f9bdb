// How the device controls look for what the logic knows about the box.
#include "ui/logic/control_look.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/ui_logic/recording_view.h"
#include "ui/logic/dialog_ids.h"
#include "ui/logic/view_helpers.h"

namespace qorvane::ui {
namespace {

using Mutes = DeviceSnapshot::Mutes;

// A channel's look as "field=value" words, set fields only, for a readable table.
std::string describe(const ChannelLook& c) {
  std::string s;
  // The separating space goes before a word only when the text already has one, so a look with no
  // field set gives "", which the table uses for "leave this channel alone".
  const auto word = [&s](const char* name, const std::string& value) {
    s += (s.empty() ? "" : " ") + std::string(name) + "=" + value;
  };
  const auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
  // Whole strings are compared, so the order of these blocks is part of the format: the expected
  // words in kCases must stand in the same order.
  if (c.position) {
    word("pos", std::to_string(*c.position));
  }
  if (c.mute_checked) {
    word("checked", flag(*c.mute_checked));
  }
  if (c.icon) {
    // The three numbers are the normal, pressed and disabled bitmaps, so "135/135/156" means 135
    // for the first two states and 156 once the button is disabled.
    word("icon", std::to_string(c.icon->normal) + "/" + std::to_string(c.icon->pressed) + "/" +
                     std::to_string(c.icon->disabled));
  }
  if (c.colour) {
    // A colour outside the two known ones prints as "other", which no row expects, so it fails the
    // comparison instead of passing for a near match.
    word("colour", *c.colour == kOrange ? "orange" : *c.colour == kGrey ? "grey" : "other");
  }
  if (c.mute_enabled) {
    word("mute_en", flag(*c.mute_enabled));
  }
  if (c.icon_enabled) {
    word("icon_en", flag(*c.icon_enabled));
  }
  if (c.slider_enabled) {
    word("slider_en", flag(*c.slider_enabled));
  }
  return s;
}

// Does for the dialog-wide fields what describe() does for one channel. The radio word prints the
// number as held: 1041 in the rows with a box and HDCP on, 1011 at startup with HDCP off or
// without a box.
std::string describe_hdcp(const ControlLook& l) {
  std::string s;
  const auto word = [&s](const char* name, int value) {
    s += (s.empty() ? "" : " ") + std::string(name) + "=" + std::to_string(value);
  };
  if (l.hdcp_checked) {
    word("checked", *l.hdcp_checked ? 1 : 0);
  }
  if (l.hdcp_radio) {
    word("radio", *l.hdcp_radio);
  }
  if (l.hdcp_enabled) {
    word("en", *l.hdcp_enabled ? 1 : 0);
  }
  if (l.set_as_default_enabled) {
    word("default_en", *l.set_as_default_enabled ? 1 : 0);
  }
  return s;
}

// Builds the snapshot of a box that is present. For the three optional arguments nullopt and false
// differ: on a poll, headset nullopt leaves headphone and microphone alone, while false greys and
// disables both.
DeviceSnapshot box(Occasion occasion, std::optional<bool> headset, std::optional<bool> aux,
                   std::optional<bool> fallback, Mutes muted, bool hdcp = true) {
  // The values are matched to the members by position, and headset, aux and fallback have the same
  // type, so swapping two of them would still compile and quietly change what a row tests.
  DeviceSnapshot s{occasion, true, headset, aux, fallback, muted};
  // Three different volumes, so that a look which mixed up the channels would show in the "pos"
  // words.
  s.volumes = {20, 8, 3};
  s.hdcp = hdcp;
  return s;
}

// One snapshot and the texts expected of its look. An empty text is a strict expectation too: the
// look must set nothing there, not merely something harmless.
struct LookCase {
  const char* name;
  DeviceSnapshot snapshot;
  const char* headphone;
  const char* mic;
  const char* aux;
  const char* hdcp;
};

// Rows are grouped by occasion, since the same facts settle different fields on each. With no aux
// source, startup gives "mute_en=1 icon_en=0 slider_en=0" for an unmuted channel, arrival enables
// all three for a muted one, and a poll sends no mute_en at all. Aux icon 133 stands for unmuted,
// 134 for muted and 158 for no source.
const LookCase kCases[] = {
    {"start without a box", DeviceSnapshot{Occasion::kStartup, false},
     "pos=9 checked=1 icon=156/156/156 colour=grey", "pos=6 checked=1 icon=157/157/157 colour=grey",
     "pos=6 checked=0 icon=158/158/158 colour=grey mute_en=0 icon_en=0 slider_en=0",
     "checked=1 radio=1011 en=0 default_en=0"},
    {"start: headset in, headphone on, microphone muted, aux in muted",
     box(Occasion::kStartup, true, true, std::nullopt, Mutes{false, true, true}),
     "pos=20 checked=0 icon=135/135/156 colour=orange mute_en=1 icon_en=1 slider_en=1",
     "pos=8 checked=1 icon=138/138/157 colour=grey mute_en=1 icon_en=1 slider_en=0",
     "pos=3 checked=1 icon=134/134/158 colour=grey mute_en=1 icon_en=1 slider_en=0",
     "checked=1 radio=1041 en=1 default_en=1"},
    {"start: headset out, aux through the fallback, HDCP off",
     box(Occasion::kStartup, false, false, true, Mutes{false, false, false}, false),
     "pos=20 checked=0 icon=156/156/156 colour=grey mute_en=0 icon_en=0 slider_en=0",
     "pos=8 checked=0 icon=157/157/157 colour=grey mute_en=0 icon_en=0 slider_en=0",
     "pos=3 checked=0 icon=133/133/158 colour=orange mute_en=1 icon_en=1 slider_en=1",
     "checked=0 radio=1011 en=1 default_en=1"},
    {"start: no aux source at all, aux unmuted",
     box(Occasion::kStartup, true, false, false, Mutes{true, true, false}),
     "pos=20 checked=1 icon=136/136/156 colour=grey mute_en=1 icon_en=1 slider_en=0",
     "pos=8 checked=1 icon=138/138/157 colour=grey mute_en=1 icon_en=1 slider_en=0",
     "pos=3 checked=0 icon=158/158/158 colour=grey mute_en=1 icon_en=0 slider_en=0",
     "checked=1 radio=1041 en=1 default_en=1"},
    {"arrival: the aux controls are enabled whatever the jack and mute",
     box(Occasion::kArrival, true, false, false, Mutes{true, true, true}),
     "pos=20 checked=1 icon=136/136/156 colour=grey mute_en=1 icon_en=1 slider_en=0",
     "pos=8 checked=1 icon=138/138/157 colour=grey mute_en=1 icon_en=1 slider_en=0",
     "pos=3 checked=1 icon=158/158/158 colour=grey mute_en=1 icon_en=1 slider_en=1",
     "checked=1 radio=1041 en=1 default_en=1"},
    {"arrival without a box: disabled in grey, icons kept",
     DeviceSnapshot{Occasion::kArrival, false}, "colour=grey icon_en=0 slider_en=0",
     "colour=grey icon_en=0 slider_en=0", "colour=grey icon_en=0 slider_en=0", "en=0 default_en=0"},
    {"removal: disabled in grey with the unavailable icons",
     DeviceSnapshot{Occasion::kRemoval, false},
     "icon=156/156/156 colour=grey icon_en=0 slider_en=0",
     "icon=157/157/157 colour=grey icon_en=0 slider_en=0",
     "icon=158/158/158 colour=grey icon_en=0 slider_en=0", "en=0 default_en=0"},
    {"removal of another device: the box still answers",
     box(Occasion::kRemoval, true, true, std::nullopt, Mutes{}), "", "", "", ""},
    {"poll without a box: headphone and microphone disabled",
     DeviceSnapshot{Occasion::kPoll, false}, "icon_en=0 slider_en=0", "icon_en=0 slider_en=0", "",
     ""},
    {"poll: nothing changed",
     box(Occasion::kPoll, std::nullopt, std::nullopt, std::nullopt, Mutes{}), "", "", "", ""},
    {"poll: headset in, headphone muted, microphone on",
     box(Occasion::kPoll, true, std::nullopt, std::nullopt, Mutes{true, false, true}),
     "icon=136/136/156 colour=grey icon_en=1 slider_en=0",
     "icon=137/137/157 colour=orange icon_en=1 slider_en=1", "", ""},
    {"poll: headset out",
     box(Occasion::kPoll, false, std::nullopt, std::nullopt, Mutes{false, false, false}),
     "icon=156/156/156 colour=grey icon_en=0 slider_en=0",
     "icon=157/157/157 colour=grey icon_en=0 slider_en=0", "", ""},
    {"poll: aux in, unmuted",
     box(Occasion::kPoll, std::nullopt, true, std::nullopt, Mutes{true, true, false}), "", "",
     "icon=133/133/158 colour=orange icon_en=1 slider_en=1", ""},
    {"poll: aux out, the fallback carries a source: the icon only",
     box(Occasion::kPoll, std::nullopt, false, true, Mutes{true, true, true}), "", "",
     "icon=134/134/158", ""},
    {"poll: aux out, no fallback", box(Occasion::kPoll, std::nullopt, false, false, Mutes{}), "",
     "", "icon=158/158/158 colour=grey icon_en=0 slider_en=0", ""},
    {"poll: the fallback source comes while the jack stays out",
     box(Occasion::kPoll, std::nullopt, std::nullopt, true, Mutes{true, true, false}), "", "",
     "icon=133/133/158 colour=orange icon_en=1 slider_en=1", ""},
    {"poll: the fallback source goes",
     box(Occasion::kPoll, std::nullopt, std::nullopt, false, Mutes{}), "", "",
     "icon=158/158/158 colour=grey icon_en=0 slider_en=0", ""},
};

// Every row runs even after a failure, because the checks are EXPECT and not ASSERT; the row's
// name in the message tells which snapshot failed.
TEST(LookOf, EachOccasionSettlesItsControls) {
  for (const LookCase& c : kCases) {
    const ControlLook look = lookOf(c.snapshot);
    EXPECT_EQ(describe(look[AudioChannel::kHeadphone]), c.headphone) << c.name;
    EXPECT_EQ(describe(look[AudioChannel::kMicrophone]), c.mic) << c.name;
    EXPECT_EQ(describe(look[AudioChannel::kAux]), c.aux) << c.name;
    EXPECT_EQ(describe_hdcp(look), c.hdcp) << c.name;
  }
}

// Starts from an empty look, which must not reach the view at all, and then checks the exact calls
// made for a look that sets part of the controls.
TEST(ApplyLook, SetsOnlyWhatTheLookSetsWithColoursBeforeTheEnabledStates) {
  testing::RecordingView view;
  apply(view, ControlLook{});
  EXPECT_TRUE(view.log.empty());

  // This is the "poll: headset out" row: headphone and microphone get an icon, a colour and two
  // enabled states each, aux gets nothing. That makes the eight calls listed below.
  apply(view, lookOf(box(Occasion::kPoll, false, std::nullopt, std::nullopt, Mutes{})));
  // Icons, then slider colours, then enabled states (whose change repaints a slider with its
  // new colour).
  const std::vector<std::string> expected{"1033:icon=156", "1034:icon=157", "1000:colour=0",
                                          "1001:colour=0", "1033:enable=0", "1000:enable=0",
                                          "1034:enable=0", "1001:enable=0"};
  // Comparing the whole log pins the order as well as the calls, so an extra or moved call fails
  // too.
  EXPECT_EQ(view.log, expected);
  // One redraw for each icon button, although the look changes both its bitmaps and its enabled
  // state.
  EXPECT_EQ(view.redraws_[item::kHeadphoneIcon], 1);
  EXPECT_EQ(view.redraws_[item::kMicIcon], 1);
  // count() asks whether an entry exists; indexing would create one and could not tell "never
  // redrawn" from "redrawn zero times".
  EXPECT_EQ(view.redraws_.count(item::kAuxIcon), 0U);
}

// Follows a startup snapshot through lookOf() and apply() to the state the view ends in. Only the
// microphone is muted, and HDCP is off, so a swapped channel or an inverted flag shows up.
TEST(ApplyLook, StartupWithABoxSetsPositionsChecksAndTheHdcpRadio) {
  testing::RecordingView view;
  apply(view, lookOf(box(Occasion::kStartup, true, true, std::nullopt, Mutes{false, true, false},
                         false)));
  EXPECT_EQ(view.sliderPosition(item::kHeadphoneSlider), 20);
  EXPECT_EQ(view.sliderPosition(item::kMicSlider), 8);
  EXPECT_EQ(view.sliderPosition(item::kAuxSlider), 3);
  EXPECT_FALSE(view.isChecked(item::kHeadphoneMute));
  EXPECT_TRUE(view.isChecked(item::kMicMute));
  EXPECT_FALSE(view.isChecked(item::kHdcpCheck));
  // Both radio buttons are checked, because selecting one must also leave the other clear.
  EXPECT_TRUE(view.isChecked(item::kRadioDefault));
  EXPECT_FALSE(view.isChecked(item::kRadioLumora));
  EXPECT_TRUE(view.isControlEnabled(item::kHdcpCheck));
  // Aux has its jack in and is not muted, which is the case that gives orange.
  EXPECT_EQ(view.sliderPrimaryColor(item::kAuxSlider), kOrange);
}

}  // namespace
}  // namespace qorvane::ui
