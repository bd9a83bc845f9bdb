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

bool in_range(AudioChannel c, device::Step step) {
  const device::VolumeRange range = device::channel_model(c).range;
  return step >= range.min && step <= range.max;
}

}  // namespace

bool restore_gives(device::DeviceType type, bool type_takes) {
  return type_takes && type != device::DeviceType::kHidOnly;
}

StoredChoices stored_choices(const PersistedState& stored, device::DeviceType type) {
  const device::DeviceCapabilities caps = device::capabilities_of(type);
  StoredChoices choices;
  if (restore_gives(type, caps.hdcp_write)) {
    choices.hdcp = stored.stored_flag(value_name::kHdcp);
  }
  for (const AudioChannel c : device::kAudioChannels) {
    if (restore_gives(type, caps.channel(c).volume.has_value())) {
      choices.volumes[index_of(c)] = stored.stored_volume(c);
    }
    if (restore_gives(type, caps.channel(c).mute)) {
      choices.mutes[index_of(c)] = stored.stored_mute(c);
    }
  }
  return choices;
}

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
  const device::DeviceCapabilities caps = device::capabilities_of(device.device_type());

  const auto table = r.model_code ? device::starting_volumes(*r.model_code) : std::nullopt;
  for (const AudioChannel c : device::kAudioChannels) {
    r.starting_volumes[index_of(c)] =
        table ? (*table)[index_of(c)] : device::channel_model(c).starting_step;
  }

  const StoredChoices choices = stored_choices(stored, device.device_type());
  r.hdcp.stored = choices.hdcp;
  for (const AudioChannel c : device::kAudioChannels) {
    r.volumes[index_of(c)].stored = choices.volumes[index_of(c)];
    r.mutes[index_of(c)].stored = choices.mutes[index_of(c)];
  }

  // What the user did not choose is read from the box, where its type can tell.
  for (const AudioChannel c : kReadOrder) {
    RestoredValue<device::Step>& v = r.volumes[index_of(c)];
    if (!v.stored && caps.channel(c).volume) {
      const device::Answer<device::Step> answer = device.read_volume(c);
      tally.count(answer.status);
      if (answer.value && in_range(c, *answer.value)) {
        v.box = answer.value;
      }
    }
  }
  for (const AudioChannel c : kReadOrder) {
    RestoredValue<bool>& v = r.mutes[index_of(c)];
    if (!v.stored && caps.channel(c).mute) {
      const Result<bool> muted = device.read_mute(c);
      if (tally.count(muted)) {
        v.box = *muted;
      }
    }
  }
  bool hdcp_read_failed = false;
  if (caps.hdcp_read) {
    const Result<bool> hdcp = device.read_hdcp();
    if (tally.count(hdcp)) {
      r.hdcp.box = *hdcp;
    } else {
      hdcp_read_failed = true;
    }
  }

  // What the user chose is written.
  for (const AudioChannel c : device::kAudioChannels) {
    RestoredValue<bool>& v = r.mutes[index_of(c)];
    if (v.stored) {
      const bool taken = tally.count(device.write_mute(c, *v.stored));
      v.box = taken ? v.stored : std::nullopt;
      v.sent = taken;
    }
  }
  for (const AudioChannel c : kVolumeWriteOrder) {
    RestoredValue<device::Step>& v = r.volumes[index_of(c)];
    if (v.stored) {
      const bool taken = tally.count(device.write_volume(c, *v.stored));
      v.box = taken ? v.stored : std::nullopt;
      v.sent = taken;
    }
  }
  if (r.hdcp.stored && (hdcp_read_failed || r.hdcp.box != r.hdcp.stored)) {
    if (tally.count(device.write_hdcp(*r.hdcp.stored))) {
      r.hdcp.box = r.hdcp.stored;
      r.hdcp.sent = true;
    }
  }
  for (const AudioChannel c : device::kAudioChannels) {
    mutes[c] = r.shown_muted(c);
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
    if (set == device::CommandSet::kRawOnly && tally.count(device.write_hdcp(true))) {
      r.hdcp.box = true;
      r.hdcp.sent = true;
    }
  }
  return r;
}

}  // namespace qorvane::app
