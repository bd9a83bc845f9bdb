// Volume, mute and jack-state commands of the three audio paths.
#include <array>

#include "device/device_control_state.h"
#include "platform/trace.h"

namespace qorvane::device {
namespace {

enum class AudioKind : std::uint8_t { kVolume, kMute };

// AC97 volume layouts: A has two 5-bit attenuation fields (bits 12-8 and 4-0), B one.
enum class VolumeRule : std::uint8_t { kStereo, kMono };

// One volume or mute operation on every transport.
struct AudioOp {
  AudioKind kind;
  std::uint8_t controller_register;  // 0x01nn in register form; nn in the prefixed form
  std::uint8_t control_id;           // byte of the audio unit's state, id of its control write
  std::uint8_t codec_register;
  VolumeRule rule;
  std::uint8_t hid_write;
  std::uint8_t hid_read;
  const char* set_tag;
  const char* get_tag;  // nullptr: reads are not traced
  bool codec_traced;    // headphone and microphone codec writes are traced
};

// clang-format off
constexpr AudioOp kAuxVolume{AudioKind::kVolume, 0x12, 0, 0x16, VolumeRule::kStereo, 0x12, 0x12,
                             "BRISK_Audio_Aux_Set_Volume", nullptr, false};
constexpr AudioOp kHeadPhoneVolume{AudioKind::kVolume, 0x10, 1, 0x04, VolumeRule::kStereo, 0x10, 0x10,
                                   "BRISK_Audio_HeadPhone_Set_Volume",
                                   "BRISK_Audio_HeadPhone_Get_Volume", true};
constexpr AudioOp kMicVolume{AudioKind::kVolume, 0x11, 2, 0x0E, VolumeRule::kMono, 0x11, 0x11,
                             "BRISK_Audio_MIC_Set_Volume", nullptr, true};
constexpr AudioOp kAuxMute{AudioKind::kMute, 0x15, 3, 0x16, VolumeRule::kStereo, 0x1A, 0x15,
                           "BRISK_Audio_Aux_Mute", nullptr, false};
constexpr AudioOp kHeadPhoneMute{AudioKind::kMute, 0x13, 4, 0x04, VolumeRule::kStereo, 0x18, 0x13,
                                 "BRISK_Audio_HeadPhone_Mute", nullptr, true};
constexpr AudioOp kMicMute{AudioKind::kMute, 0x14, 5, 0x0E, VolumeRule::kMono, 0x19, 0x14,
                           "BRISK_Audio_MIC_Mute", nullptr, true};
// clang-format on

constexpr std::uint16_t controller_register(std::uint8_t low) {
  return static_cast<std::uint16_t>(0x0100 | low);
}

constexpr std::uint16_t kMuteBit = 0x8000;
constexpr std::uint8_t kMaxCodecStep = 31;

std::uint16_t volume_pattern(VolumeRule rule, std::uint8_t step) {
  const auto attenuation = static_cast<std::uint16_t>(kMaxCodecStep - step);
  return rule == VolumeRule::kStereo ? static_cast<std::uint16_t>(attenuation * 0x0101)
                                     : attenuation;
}

std::uint16_t volume_keep_mask(VolumeRule rule) {
  return rule == VolumeRule::kStereo ? 0xE0E0 : 0xFFE0;
}

// The step whose pattern the register shows; nullopt when none does (channels differ).
std::optional<std::uint8_t> volume_step(VolumeRule rule, std::uint16_t reg) {
  for (std::uint8_t v = 0; v <= kMaxCodecStep; ++v) {
    if ((reg & 0x1F1F) == volume_pattern(rule, v)) {
      return v;
    }
  }
  return std::nullopt;
}

// A jack state byte: 0 or 1 is taken, anything else leaves the value alone.
void take_jack_state(std::uint8_t answer, std::uint8_t& value) {
  if (answer <= 1) {
    value = answer;
  }
}

}  // namespace

namespace {

int codec_audio(Ac97Codec& codec, const AudioOp& op, bool write, std::uint8_t& value) {
  std::uint16_t reg = 0;
  if (op.kind == AudioKind::kVolume) {
    if (write) {
      if (value > kMaxCodecStep || !codec.Ac97Read(op.codec_register, reg)) {
        return 0;
      }
      const auto updated = static_cast<std::uint16_t>((reg & volume_keep_mask(op.rule)) |
                                                      volume_pattern(op.rule, value));
      if (op.codec_traced) {
        if (op.rule == VolumeRule::kStereo) {
          QTRACE("HeadPhone Volume:0x%04X", static_cast<unsigned>(updated));
        } else {
          QTRACE("MIC Volume:0x%04X", static_cast<unsigned>(updated));
        }
      }
      return codec.Ac97Write(op.codec_register, updated) ? 1 : 0;
    }
    if (!codec.Ac97Read(op.codec_register, reg)) {
      return 0;
    }
    const auto step = volume_step(op.rule, reg);
    if (!step) {
      return 0;
    }
    value = *step;
    return 1;
  }
  if (!codec.Ac97Read(op.codec_register, reg)) {
    return 0;
  }
  if (write) {
    const auto updated = static_cast<std::uint16_t>(value != 0 ? reg | kMuteBit : reg & ~kMuteBit);
    if (op.codec_traced) {
      if (op.rule == VolumeRule::kStereo) {
        QTRACE("HeadPhoneMute:0x%X", static_cast<unsigned>(value));
      } else {
        QTRACE("MIC Mute:0x%X", static_cast<unsigned>(value));
      }
    }
    return codec.Ac97Write(op.codec_register, updated) ? 1 : 0;
  }
  value = (reg & kMuteBit) != 0 ? 1 : 0;
  return 1;
}

}  // namespace

// Carries out one volume or mute operation on the current device type's transport.
static int run_audio(DeviceControl::State& s, const AudioOp& op, int direction,
                     std::uint8_t* value) {
  const DeviceTypeTraits* t = s.traits();
  if (value == nullptr || (direction != 0 && direction != 1) || t == nullptr || !t->audio) {
    return 0;
  }
  const bool write = direction == 0;
  const bool mute = op.kind == AudioKind::kMute;
  if (write) {
    QTRACE("[%s] 0x%X", op.set_tag, static_cast<unsigned>(*value));
  }
  int result = 0;
  switch (t->transport) {
    case Transport::kCustom: {
      if (write) {
        result = s.custom_register_write(
                     t->command_byte, controller_register(op.controller_register), *value) == kS_OK;
        break;
      }
      std::array<std::uint8_t, 32> buffer{};
      const HResult status = s.custom_register_read(
          t->command_byte, controller_register(op.controller_register), buffer);
      *value = mute ? (buffer[0] != 0 ? 1 : 0) : buffer[0];  // whatever the status
      result = status == kS_OK;
      break;
    }
    case Transport::kVideoAudio: {
      if (write) {
        const std::array<std::uint8_t, 2> control{op.control_id, *value};
        const std::array<std::uint8_t, 1> apply{0x01};
        const HResult status = s.video.XuSet(audio_unit::kSelectorControl, control);
        s.video.XuSet(audio_unit::kSelectorApply, apply);
        result = status == kS_OK;
        break;
      }
      std::array<std::uint8_t, audio_unit::kStateLength> state{};
      const HResult status = s.video.XuGet(audio_unit::kSelectorState, state);
      const std::uint8_t byte = state[op.control_id];
      *value = mute ? (byte != 0 ? 1 : 0) : byte;
      result = status == kS_OK;
      break;
    }
    case Transport::kCodecAndI2c:
      result = codec_audio(s.codec, op, write, *value);
      break;
    case Transport::kPrefixedCustom: {
      if (write) {
        // A failed transfer is reported: the caller then knows the box did not take it.
        result = succeeded(s.prefixed_write(op.controller_register, *value));
        break;
      }
      std::array<std::uint8_t, 32> buffer{};
      if (succeeded(s.prefixed_read(op.controller_register, buffer))) {
        *value = buffer[0];  // raw, also for mutes
        result = 1;
      }
      break;
    }
    case Transport::kHidReports: {
      if (write) {
        const std::array<std::uint8_t, 2> payload{op.hid_write, *value};
        result = s.hid.HidCommandWrite(payload);
        break;
      }
      result = s.hid_read_byte(op.hid_read, *value);
      break;
    }
  }
  if (!write && op.get_tag != nullptr) {
    QTRACE("[%s] 0x%X", op.get_tag, static_cast<unsigned>(*value));
  }
  return result;
}

int DeviceControl::BRISK_Audio_Aux_Volume(int direction, std::uint8_t* value) {
  return run_audio(*state_, kAuxVolume, direction, value);
}
int DeviceControl::BRISK_Audio_HeadPhone_Volume(int direction, std::uint8_t* value) {
  return run_audio(*state_, kHeadPhoneVolume, direction, value);
}
int DeviceControl::BRISK_Audio_MIC_Volume(int direction, std::uint8_t* value) {
  return run_audio(*state_, kMicVolume, direction, value);
}
int DeviceControl::BRISK_Audio_Aux_Mute(int direction, std::uint8_t* value) {
  return run_audio(*state_, kAuxMute, direction, value);
}
int DeviceControl::BRISK_Audio_HeadPhone_Mute(int direction, std::uint8_t* value) {
  return run_audio(*state_, kHeadPhoneMute, direction, value);
}
int DeviceControl::BRISK_Audio_MIC_Mute(int direction, std::uint8_t* value) {
  return run_audio(*state_, kMicMute, direction, value);
}

// ---------------------------------------------------------------------------------------
// Jack states

namespace {
constexpr std::uint16_t kHeadsetRegister = 0x0116;
constexpr std::uint16_t kAuxRegister = 0x0117;
constexpr std::uint8_t kHidHeadset = 0x16;
constexpr std::uint8_t kHidAux = 0x17;
constexpr std::uint8_t kHidAuxFallback = 0x0C;
}  // namespace

static int jack_state(DeviceControl::State& s, std::uint16_t reg, std::uint8_t hid_command,
                      bool video_headset, std::uint8_t* value) {
  const DeviceTypeTraits* t = s.traits();
  if (value == nullptr || t == nullptr) {
    return 0;
  }
  switch (t->transport) {
    case Transport::kCustom: {
      std::array<std::uint8_t, 32> buffer{};
      if (s.custom_register_read(t->command_byte, reg, buffer) != kS_OK) {
        return 0;
      }
      take_jack_state(buffer[0], *value);
      return 1;
    }
    case Transport::kVideoAudio: {
      if (!video_headset) {
        return 0;
      }
      std::array<std::uint8_t, 1> answer{};
      if (s.video.XuGet(audio_unit::kSelectorHeadset, answer) != kS_OK) {
        return 0;
      }
      take_jack_state(answer[0], *value);
      return 1;
    }
    case Transport::kHidReports:
      return s.hid_read_byte(hid_command, *value);
    case Transport::kCodecAndI2c:
    case Transport::kPrefixedCustom:
      break;
  }
  return 0;
}

int DeviceControl::BRISK_Audio_HeadSet_Status(std::uint8_t* value) {
  const DeviceTypeTraits* t = state_->traits();
  if (t == nullptr || !t->headset_status) {
    return 0;
  }
  return jack_state(*state_, kHeadsetRegister, kHidHeadset, true, value);
}

int DeviceControl::BRISK_Audio_Aux_Status(std::uint8_t* value) {
  const DeviceTypeTraits* t = state_->traits();
  if (t == nullptr || !t->aux_status) {
    return 0;
  }
  return jack_state(*state_, kAuxRegister, kHidAux, false, value);
}

int DeviceControl::BRISK_Audio_Aux_Fallback_Status(std::uint8_t* value) {
  State& s = *state_;
  const DeviceTypeTraits* t = s.traits();
  if (value == nullptr || t == nullptr || !t->aux_fallback_status) {
    return 0;
  }
  switch (t->transport) {
    case Transport::kCustom: {
      std::array<std::uint8_t, 32> buffer{};
      const HResult status = s.custom_register_read(t->command_byte, kAuxFallbackRegister, buffer);
      *value = buffer[0] != 0 ? 1 : 0;  // whatever the status
      return status == kS_OK;
    }
    case Transport::kPrefixedCustom: {
      std::array<std::uint8_t, 32> buffer{};
      if (failed(s.prefixed_read(kAuxFallbackRegister & 0xFF, buffer))) {
        return 0;
      }
      *value = buffer[0];  // raw
      return 1;
    }
    case Transport::kHidReports:
      return s.hid_read_byte(kHidAuxFallback, *value);
    case Transport::kVideoAudio:
    case Transport::kCodecAndI2c:
      break;
  }
  return 0;
}

}  // namespace qorvane::device
