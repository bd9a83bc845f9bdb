#include "app/restore.h"

namespace qorvane::app {
namespace {

using device::AudioChannel;
using device::Jack;

constexpr int kHidOnlyModel = 6;

struct Defaults {
  std::uint8_t headphone;
  std::uint8_t mic;
  std::uint8_t aux;
};

// Starting volumes of the model codes the table knows; nullopt: read them from the box.
std::optional<Defaults> table_defaults(int model_code) {
  switch (model_code) {
    case 0:
      return Defaults{18, 8, 2};
    case 1:
    case 2:
    case 3:
    case 4:
      return Defaults{9, 6, 6};
    case 5:
      return Defaults{9, 6, 5};
    default:
      return std::nullopt;
  }
}

// Counts one transfer's result; a command the device type does not take is not counted.
void tally(RestoredState& r, const Result<void>& result) {
  if (!result && result.error().kind == ErrorKind::kNotSupported) {
    return;
  }
  ++r.transfers;
  if (!result) {
    ++r.failed_transfers;
    if (!r.first_failure) {
      r.first_failure = result.error();
    }
  }
}

device::ByteAnswer tally(RestoredState& r, device::ByteAnswer answer) {
  tally(r, answer.status);
  return answer;
}

// A mute read that fails keeps the state the dialog knew.
void read_mute(RestoredState& r, std::atomic<std::uint8_t>& state, AudioChannel channel,
               device::DeviceControl& device) {
  const device::ByteAnswer answer = tally(r, device.read_mute(channel));
  if (answer.ok()) {
    state = answer.value_or(state.load());
  }
}

}  // namespace

bool has_audio(device::DeviceType type) { return type != device::DeviceType::kBridgeRevision2; }

RestoredState restore_and_apply_state(device::DeviceControl& device, const PersistedState& stored,
                                      MuteStates& mutes) {
  // The reads and writes below are one exchange with the box: no other program's command
  // gets between them. When another program keeps the box past the wait, each command
  // still tries on its own.
  const auto exchange = device.hold_exchange();
  RestoredState r;
  r.hdcp = 1;
  r.model_code = device.model_code();

  if (const auto d = table_defaults(r.model_code)) {
    r.headphone_volume = d->headphone;
    r.mic_volume = d->mic;
    r.aux_volume = d->aux;
  } else {
    r.headphone_volume = 9;
    r.mic_volume = 6;
    r.aux_volume = 6;
    // A failed read may still hand on a byte, which is then taken.
    r.aux_volume = tally(r, device.read_volume(AudioChannel::kAux)).value_or(r.aux_volume);
    r.mic_volume = tally(r, device.read_volume(AudioChannel::kMicrophone)).value_or(r.mic_volume);
    r.headphone_volume =
        tally(r, device.read_volume(AudioChannel::kHeadphone)).value_or(r.headphone_volume);
    read_mute(r, mutes.aux, AudioChannel::kAux, device);
    read_mute(r, mutes.mic, AudioChannel::kMicrophone, device);
    read_mute(r, mutes.headphone, AudioChannel::kHeadphone, device);
    if (const device::ByteAnswer hdcp = tally(r, device.read_hdcp()); hdcp.ok()) {
      r.hdcp = hdcp.value_or(1);
    }
  }

  if (r.model_code != kHidOnlyModel) {
    stored.overlay_volume(value_name::kAux, r.aux_volume);
    stored.overlay_volume(value_name::kMic, r.mic_volume);
    stored.overlay_volume(value_name::kHeadPhone, r.headphone_volume);
    for (auto [name, state] :
         {std::pair{value_name::kAuxMute, &mutes.aux}, std::pair{value_name::kMicMute, &mutes.mic},
          std::pair{value_name::kHeadPhoneMute, &mutes.headphone}}) {
      std::uint8_t v = state->load();
      stored.overlay_flag(name, v);
      *state = v;
    }
    stored.overlay_flag(value_name::kHdcp, r.hdcp);

    // The dialog shows these values whether or not the box took them.
    tally(r, device.write_mute(AudioChannel::kHeadphone, mutes.headphone));
    tally(r, device.write_mute(AudioChannel::kMicrophone, mutes.mic));
    tally(r, device.write_mute(AudioChannel::kAux, mutes.aux));
    tally(r, device.write_volume(AudioChannel::kMicrophone, r.mic_volume));
    tally(r, device.write_volume(AudioChannel::kAux, r.aux_volume));
    tally(r, device.write_volume(AudioChannel::kHeadphone, r.headphone_volume));
  }
  r.headphone_mute = mutes.headphone;
  r.mic_mute = mutes.mic;
  r.aux_mute = mutes.aux;

  // A jack-state read that fails tells nothing: the headset and the fallback count as
  // present where the box has audio commands, so its controls stay usable. A failed
  // auxiliary read counts as absent, so that the fallback read decides.
  const std::uint8_t assumed = has_audio(device.device_type()) ? 1 : 0;
  r.headset = tally(r, device.read_jack(Jack::kHeadset)).value_or(assumed);
  r.aux_status = tally(r, device.read_jack(Jack::kAux)).value_or(0);
  if (r.aux_status == 0) {
    r.aux_fallback = tally(r, device.read_jack(Jack::kAuxFallback)).value_or(assumed);
  }

  if (r.model_code == kHidOnlyModel) {
    const bool answers = device.answers_command_reads();
    device.set_command_set_flag(answers);
    r.answers_command_reads = answers;
    if (!answers) {
      tally(r, device.write_hdcp(true));
    }
  }
  return r;
}

}  // namespace qorvane::app
