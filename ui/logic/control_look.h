#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "ui/logic/channel_controls.h"
#include "ui/logic/dialog_view.h"

// How the device controls look (audio sliders, mute check boxes and icon buttons, the HDCP
// controls) for what the dialog's logic knows about the box, worked out in one place; and the
// controls' set-up that never depends on the box.
namespace qorvane::ui {

inline constexpr const char* kCaptionConnected = "Qorvane";
inline constexpr const char* kCaptionNotConnected = "Qorvane (No device connected)";
// A configured box is plugged in, but this user may not open it; the caption's tooltip says
// what fixes it.
inline constexpr const char* kCaptionNoAccess = "Qorvane (No access to the box)";
// The HDCP check box's tooltip on a box that cannot switch HDCP.
inline constexpr const char* kNoHdcpSwitchTip = "This box has no HDCP switch.";

// One channel's slider, mute check box and icon button. An unset field leaves its control as
// it is.
struct ChannelLook {
  std::optional<int> position;
  std::optional<bool> mute_checked;
  std::optional<ImageButtonBitmaps> icon;
  std::optional<Colour> colour;  // the slider's
  std::optional<bool> mute_enabled;
  std::optional<bool> icon_enabled;
  std::optional<bool> slider_enabled;
  friend bool operator==(const ChannelLook&, const ChannelLook&) = default;
};

struct ControlLook {
  std::array<ChannelLook, 3> channels;  // in AudioChannel order
  std::optional<bool> hdcp_checked;
  std::optional<int> hdcp_radio;  // the radio button to check
  std::optional<bool> hdcp_enabled;
  std::optional<bool> set_as_default_enabled;

  ChannelLook& operator[](AudioChannel c) { return channels.at(static_cast<std::size_t>(c)); }
  const ChannelLook& operator[](AudioChannel c) const {
    return channels.at(static_cast<std::size_t>(c));
  }
  bool empty() const { return *this == ControlLook{}; }
  friend bool operator==(const ControlLook&, const ControlLook&) = default;
};

// Why the controls are brought into line. Each occasion settles its own set of controls and
// leaves the others alone.
enum class Occasion {
  kStartup,  // the dialog opens, with the restored values when a box answered
  kArrival,  // a device arrived: a box answered (restored values) or none did
  kRemoval,  // a device went away and no box answers any more
  kPoll,     // a poll cycle: the jacks and the box's values that changed, or no box
};

// What the logic knows about the box at that moment.
struct DeviceSnapshot {
  // In channel order.
  struct Mutes {
    std::array<bool, 3> muted{true, true, true};
    bool operator[](AudioChannel c) const { return muted.at(static_cast<std::size_t>(c)); }
    friend bool operator==(const Mutes&, const Mutes&) = default;
  };
  struct Volumes {
    std::array<int, 3> steps{};
    int operator[](AudioChannel c) const { return steps.at(static_cast<std::size_t>(c)); }
    friend bool operator==(const Volumes&, const Volumes&) = default;
  };

  // Values another program may change while the dialog runs, as a poll cycle read them from
  // the box; set only where the box holds other than the controls show.
  struct BoxValues {
    std::optional<bool> hdcp;
    std::array<std::optional<int>, 3> volumes{};  // in channel order
    std::array<std::optional<bool>, 3> mutes{};
    friend bool operator==(const BoxValues&, const BoxValues&) = default;
  };

  Occasion occasion = Occasion::kStartup;
  bool present = false;
  // Jack states read for this update; unset where not read, or (in a poll cycle) unchanged.
  std::optional<bool> headset;
  std::optional<bool> aux;
  // A source reaches the auxiliary input while its jack is empty.
  std::optional<bool> aux_fallback;
  Mutes muted;
  Volumes volumes;              // start-up and arrival with a box
  bool hdcp = true;             // start-up and arrival with a box
  bool hdcp_switchable = true;  // the box's type takes HDCP writes
  // Poll cycle: the box's values that changed, and whether each channel has its jack (or
  // the fallback source) once this update is shown, which picks the icon of a changed mute.
  BoxValues held;
  std::array<bool, 3> available{};
};

// The look of every device control for the snapshot.
ControlLook lookOf(const DeviceSnapshot& snapshot);

// A channel's icon, slider colour and enabled states: available and muted or not, or
// unavailable (no jack, no source).
ChannelLook channelLook(AudioChannel channel, bool available, bool muted);

// Sets what the look sets, in a fixed order: positions, check marks, icons, colours (before
// the enabled states, whose change repaints the sliders), enabled states, then the HDCP
// controls.
void apply(DialogView& view, const ControlLook& look);

// The fixed set-up before the box is looked for: slider ranges, steps and ticks, the caption
// buttons and the taskbar text.
void prepareControls(DialogView& view);
// The fixed set-up after: the title strip for the screen's resolution, pictures, the
// window's icon and the legend.
void dressWindow(DialogView& view);

}  // namespace qorvane::ui
