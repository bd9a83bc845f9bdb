#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "device/audio_channel.h"
#include "platform/error.h"
#include "platform/state_store.h"

namespace qorvane::app {

// The per-user key of the user's last settings and its seven 32-bit values.
inline constexpr std::string_view kStateKeyPath = "SOFTWARE\\ZephAudio";
// The channels' values are named in their table (device::channel_model); HDCP's here.
namespace value_name {
inline constexpr std::string_view kHdcp = "HDCP";
}  // namespace value_name

// The state key, opened once per process. Reads follow the reading rules: an absent or
// unreadable value, a key that is not open, and the stored number 0xFFFFFFFF all count as
// "no stored value". Stores on a key that is not open do nothing and fail with the reason
// the key could not be opened. Thread-safe.
class PersistedState {
 public:
  explicit PersistedState(StateStore& store) : store_(store) {}
  // Waits for the value on its way (see store_soon()).
  ~PersistedState();
  PersistedState(const PersistedState&) = delete;
  PersistedState& operator=(const PersistedState&) = delete;

  // Opens the key, creating it when it does not exist. Returns whether it is open; why not
  // is kept for open_error() and store().
  bool open_state_key();
  // Why the last open_state_key() failed; nullopt when the key is open or was never opened.
  std::optional<Error> open_error() const;
  // Waits for the value on its way first.
  void close_state_key();
  bool is_open() const;

  // The raw stored number, nullopt when there is none; a value on its way counts as stored.
  std::optional<std::uint32_t> stored(std::string_view name) const;
  // Overlays a stored volume (its low byte) onto `value`.
  void overlay_volume(std::string_view name, device::Step& value) const;
  // Overlays a stored flag (true for any non-zero number) onto `value`.
  void overlay_flag(std::string_view name, bool& value) const;

  // Stores one value durably, or says why it was not kept: the error's context reads
  // "cannot keep the value <name>: <file or key>: <reason>" (or names the key not open).
  Result<void> store(std::string_view name, std::uint32_t value);

  // Stores one value as store() does, on a thread of its own, and returns at once, so that
  // the caller does not wait for the disk. At most one value is ever on its way: a store
  // made while the previous one is still being written waits for it first, so a crash loses
  // at most that one change (the store replaces its data atomically: the old value or the
  // new one, never a broken file). A value that cannot be kept is traced, as the dialog has
  // no place to say so. Without a thread to be had it stores before it returns.
  void store_soon(std::string_view name, std::uint32_t value);
  // Waits until the value on its way, if any, is stored.
  void flush();

 private:
  struct Pending {
    std::string name;
    std::uint32_t value = 0;
  };
  void write_in_background();

  StateStore& store_;
  mutable std::mutex mutex_;
  std::unique_ptr<StateKey> key_;
  std::optional<Error> open_error_;

  // The background store: `pending_` is set from the hand-off until the value is stored.
  mutable std::mutex writer_mutex_;
  std::condition_variable writer_cv_;
  std::optional<Pending> pending_;
  bool stopping_ = false;
  std::thread writer_;  // started by the first store_soon()
};

// The three mute states shared by the user-interface and poll threads: all muted at start.
// They outlive device removals.
class MuteStates {
 public:
  std::atomic<bool>& operator[](device::AudioChannel c) {
    return muted_.at(static_cast<std::size_t>(c));
  }
  const std::atomic<bool>& operator[](device::AudioChannel c) const {
    return muted_.at(static_cast<std::size_t>(c));
  }

 private:
  std::array<std::atomic<bool>, 3> muted_{true, true, true};
};

}  // namespace qorvane::app
