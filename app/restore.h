#pragma once

#include <array>
#include <optional>

#include "app/persisted_state.h"
#include "device/device_control.h"
#include "platform/transfer_tally.h"

namespace qorvane::app {

// What the restore worked out and applied: the values the dialog's controls show.
struct RestoredState {
  // nullopt when the box's revision could not be read.
  std::optional<device::ModelCode> model_code;
  std::array<device::Step, 3> volumes{};  // in channel order
  std::array<bool, 3> muted{true, true, true};
  bool hdcp = true;
  device::JackState headset = device::JackState::kEmpty;
  device::JackState aux = device::JackState::kEmpty;
  // Read only when the auxiliary jack is empty.
  std::optional<device::JackState> aux_fallback;
  // The HID-only box's command-set check, when it was made.
  std::optional<device::CommandSet> command_set;
  // The transfers the restore tried that the box's type takes, and the first failure.
  TransferTally tally{TransferTally::Unsupported::kSkipped};

  device::Step volume(device::AudioChannel c) const {
    return volumes.at(static_cast<std::size_t>(c));
  }
  bool is_muted(device::AudioChannel c) const { return muted.at(static_cast<std::size_t>(c)); }
};

// Works out each setting's starting value from the box's model code, overlays the user's
// stored values (not on the HID-only box, which reports its own), writes the result to the
// box, reads the jack states and, on the HID-only box, checks its command set. Runs on the
// user-interface thread while the poll thread is not running. The mute states are updated.
//
// Starting values where the box cannot tell: a volume read that fails keeps the channel's
// starting step; a headset or auxiliary-fallback read that fails counts as plugged in on a
// box that has audio commands and as unplugged on one that has none; a failed auxiliary read
// counts as unplugged, so that the fallback read decides.
RestoredState restore_and_apply_state(device::DeviceControl& device, const PersistedState& stored,
                                      MuteStates& mutes);

}  // namespace qorvane::app
