/*
 * Keeps a box's values in a state key and can write them from a background thread. store writes at
 * once; store_soon leaves one value in pending_ for write_in_background, which passes it to store.
 * mutex_ guards the key, its name and the open error, while writer_mutex_ guards pending_,
 * stopping_ and the start of the thread. The two are never held together here, and flush must not
 * be called with mutex_ held, because the writer needs it to finish.
 */
#include "app/persisted_state.h"

#include <system_error>
#include <vector>

#include "platform/trace.h"

namespace qorvane::app {
namespace {

// The stored number that counts as no value.
constexpr std::uint32_t kNoValue = 0xFFFFFFFFU;

}  // namespace

PersistedState::~PersistedState() {
  {
    std::lock_guard lock(writer_mutex_);
    // Set under the lock so that the writer cannot miss the wake-up between testing its condition
    // and going to sleep.
    stopping_ = true;
  }
  writer_cv_.notify_all();
  if (writer_.joinable()) {
    writer_.join();  // stores the value on its way first
  }
}

bool PersistedState::open_box_key(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    if (key_ && key_name_ == key) {
      return true;
    }
  }
  // Called before mutex_ is taken, as it waits for the writer and locks mutex_ itself. The flush
  // inside it sends a waiting value to the old key, not to the new one.
  close_state_key();
  std::lock_guard lock(mutex_);
  key_name_ = key;
  auto opened = store_.open(key);
  // A successful open that holds no key means the key does not exist yet; only such a new key
  // receives the earlier values.
  const bool created = opened && !*opened;
  if (created) {
    opened = store_.create(key);
  }
  if (!opened) {
    // key_ stays null after a failure, so the next call with the same name tries again, and store
    // can report this error.
    open_error_ = opened.error();
    return false;
  }
  key_ = std::move(opened).value();
  open_error_.reset();
  if (created) {
    carry_over_earlier_values(*key_);
  }
  return true;
}

// Runs with mutex_ held by open_box_key, so it writes through key directly; store would lock
// mutex_ a second time.
void PersistedState::carry_over_earlier_values(StateKey& key) {
  const auto marker = store_.open(kCarriedOverKey);
  if (!marker || *marker) {
    return;  // carried over before (or the marker cannot be read: better not twice)
  }
  const auto earlier = store_.open_earlier();
  if (!earlier || !*earlier) {
    return;
  }
  std::vector<std::string_view> names{value_name::kHdcp};
  for (const device::AudioChannel c : device::kAudioChannels) {
    names.push_back(device::channel_model(c).volume_value);
    names.push_back(device::channel_model(c).mute_value);
  }
  for (const std::string_view name : names) {
    if (const auto value = (*earlier)->read_value(name)) {
      if (const auto kept = key.write_value(name, *value); !kept) {
        QTRACE("%s", kept.error().describe().c_str());
        return;  // tried again with the next new key
      }
    }
  }
  // The marker is made last, so a copy that broke off at a write error leaves none and is
  // repeated.
  const auto made = store_.create(kCarriedOverKey);
  if (made) {
    (void)(*made)->write_value(kCarriedOverValue, 1);
  }
}

std::string PersistedState::key_name() const {
  std::lock_guard lock(mutex_);
  return key_name_;
}

std::optional<Error> PersistedState::open_error() const {
  std::lock_guard lock(mutex_);
  return open_error_;
}

void PersistedState::close_state_key() {
  flush();
  std::lock_guard lock(mutex_);
  key_.reset();
}

bool PersistedState::is_open() const {
  std::lock_guard lock(mutex_);
  return key_ != nullptr;
}

std::optional<std::uint32_t> PersistedState::stored(std::string_view name) const {
  {
    // A value still on its way is answered from pending_, so a read right after store_soon sees
    // the new value. pending_ is cleared only after the write, which leaves no gap between the two
    // places.
    std::lock_guard lock(writer_mutex_);
    if (pending_ && pending_->name == name) {
      return pending_->value != kNoValue ? std::optional(pending_->value) : std::nullopt;
    }
  }
  std::lock_guard lock(mutex_);
  if (!key_) {
    return std::nullopt;
  }
  const auto value = key_->read_value(name);
  if (!value || *value == kNoValue) {
    return std::nullopt;
  }
  return value;
}

std::optional<device::Step> PersistedState::stored_volume(device::AudioChannel channel) const {
  const device::ChannelModel& model = device::channel_model(channel);
  const auto v = stored(model.volume_value);
  if (!v) {
    return std::nullopt;
  }
  // Only the low byte counts, so 0x0105 is read as 5; a step outside the channel's range is
  // treated as not stored.
  const auto step = static_cast<device::Step>(*v & 0xFFU);
  if (step < model.range.min || step > model.range.max) {
    return std::nullopt;
  }
  return step;
}

std::optional<bool> PersistedState::stored_flag(std::string_view name) const {
  if (const auto v = stored(name)) {
    return *v != 0;
  }
  return std::nullopt;
}

Result<void> PersistedState::store(std::string_view name, std::uint32_t value) {
  std::lock_guard lock(mutex_);
  const std::string what = "cannot keep the value " + std::string(name) + ": ";
  if (!key_) {
    if (open_error_) {
      return Error{open_error_->kind, open_error_->os_code, what + open_error_->context};
    }
    return make_error(ErrorKind::kFailed, what + "the state key is not open");
  }
  auto written = key_->write_value(name, value);
  if (!written) {
    return Error{written.error().kind, written.error().os_code, what + written.error().context};
  }
  return ok();
}

void PersistedState::store_soon(std::string_view name, std::uint32_t value) {
  std::unique_lock lock(writer_mutex_);
  // There is room for one value, so a second call blocks until the first is written. This also
  // keeps the writes in call order.
  writer_cv_.wait(lock, [this] { return !pending_; });
  if (!writer_.joinable()) {
    try {
      writer_ = std::thread([this] { write_in_background(); });
    } catch (const std::system_error&) {
      // Without a thread the value is written here and now, with the lock released so that others
      // need not wait for the write.
      lock.unlock();
      if (const auto kept = store(name, value); !kept) {
        QTRACE("%s", kept.error().describe().c_str());
      }
      return;
    }
  }
  pending_ = Pending{std::string(name), value};
  // Writer and callers sleep on the same condition variable with different conditions, so waking
  // just one could wake the wrong one.
  writer_cv_.notify_all();
}

void PersistedState::flush() {
  std::unique_lock lock(writer_mutex_);
  writer_cv_.wait(lock, [this] { return !pending_; });
}

void PersistedState::write_in_background() {
  std::unique_lock lock(writer_mutex_);
  for (;;) {
    writer_cv_.wait(lock, [this] { return pending_ || stopping_; });
    // A waiting value is handled before stopping_ counts, so the thread ends only when nothing is
    // left to write.
    if (!pending_) {
      return;
    }
    // Copied because the lock is dropped during the write, while pending_ stays set for readers
    // and for flush.
    const Pending value = *pending_;
    lock.unlock();
    const auto kept = store(value.name, value.value);
    if (!kept) {
      QTRACE("%s", kept.error().describe().c_str());
    }
    lock.lock();
    pending_.reset();  // only now: until it is stored, the next store waits for it
    writer_cv_.notify_all();
  }
}

}  // namespace qorvane::app
