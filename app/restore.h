#pragma once

#include <array>
#include <optional>

#include "app/persisted_state.h"
#include "device/device_control.h"
#include "platform/transfer_tally.h"

namespace qorvane::app {

// One setting after a restore: the user's stored choice, what the box holds as far as the
// restore knows, and whether the restore wrote it.
template <typename T>
struct RestoredValue {
  std::optional<T> stored;  // the user's choice for this box; nullopt: none
  std::optional<T> box;     // written and taken, or read; nullopt: neither
  bool sent = false;        // the restore wrote `box` to the box, which took it

  // What a control shows: the box's value, else the user's choice, else `otherwise`.
  T shown_or(T otherwise) const { return box.value_or(stored.value_or(otherwise)); }
};

// What the restore found out and did.
struct RestoredState {
  // nullopt when the box's revision could not be read.
  std::optional<device::ModelCode> model_code;
  RestoredValue<bool> hdcp;
  std::array<RestoredValue<device::Step>, 3> volumes;  // in channel order
  std::array<RestoredValue<bool>, 3> mutes;
  // What a volume control shows where neither the box nor the user tells: by model code.
  std::array<device::Step, 3> starting_volumes{};
  device::JackState headset = device::JackState::kEmpty;
  device::JackState aux = device::JackState::kEmpty;
  // Read only when the auxiliary jack is empty.
  std::optional<device::JackState> aux_fallback;
  // The HID-only box's command-set check, when it was made.
  std::optional<device::CommandSet> command_set;
  // The transfers the restore tried that the box's type takes, and the first failure.
  TransferTally tally{TransferTally::Unsupported::kSkipped};

  const RestoredValue<device::Step>& volume(device::AudioChannel c) const {
    return volumes.at(static_cast<std::size_t>(c));
  }
  const RestoredValue<bool>& mute(device::AudioChannel c) const {
    return mutes.at(static_cast<std::size_t>(c));
  }
  device::Step shown_volume(device::AudioChannel c) const {
    return volume(c).shown_or(starting_volumes.at(static_cast<std::size_t>(c)));
  }
  // A mute state nobody knows shows as not muted.
  bool shown_muted(device::AudioChannel c) const { return mute(c).shown_or(false); }
};

// Whether a restore gives a box of `type` a stored value of a kind its type takes writes of
// (`type_takes`): never on the HID-only box, which keeps its own settings.
bool restore_gives(device::DeviceType type, bool type_takes);

// The user's stored choices that a restore gives a box of `type`; nullopt where none is
// stored or the restore does not give it.
struct StoredChoices {
  std::optional<bool> hdcp;
  std::array<std::optional<device::Step>, 3> volumes;  // in channel order
  std::array<std::optional<bool>, 3> mutes;
};
StoredChoices stored_choices(const PersistedState& stored, device::DeviceType type);

// Applies the user's stored choices for this box and finds out the rest from the box. Runs on
// the user-interface thread while the poll thread is not running; the mute states are
// updated to what the dialog shows.
//
// Only what the user chose is written: a stored volume or mute state is written to the box;
// a channel with none is read from the box where its type has audio, and otherwise left
// alone (its control shows the starting step of the box's model code, or not muted). A
// stored HDCP choice is written where the type takes HDCP writes and the box, read first,
// holds the other state (or could not be read). A read outside the channel's range tells
// nothing. The HID-only box keeps its own settings: it is only read, then has its command
// set checked, and a box that takes raw reports only gets HDCP switched on, as it needs.
//
// Jack reads that fail: the headset and the fallback count as plugged in on a box that has
// audio commands and as unplugged on one that has none; a failed auxiliary read counts as
// unplugged, so that the fallback read decides.
RestoredState restore_and_apply_state(device::DeviceControl& device, const PersistedState& stored,
                                      MuteStates& mutes);

}  // namespace qorvane::app
