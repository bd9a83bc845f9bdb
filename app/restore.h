#pragma once

#include <cstdint>
#include <optional>

#include "app/persisted_state.h"
#include "device/device_control.h"

namespace qorvane::app {

// What the restore worked out and applied: the values the dialog's controls show.
struct RestoredState {
  int model_code = 0;
  std::uint8_t headphone_volume = 0;
  std::uint8_t mic_volume = 0;
  std::uint8_t aux_volume = 0;
  std::uint8_t headphone_mute = 1;
  std::uint8_t mic_mute = 1;
  std::uint8_t aux_mute = 1;
  std::uint8_t hdcp = 1;
  std::uint8_t headset = 0;                   // non-zero: a headset is plugged in
  std::uint8_t aux_status = 0;                // non-zero: an auxiliary source is plugged in
  std::optional<std::uint8_t> aux_fallback;   // read only when aux_status is 0
  std::optional<bool> answers_command_reads;  // the HID-only box's command-set check

  // The transfers the restore tried that the box's type takes, how many of them failed, and
  // the first failure.
  int transfers = 0;
  int failed_transfers = 0;
  std::optional<Error> first_failure;
};

// Works out each setting's starting value from the box's model code, overlays the user's
// stored values (not on the HID-only box, which reports its own), writes the result to the
// box, reads the jack states and, on the HID-only box, checks its command set. Runs on the
// user-interface thread while the poll thread is not running. The mute states are updated.
//
// Starting values where the box cannot tell: a volume read that fails keeps 9, 6, 6
// (headphone, microphone, auxiliary); a headset or auxiliary-fallback read that fails counts
// as plugged in on a box that has audio commands and as unplugged on one that has none; a
// failed auxiliary read counts as unplugged, so that the fallback read decides.
RestoredState restore_and_apply_state(device::DeviceControl& device, const PersistedState& stored,
                                      MuteStates& mutes);

// Whether the device type takes the volume and mute commands.
bool has_audio(device::DeviceType type);

}  // namespace qorvane::app
