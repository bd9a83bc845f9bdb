// Volume, mute and jack-state commands of the three audio paths.
#include <array>

#include "device/device_control_state.h"
#include "platform/trace.h"

namespace qorvane::device {
namespace {

// The byte a transfer answered with, before it is read as a step, a mute or a jack state.
using ByteAnswer = Answer<std::uint8_t>;

enum class AudioKind : std::uint8_t { kVolume, kMute };

// AC97 volume layouts: A has two 5-bit attenuation fields (bits 12-8 and 4-0), B one.
enum class VolumeRule : std::uint8_t { kStereo, kMono };

// One volume or mute operation on every transport.
struct AudioOp {
  AudioKind kind;
  std::uint8_t controller_register;  // 0x01nn in register form; nn in the prefixed form
  std::uint8_t control_id;           // byte of the audio unit's state, id of its control write
  std::uint8_t codec_register;
  // For a mute this only picks the trace wording, since the mute bit sits in the same place under
  // both rules.
  VolumeRule rule;
  // Volumes use one id for both directions, mutes use two: the headphone mute is written with 0x18
  // and read with 0x13.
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
// Shares codec register 0x16 with the auxiliary volume, as the other two mutes share theirs, so a
// codec write of one must keep the bits of the other.
constexpr AudioOp kAuxMute{AudioKind::kMute, 0x15, 3, 0x16, VolumeRule::kStereo, 0x1A, 0x15,
                           "BRISK_Audio_Aux_Mute", nullptr, false};
constexpr AudioOp kHeadPhoneMute{AudioKind::kMute, 0x13, 4, 0x04, VolumeRule::kStereo, 0x18, 0x13,
                                 "BRISK_Audio_HeadPhone_Mute", nullptr, true};
constexpr AudioOp kMicMute{AudioKind::kMute, 0x14, 5, 0x0E, VolumeRule::kMono, 0x19, 0x14,
                           "BRISK_Audio_MIC_Mute", nullptr, true};
// clang-format on

constexpr std::uint16_t controller_register(std::uint8_t low) {
  // The low byte 0x12 becomes register 0x0112.
  return static_cast<std::uint16_t>(0x0100 | low);
}

constexpr std::uint16_t kMuteBit = 0x8000;
constexpr std::uint8_t kMaxCodecStep = 31;

// Steps count up with loudness while the codec counts attenuation, so the step is taken from 31.
// Multiplying by 0x0101 copies the field into both bytes: step 9 gives 22 (0x16), so 0x1616 in
// stereo and 0x0016 in mono. The step must not exceed 31.
std::uint16_t volume_pattern(VolumeRule rule, std::uint8_t step) {
  const auto attenuation = static_cast<std::uint16_t>(kMaxCodecStep - step);
  return rule == VolumeRule::kStereo ? static_cast<std::uint16_t>(attenuation * 0x0101)
                                     : attenuation;
}

// The bits a volume write leaves alone, which are those outside the attenuation fields. Bit 15 is
// in both masks, so changing the volume of a muted channel does not unmute it.
std::uint16_t volume_keep_mask(VolumeRule rule) {
  return rule == VolumeRule::kStereo ? 0xE0E0 : 0xFFE0;
}

// The step whose pattern the register shows; nullopt when none does (channels differ).
std::optional<std::uint8_t> volume_step(VolumeRule rule, std::uint16_t reg) {
  for (std::uint8_t v = 0; v <= kMaxCodecStep; ++v) {
    // The mask drops the mute bit, so a muted channel still shows its volume: 0x9616 becomes
    // 0x1616, which is step 9 in stereo. 0x1617 matches no step because its two fields differ.
    if ((reg & 0x1F1F) == volume_pattern(rule, v)) {
      return v;
    }
  }
  return std::nullopt;
}

}  // namespace

namespace {

const AudioOp& volume_op(AudioChannel channel) {
  switch (channel) {
    case AudioChannel::kHeadphone:
      return kHeadPhoneVolume;
    case AudioChannel::kMicrophone:
      return kMicVolume;
    case AudioChannel::kAux:
      break;
  }
  // The auxiliary case breaks out to here, so a value outside the enum would also get the
  // auxiliary operation instead of running off the end of the function.
  return kAuxVolume;
}

const AudioOp& mute_op(AudioChannel channel) {
  switch (channel) {
    case AudioChannel::kHeadphone:
      return kHeadPhoneMute;
    case AudioChannel::kMicrophone:
      return kMicMute;
    case AudioChannel::kAux:
      break;
  }
  return kAuxMute;
}

void trace_codec_write(const AudioOp& op, std::uint16_t updated, std::uint8_t value) {
  // Has to come first: the auxiliary operations are stereo too and would otherwise be traced under
  // the headphone's name.
  if (!op.codec_traced) {
    return;
  }
  if (op.kind == AudioKind::kVolume) {
    if (op.rule == VolumeRule::kStereo) {
      QTRACE("HeadPhone Volume:0x%04X", static_cast<unsigned>(updated));
    } else {
      QTRACE("MIC Volume:0x%04X", static_cast<unsigned>(updated));
    }
  } else if (op.rule == VolumeRule::kStereo) {
    QTRACE("HeadPhoneMute:0x%X", static_cast<unsigned>(value));
  } else {
    QTRACE("MIC Mute:0x%X", static_cast<unsigned>(value));
  }
}

// Turns the codec register into what the other transports answer: 0 or 1 from bit 15 for a mute, a
// step for a volume.
ByteAnswer codec_read(Ac97Codec& codec, const AudioOp& op) {
  const Result<std::uint16_t> reg = codec.read(op.codec_register);
  if (!reg) {
    return {std::nullopt, reg.error()};
  }
  if (op.kind == AudioKind::kMute) {
    return {static_cast<std::uint8_t>((*reg & kMuteBit) != 0 ? 1 : 0), ok()};
  }
  const auto step = volume_step(op.rule, *reg);
  if (!step) {
    // The register was read well here, but two unequal fields have no single step, so the caller
    // gets an error and not one side's volume.
    return {std::nullopt,
            make_error(ErrorKind::kDeviceRefused, "the codec's channels show different volumes")};
  }
  return {*step, ok()};
}

Result<void> codec_write(Ac97Codec& codec, const AudioOp& op, std::uint8_t value) {
  // Checked before any transfer, because 31 minus a larger step goes below zero: step 32 would
  // wrap to 0xFFFF and set bits outside the volume fields.
  if (op.kind == AudioKind::kVolume && value > kMaxCodecStep) {
    return make_error(ErrorKind::kInvalidRequest, "volume step beyond 31");
  }
  // Read, change, write back, since volume and mute live in one register. The codec locks each
  // access on its own, not the pair; both run within the hold that write_audio took. When the read
  // fails, nothing is written.
  const Result<std::uint16_t> reg = codec.read(op.codec_register);
  if (!reg) {
    return reg.error();
  }
  std::uint16_t updated = 0;
  if (op.kind == AudioKind::kVolume) {
    // With the headphone at 0x8808 and step 9, the mask leaves 0x8000 and the pattern adds 0x1616,
    // giving 0x9616: new volume, still muted.
    updated = static_cast<std::uint16_t>((*reg & volume_keep_mask(op.rule)) |
                                         volume_pattern(op.rule, value));
  } else {
    // Only bit 15 changes, so unmuting 0x9616 gives 0x1616 and the earlier volume is back.
    updated = static_cast<std::uint16_t>(value != 0 ? *reg | kMuteBit : *reg & ~kMuteBit);
  }
  trace_codec_write(op, updated, value);
  return codec.write(op.codec_register, updated);
}

// Reads one volume or mute on the current device type's transport.
ByteAnswer read_audio(DeviceControl::State& s, const AudioOp& op, const char* command) {
  // Loaded once, so the traits and the type named in a refusal agree even if the stored type
  // changes during the call.
  const DeviceType type = s.device_type.load();
  const DeviceTypeTraits& t = traits_of(type);
  if (!t.audio) {
    return {std::nullopt, not_supported(type, command)};
  }
  // Lives until the function returns and so spans every transfer of the operation, including the
  // codec form's several register accesses.
  const auto hold = s.exchange.hold();
  if (!hold.held()) {
    return {std::nullopt, hold.status()};
  }
  const bool mute = op.kind == AudioKind::kMute;
  ByteAnswer answer;
  switch (t.form) {
    case CommandForm::kCustom: {
      auto read =
          s.custom_register_read(t.command_byte, controller_register(op.controller_register));
      const std::uint8_t byte = read.value[0];  // handed on whatever the result
      // A mute is reduced to 0 or 1, so 0x80 gives 1, while a volume byte passes unchanged. The
      // byte is there even when the status is a failure, so callers must look at the status first.
      answer = {static_cast<std::uint8_t>(mute ? (byte != 0 ? 1 : 0) : byte),
                std::move(read.status)};
      break;
    }
    case CommandForm::kVideoAudio: {
      std::array<std::uint8_t, audio_unit::kStateLength> state{};
      // One request brings the state of all the controls, and control_id picks the byte: 1 is the
      // headphone volume, 4 its mute.
      if (auto read = s.video.get_control(audio_unit::kSelectorState, state); !read) {
        answer = {std::nullopt, std::move(read)};
        break;
      }
      const std::uint8_t byte = state[op.control_id];
      answer = {static_cast<std::uint8_t>(mute ? (byte != 0 ? 1 : 0) : byte), ok()};
      break;
    }
    case CommandForm::kCodecAndI2c:
      answer = codec_read(s.codec, op);
      break;
    case CommandForm::kPrefixedCustom: {
      auto read = s.prefixed_read(op.controller_register);
      if (read.ok()) {
        answer = {read.value[0], ok()};  // raw, also for mutes
      } else {
        answer = {std::nullopt, std::move(read.status)};
      }
      break;
    }
    case CommandForm::kHidReports: {
      auto read = s.hid_read_byte(op.hid_read);
      answer = {read.value, std::move(read.status)};
      break;
    }
  }
  if (op.get_tag != nullptr) {
    // An answer without a byte is traced as 0x0, so in the trace a failed read can look like step
    // 0.
    QTRACE("[%s] 0x%X", op.get_tag, static_cast<unsigned>(answer.value_or(0)));
  }
  return answer;
}

// Writes one volume or mute on the current device type's transport.
Result<void> write_audio(DeviceControl::State& s, const AudioOp& op, std::uint8_t value,
                         const char* command) {
  const DeviceType type = s.device_type.load();
  const DeviceTypeTraits& t = traits_of(type);
  if (!t.audio) {
    return not_supported(type, command);
  }
  const auto hold = s.exchange.hold();
  if (!hold.held()) {
    return hold.status();
  }
  // Traced before the transfer, so the line shows what was asked for, not that the box took it.
  QTRACE("[%s] 0x%X", op.set_tag, static_cast<unsigned>(value));
  switch (t.form) {
    case CommandForm::kCustom:
      return s.custom_register_write(t.command_byte, controller_register(op.controller_register),
                                     value);
    case CommandForm::kVideoAudio: {
      // The change takes two requests: the id and value first, then the apply. Headphone step 9 is
      // sent as {1, 9}.
      const std::array<std::uint8_t, 2> control{op.control_id, value};
      const std::array<std::uint8_t, 1> apply{0x01};
      // A control the box did not take is not applied.
      if (auto staged = s.video.set_control(audio_unit::kSelectorControl, control); !staged) {
        return staged;
      }
      return s.video.set_control(audio_unit::kSelectorApply, apply);
    }
    case CommandForm::kCodecAndI2c:
      return codec_write(s.codec, op, value);
    case CommandForm::kPrefixedCustom:
      return s.prefixed_write(op.controller_register, value);
    case CommandForm::kHidReports: {
      const std::array<std::uint8_t, 2> payload{op.hid_write, value};
      return s.hid_write(payload);
    }
  }
  // Each case above returns, so only a form without a case gets here.
  return not_supported(type, command);
}

}  // namespace

Answer<Step> DeviceControl::read_volume(AudioChannel channel) {
  return read_audio(*state_, volume_op(channel), "volume read");
}
Result<void> DeviceControl::write_volume(AudioChannel channel, Step step) {
  return write_audio(*state_, volume_op(channel), step, "volume write");
}
Result<bool> DeviceControl::read_mute(AudioChannel channel) {
  const ByteAnswer answer = read_audio(*state_, mute_op(channel), "mute read");
  // Tested before the value, because the custom form can hand on a byte together with a failed
  // status.
  if (!answer.ok()) {
    return answer.status.error();
  }
  return answer.value_or(0) != 0;  // every answered mute read hands on a byte
}
Result<void> DeviceControl::write_mute(AudioChannel channel, bool muted) {
  return write_audio(*state_, mute_op(channel), muted ? 1 : 0, "mute write");
}

// ---------------------------------------------------------------------------------------
// Jack states

namespace {

// The low bytes of these two registers are also the HID ids of the same jacks, 0x16 and 0x17.
constexpr std::uint16_t kHeadsetRegister = 0x0116;
constexpr std::uint16_t kAuxRegister = 0x0117;
constexpr std::uint8_t kHidHeadset = 0x16;
constexpr std::uint8_t kHidAux = 0x17;
constexpr std::uint8_t kHidAuxFallback = 0x0C;

// A jack state byte: 0 or 1 is handed on, anything else tells nothing.
std::optional<std::uint8_t> jack_state(std::uint8_t answer) {
  // For any other byte the callers below return an empty value with an ok status: the transfer
  // worked, but the state is not known.
  if (answer <= 1) {
    return answer;
  }
  return std::nullopt;
}

ByteAnswer headset_or_aux(DeviceControl::State& s, Jack jack) {
  const DeviceType type = s.device_type.load();
  const DeviceTypeTraits& t = traits_of(type);
  const bool headset = jack == Jack::kHeadset;
  // Each jack has its own trait, so a type may report one and refuse the other. The refusal comes
  // before the hold is taken.
  if (headset ? !t.headset_status : !t.aux_status) {
    return {std::nullopt, not_supported(type, "jack read")};
  }
  const auto hold = s.exchange.hold();
  if (!hold.held()) {
    return {std::nullopt, hold.status()};
  }
  switch (t.form) {
    case CommandForm::kCustom: {
      auto read = s.custom_register_read(t.command_byte, headset ? kHeadsetRegister : kAuxRegister);
      if (!read.ok()) {
        return {std::nullopt, std::move(read.status)};
      }
      return {jack_state(read.value[0]), ok()};
    }
    case CommandForm::kVideoAudio: {
      // This form reads only the headset jack here; the auxiliary jack leaves the switch and ends
      // as not supported.
      if (!headset) {
        break;
      }
      std::array<std::uint8_t, 1> answer{};
      if (auto read = s.video.get_control(audio_unit::kSelectorHeadset, answer); !read) {
        return {std::nullopt, std::move(read)};
      }
      return {jack_state(answer[0]), ok()};
    }
    case CommandForm::kHidReports: {
      auto read = s.hid_read_byte(headset ? kHidHeadset : kHidAux);
      return {read.value, std::move(read.status)};
    }
    case CommandForm::kCodecAndI2c:
    case CommandForm::kPrefixedCustom:
      break;
  }
  return {std::nullopt, not_supported(type, "jack read")};
}

ByteAnswer aux_fallback(DeviceControl::State& s) {
  const DeviceType type = s.device_type.load();
  const DeviceTypeTraits& t = traits_of(type);
  if (!t.aux_fallback_status) {
    return {std::nullopt, not_supported(type, "jack read")};
  }
  const auto hold = s.exchange.hold();
  if (!hold.held()) {
    return {std::nullopt, hold.status()};
  }
  switch (t.form) {
    case CommandForm::kCustom: {
      auto read = s.custom_register_read(t.command_byte, kAuxFallbackRegister);
      // Handed on whatever the result.
      return {static_cast<std::uint8_t>(read.value[0] != 0 ? 1 : 0), std::move(read.status)};
    }
    case CommandForm::kPrefixedCustom: {
      // The prefixed form takes just the low byte of the register number.
      auto read = s.prefixed_read(kAuxFallbackRegister & 0xFF);
      if (!read.ok()) {
        return {std::nullopt, std::move(read.status)};
      }
      return {read.value[0], ok()};  // raw
    }
    case CommandForm::kHidReports: {
      auto read = s.hid_read_byte(kHidAuxFallback);
      return {read.value, std::move(read.status)};
    }
    case CommandForm::kVideoAudio:
    case CommandForm::kCodecAndI2c:
      break;
  }
  return {std::nullopt, not_supported(type, "jack read")};
}

}  // namespace

Answer<JackState> DeviceControl::read_jack(Jack jack) {
  ByteAnswer byte =
      jack == Jack::kAuxFallback ? aux_fallback(*state_) : headset_or_aux(*state_, jack);
  Answer<JackState> answer{std::nullopt, std::move(byte.status)};
  // Without a byte the value stays empty, even under an ok status, so callers must test both.
  // kUnknown is not returned from here.
  if (byte.value) {
    // Some forms hand on their byte raw, so any nonzero byte counts as plugged: 0x02 gives
    // kPlugged.
    answer.value = jack_state_of(*byte.value != 0);
  }
  return answer;
}

}  // namespace qorvane::device
