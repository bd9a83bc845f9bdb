#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The box's audio as every front end sees it: the three channels, their volume steps and
// stored value names, and the states of the jacks.
namespace qorvane::device {

// The three audio paths of a box.
enum class AudioChannel : std::uint8_t { kHeadphone, kMicrophone, kAux };
inline constexpr std::array<AudioChannel, 3> kAudioChannels{
    AudioChannel::kHeadphone, AudioChannel::kMicrophone, AudioChannel::kAux};

// A volume step as the box takes it: 0 (quietest) up to the channel's maximum.
using Step = std::uint8_t;

// The volume steps of a channel.
struct VolumeRange {
  int min = 0;
  int max = 0;
  friend bool operator==(const VolumeRange&, const VolumeRange&) = default;
};

// What each channel is, the same on every box that has audio.
struct ChannelModel {
  AudioChannel channel;
  std::string_view key;  // "headphone", "mic", "aux": the word scripts and people use
  VolumeRange range;
  Step starting_step;             // before the box or the user said anything
  std::string_view volume_value;  // the stored value names
  std::string_view mute_value;
};

// clang-format off
inline constexpr std::array<ChannelModel, 3> kChannelModels{{
    //  channel                    key          range    start  stored values
    {AudioChannel::kHeadphone,  "headphone", {0, 27},  9,  "HeadPhone", "HeadPhonemute"},
    {AudioChannel::kMicrophone, "mic",       {0, 14},  6,  "MIC",       "MICmute"},
    {AudioChannel::kAux,        "aux",       {0, 6},   6,  "AUX",       "AUXmute"},
}};
// clang-format on

constexpr const ChannelModel& channel_model(AudioChannel channel) {
  return kChannelModels.at(static_cast<std::size_t>(channel));
}
constexpr VolumeRange volume_range(AudioChannel channel) { return channel_model(channel).range; }

// The channel a key names; nullopt for any other word.
constexpr std::optional<AudioChannel> channel_from_key(std::string_view key) {
  for (const ChannelModel& m : kChannelModels) {
    if (m.key == key) {
      return m.channel;
    }
  }
  return std::nullopt;
}

// The jack states a box may report. kAuxFallback is the second source some boxes use to tell
// an auxiliary source is present when the auxiliary jack itself is not read.
enum class Jack : std::uint8_t { kHeadset, kAux, kAuxFallback };

// What a jack holds. A read answers empty or plugged; kUnknown is what a reader holds before
// any read told it.
enum class JackState : std::uint8_t { kUnknown, kEmpty, kPlugged };
inline constexpr JackState jack_state_of(bool plugged) {
  return plugged ? JackState::kPlugged : JackState::kEmpty;
}
inline constexpr bool plugged(JackState state) { return state == JackState::kPlugged; }

}  // namespace qorvane::device
