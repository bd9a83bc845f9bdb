#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/error.h"
#include "platform/state_store.h"

namespace qorvane::app {

// The per-user key of the user's last settings and its seven 32-bit values.
inline constexpr std::string_view kStateKeyPath = "SOFTWARE\\ZephAudio";
namespace value_name {
inline constexpr std::string_view kHeadPhone = "HeadPhone";
inline constexpr std::string_view kMic = "MIC";
inline constexpr std::string_view kAux = "AUX";
inline constexpr std::string_view kHeadPhoneMute = "HeadPhonemute";
inline constexpr std::string_view kMicMute = "MICmute";
inline constexpr std::string_view kAuxMute = "AUXmute";
inline constexpr std::string_view kHdcp = "HDCP";
}  // namespace value_name

// The state key, opened once per process. Reads follow the reading rules: an absent or
// unreadable value, a key that is not open, and the stored number 0xFFFFFFFF all count as
// "no stored value". Stores on a key that is not open do nothing and fail with the reason
// the key could not be opened. Thread-safe.
class PersistedState {
 public:
  explicit PersistedState(StateStore& store) : store_(store) {}

  // Opens the key, creating it when it does not exist. Returns whether it is open; why not
  // is kept for open_error() and store().
  bool open_state_key();
  // Why the last open_state_key() failed; nullopt when the key is open or was never opened.
  std::optional<Error> open_error() const;
  void close_state_key();
  bool is_open() const;

  // The raw stored number, nullopt when there is none.
  std::optional<std::uint32_t> stored(std::string_view name) const;
  // Overlays a stored volume (its low byte) onto `value`.
  void overlay_volume(std::string_view name, std::uint8_t& value) const;
  // Overlays a stored flag (1 for any non-zero number) onto `value`.
  void overlay_flag(std::string_view name, std::uint8_t& value) const;

  // Stores one value durably, or says why it was not kept: the error's context reads
  // "cannot keep the value <name>: <file or key>: <reason>" (or names the key not open).
  Result<void> store(std::string_view name, std::uint32_t value);

 private:
  StateStore& store_;
  mutable std::mutex mutex_;
  std::unique_ptr<StateKey> key_;
  std::optional<Error> open_error_;
};

// The three mute states shared by the user-interface and poll threads: 1 muted, all 1 at
// start. They outlive device removals.
struct MuteStates {
  std::atomic<std::uint8_t> headphone{1};
  std::atomic<std::uint8_t> mic{1};
  std::atomic<std::uint8_t> aux{1};
};

}  // namespace qorvane::app
