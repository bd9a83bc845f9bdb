#include "app/restore.h"

namespace qorvane::app {
namespace {

constexpr int kDirWrite = 0;
constexpr int kDirRead = 1;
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

std::uint8_t read_mute(std::atomic<std::uint8_t>& state,
                       int (device::DeviceControl::*op)(int, std::uint8_t*),
                       device::DeviceControl& device) {
  std::uint8_t v = state.load();
  if ((device.*op)(kDirRead, &v) != 0) {
    state = v;
  }
  return state.load();
}

}  // namespace

bool has_audio(device::DeviceType type) { return type >= 0 && type <= 6 && type != 4; }

RestoredState RestoreAndApplyState(device::DeviceControl& device, const PersistedState& stored,
                                   MuteStates& mutes) {
  RestoredState r;
  r.hdcp = 1;
  r.model_code = device.BRISK_Device_Get_Model();

  if (const auto d = table_defaults(r.model_code)) {
    r.headphone_volume = d->headphone;
    r.mic_volume = d->mic;
    r.aux_volume = d->aux;
  } else {
    r.headphone_volume = 9;
    r.mic_volume = 6;
    r.aux_volume = 6;
    device.BRISK_Audio_Aux_Volume(kDirRead, &r.aux_volume);
    device.BRISK_Audio_MIC_Volume(kDirRead, &r.mic_volume);
    device.BRISK_Audio_HeadPhone_Volume(kDirRead, &r.headphone_volume);
    read_mute(mutes.aux, &device::DeviceControl::BRISK_Audio_Aux_Mute, device);
    read_mute(mutes.mic, &device::DeviceControl::BRISK_Audio_MIC_Mute, device);
    read_mute(mutes.headphone, &device::DeviceControl::BRISK_Audio_HeadPhone_Mute, device);
    std::uint8_t hdcp = 1;
    if (device.BRISK_HDCP_Mode(kDirRead, &hdcp) != 0) {
      r.hdcp = hdcp;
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

    std::uint8_t m = mutes.headphone;
    device.BRISK_Audio_HeadPhone_Mute(kDirWrite, &m);
    m = mutes.mic;
    device.BRISK_Audio_MIC_Mute(kDirWrite, &m);
    m = mutes.aux;
    device.BRISK_Audio_Aux_Mute(kDirWrite, &m);
    std::uint8_t v = r.mic_volume;
    device.BRISK_Audio_MIC_Volume(kDirWrite, &v);
    v = r.aux_volume;
    device.BRISK_Audio_Aux_Volume(kDirWrite, &v);
    v = r.headphone_volume;
    device.BRISK_Audio_HeadPhone_Volume(kDirWrite, &v);
  }
  r.headphone_mute = mutes.headphone;
  r.mic_mute = mutes.mic;
  r.aux_mute = mutes.aux;

  // A jack-state read that fails tells nothing: the headset and the fallback count as
  // present where the box has audio commands, so its controls stay usable. A failed
  // auxiliary read counts as absent, so that the fallback read decides.
  const std::uint8_t assumed = has_audio(device.device_type()) ? 1 : 0;
  r.headset = assumed;
  device.BRISK_Audio_HeadSet_Status(&r.headset);
  r.aux_status = 0;
  device.BRISK_Audio_Aux_Status(&r.aux_status);
  if (r.aux_status == 0) {
    std::uint8_t fallback = assumed;
    device.BRISK_Audio_Aux_Fallback_Status(&fallback);
    r.aux_fallback = fallback;
  }

  if (r.model_code == kHidOnlyModel) {
    const bool answers = device.BRISK_Hid_Command_Check();
    device.set_command_set_flag(answers);
    r.answers_command_reads = answers;
    if (!answers) {
      std::uint8_t on = 1;
      device.BRISK_HDCP_Mode(kDirWrite, &on);
    }
  }
  return r;
}

}  // namespace qorvane::app
