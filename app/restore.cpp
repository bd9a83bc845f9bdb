#include "app/restore.h"

namespace qorvane::app {
namespace {

using device::AudioChannel;
using device::Jack;
using device::JackState;

std::size_t index_of(AudioChannel c) { return static_cast<std::size_t>(c); }

// The order in which the restore reads and writes the channels (the box sees them so).
constexpr std::array kReadOrder{AudioChannel::kAux, AudioChannel::kMicrophone,
                                AudioChannel::kHeadphone};
constexpr std::array kVolumeWriteOrder{AudioChannel::kMicrophone, AudioChannel::kAux,
                                       AudioChannel::kHeadphone};

}  // namespace

RestoredState restore_and_apply_state(device::DeviceControl& device, const PersistedState& stored,
                                      MuteStates& mutes) {
  // The reads and writes below are one exchange with the box: no other program's command
  // gets between them. When another program keeps the box past the wait, each command
  // still tries on its own.
  const auto exchange = device.hold_exchange();
  RestoredState r;
  TransferTally& tally = r.tally;
  if (const Result<device::ModelCode> model = device.model_code()) {
    r.model_code = *model;
  }
  const bool hid_only = r.model_code == device::kHidOnlyModelCode;

  const auto table = r.model_code ? device::starting_volumes(*r.model_code) : std::nullopt;
  if (table) {
    r.volumes = *table;
  } else {
    for (const AudioChannel c : device::kAudioChannels) {
      r.volumes[index_of(c)] = device::channel_model(c).starting_step;
    }
    for (const AudioChannel c : kReadOrder) {
      // A failed read may still hand on a byte, which is then taken.
      const device::Answer<device::Step> answer = device.read_volume(c);
      tally.count(answer.status);
      r.volumes[index_of(c)] = answer.value_or(r.volumes[index_of(c)]);
    }
    for (const AudioChannel c : kReadOrder) {
      // A mute read that fails keeps the state the dialog knew.
      const Result<bool> muted = device.read_mute(c);
      if (tally.count(muted)) {
        mutes[c] = *muted;
      }
    }
    const Result<bool> hdcp = device.read_hdcp();
    if (tally.count(hdcp)) {
      r.hdcp = *hdcp;
    }
  }

  if (!hid_only) {
    for (const AudioChannel c : kReadOrder) {
      stored.overlay_volume(device::channel_model(c).volume_value, r.volumes[index_of(c)]);
    }
    for (const AudioChannel c : kReadOrder) {
      bool muted = mutes[c].load();
      stored.overlay_flag(device::channel_model(c).mute_value, muted);
      mutes[c] = muted;
    }
    stored.overlay_flag(value_name::kHdcp, r.hdcp);

    // The dialog shows these values whether or not the box took them.
    for (const AudioChannel c : device::kAudioChannels) {
      tally.count(device.write_mute(c, mutes[c].load()));
    }
    for (const AudioChannel c : kVolumeWriteOrder) {
      tally.count(device.write_volume(c, r.volumes[index_of(c)]));
    }
  }
  for (const AudioChannel c : device::kAudioChannels) {
    r.muted[index_of(c)] = mutes[c].load();
  }

  // A jack-state read that fails tells nothing: the headset and the fallback count as
  // present where the box has audio commands, so its controls stay usable. A failed
  // auxiliary read counts as absent, so that the fallback read decides.
  const JackState assumed = device::jack_state_of(device::traits_of(device.device_type()).audio);
  const auto read_jack = [&](Jack jack, JackState otherwise) {
    const device::Answer<JackState> answer = device.read_jack(jack);
    tally.count(answer.status);
    return answer.value_or(otherwise);
  };
  r.headset = read_jack(Jack::kHeadset, assumed);
  r.aux = read_jack(Jack::kAux, JackState::kEmpty);
  if (!device::plugged(r.aux)) {
    r.aux_fallback = read_jack(Jack::kAuxFallback, assumed);
  }

  if (hid_only) {
    // A box that cannot be asked counts as one that takes raw reports only.
    const device::CommandSet set = device.command_set().value_or(device::CommandSet::kRawOnly);
    device.use_command_set(set);
    r.command_set = set;
    if (set == device::CommandSet::kRawOnly) {
      tally.count(device.write_hdcp(true));
    }
  }
  return r;
}

}  // namespace qorvane::app
