/*
 * Answers property requests on one filter node from an in-memory BoxState. Control writes take two
 * steps: a first request parks a value in staged_, and a later apply copies the parked values into
 * state_, from which the read selectors answer. One mutex covers both stores, so a state read sees
 * an apply either whole or not yet.
 */
#include "sim/boxes/audio_unit_box.h"

#include <algorithm>

namespace qorvane::sim {
namespace {

const Guid kAudioUnitSet = guid_literal("63610682-5070-49AB-B8CC-B3855E8D221D");
// Some other node ahead of the extension unit, as a camera terminal would be.
const Guid kOtherNode = guid_literal("DFF229E1-F70F-11D0-B917-00A0C9223196");

constexpr std::uint32_t kSelectorControl = 21;
constexpr std::uint32_t kSelectorState = 22;
constexpr std::uint32_t kSelectorApply = 23;
constexpr std::uint32_t kSelectorHeadset = 27;

}  // namespace

VirtualVideoFunction AudioUnitBox::function() {
  VirtualVideoFunction fn;
  fn.friendly_name = "Simulated audio capture";
  fn.node_types = {kOtherNode, kNodeTypeDevSpecific};
  return fn;
}

BoxState AudioUnitBox::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// Parked values in staged_ stay, so a later apply can still change the state set here.
void AudioUnitBox::set_state(const BoxState& state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

// Takes no lock, because property() calls it with the non-recursive mutex_ held. The order is also
// the index order of staged_ and of the fields table, so 3 means aux mute in all three.
std::array<std::uint8_t, 6> AudioUnitBox::controls() const {
  return {state_.aux_volume, state_.headphone_volume, state_.mic_volume,
          state_.aux_mute,   state_.headphone_mute,   state_.mic_mute};
}

HResult AudioUnitBox::property(const PropertyRequest& request, std::span<std::uint8_t> data,
                               std::uint32_t& bytes_returned) {
  std::lock_guard lock(mutex_);
  bytes_returned = 0;
  if (request.set != kAudioUnitSet || (request.flags & kPropertyOnNode) == 0 ||
      request.node_id != kUnitNode) {
    return kE_NOTFOUND;
  }
  // A support query succeeds for any selector on this node, since the id has not been looked at
  // yet.
  if ((request.flags & kPropertySupportQuery) != 0) {
    return kS_OK;
  }
  const bool get = (request.flags & kPropertyGet) != 0;
  if (!get && request.id == kSelectorControl) {
    // Ids 0 to 5 pass: {1, 9} parks 9 for the headphone volume, and a second value for the same id
    // replaces the first.
    if (data.size() < 2 || data[0] >= staged_.size()) {
      return kE_INVALIDARG;
    }
    staged_[data[0]] = data[1];
    return kS_OK;
  }
  if (!get && request.id == kSelectorApply) {
    if (data.empty() || data[0] != 0x01) {
      return kE_INVALIDARG;
    }
    std::uint8_t* fields[] = {&state_.aux_volume, &state_.headphone_volume, &state_.mic_volume,
                              &state_.aux_mute,   &state_.headphone_mute,   &state_.mic_mute};
    // Controls with nothing parked keep their value, and the reset makes a repeated apply change
    // nothing.
    for (std::size_t i = 0; i < staged_.size(); ++i) {
      if (staged_[i]) {
        *fields[i] = *staged_[i];
        staged_[i].reset();
      }
    }
    return kS_OK;
  }
  if (get && request.id == kSelectorState) {
    const auto bytes = controls();
    // A short buffer gets the leading bytes: with room for 4, the three volumes and the aux mute.
    const std::size_t n = std::min(bytes.size(), data.size());
    std::copy_n(bytes.begin(), n, data.begin());
    bytes_returned = static_cast<std::uint32_t>(n);
    return kS_OK;
  }
  if (get && request.id == kSelectorHeadset) {
    if (data.empty()) {
      return kE_INVALIDARG;
    }
    data[0] = state_.headset;
    bytes_returned = 1;
    return kS_OK;
  }
  return kE_NOTFOUND;
}

}  // namespace qorvane::sim
