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

// The channels' values are named in their table (device::channel_model); HDCP's here.
namespace value_name {
inline constexpr std::string_view kHdcp = "HDCP";
}  // namespace value_name

// The key that says the values of earlier versions (one key for every box) were carried over
// to a box's own key, so they are carried over once, to the first box opened after an
// update. Its one value is kCarriedOverValue.
inline constexpr std::string_view kCarriedOverKey = "values-from-earlier-version";
inline constexpr std::string_view kCarriedOverValue = "CarriedOver";

// The user's stored values of one box (see box_values_key.h), under a key of their own. Reads
// follow the reading rules: an absent or unreadable value, a key that is not open, and the
// stored number 0xFFFFFFFF all count as "no stored value". Stores on a key that is not open
// do nothing and fail with the reason the key could not be opened. Thread-safe.
class PersistedState {
 public:
  explicit PersistedState(StateStore& store) : store_(store) {}
  // Waits for the value on its way (see store_soon()).
  ~PersistedState();
  PersistedState(const PersistedState&) = delete;
  PersistedState& operator=(const PersistedState&) = delete;

  // Opens the box's key, creating it when it does not exist; the key of another box that is
  // open is closed first (after the value on its way is stored). A key created here takes
  // the values of earlier versions once (see kCarriedOverKey); the earlier key itself is
  // never written. Returns whether it is open; why not is kept for open_error() and store().
  bool open_box_key(const std::string& key);
  // The name of the key opened or tried last; empty before any.
  std::string key_name() const;
  // Why the last open_box_key() failed; nullopt when the key is open or was never opened.
  std::optional<Error> open_error() const;
  // Waits for the value on its way first.
  void close_state_key();
  bool is_open() const;

  // The raw stored number, nullopt when there is none; a value on its way counts as stored.
  std::optional<std::uint32_t> stored(std::string_view name) const;
  // The channel's stored volume (its low byte); nullopt when there is none or it is beyond
  // the channel's range, so it is no value the user can have chosen.
  std::optional<device::Step> stored_volume(device::AudioChannel channel) const;
  // A stored flag: true for any non-zero number.
  std::optional<bool> stored_flag(std::string_view name) const;
  std::optional<bool> stored_mute(device::AudioChannel channel) const {
    return stored_flag(device::channel_model(channel).mute_value);
  }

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

  // Copies every value of the earlier key into `key` and marks them carried over, unless
  // they were carried over before.
  void carry_over_earlier_values(StateKey& key);

  StateStore& store_;
  mutable std::mutex mutex_;
  std::string key_name_;
  std::unique_ptr<StateKey> key_;
  std::optional<Error> open_error_;

  // The background store: `pending_` is set from the hand-off until the value is stored.
  mutable std::mutex writer_mutex_;
  std::condition_variable writer_cv_;
  std::optional<Pending> pending_;
  bool stopping_ = false;
  std::thread writer_;  // started by the first store_soon()
};

// The three mute states shared by the user-interface and poll threads, as the dialog shows
// them: not muted until a restore or a read says otherwise. They outlive device removals.
class MuteStates {
 public:
  std::atomic<bool>& operator[](device::AudioChannel c) {
    return muted_.at(static_cast<std::size_t>(c));
  }
  const std::atomic<bool>& operator[](device::AudioChannel c) const {
    return muted_.at(static_cast<std::size_t>(c));
  }

 private:
  std::array<std::atomic<bool>, 3> muted_{false, false, false};
};

}  // namespace qorvane::app
