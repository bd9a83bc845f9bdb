#include "app/persisted_state.h"

#include <system_error>

#include "platform/trace.h"

namespace qorvane::app {
namespace {

// The stored number that counts as no value.
constexpr std::uint32_t kNoValue = 0xFFFFFFFFU;

}  // namespace

PersistedState::~PersistedState() {
  {
    std::lock_guard lock(writer_mutex_);
    stopping_ = true;
  }
  writer_cv_.notify_all();
  if (writer_.joinable()) {
    writer_.join();  // stores the value on its way first
  }
}

bool PersistedState::open_state_key() {
  std::lock_guard lock(mutex_);
  if (key_) {
    return true;
  }
  auto opened = store_.open(kStateKeyPath);
  if (opened && !*opened) {
    opened = store_.create(kStateKeyPath);
  }
  if (!opened) {
    open_error_ = opened.error();
    return false;
  }
  key_ = std::move(opened).value();
  open_error_.reset();
  return true;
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

void PersistedState::overlay_volume(std::string_view name, device::Step& value) const {
  if (const auto v = stored(name)) {
    value = static_cast<device::Step>(*v & 0xFFU);
  }
}

void PersistedState::overlay_flag(std::string_view name, bool& value) const {
  if (const auto v = stored(name)) {
    value = *v != 0;
  }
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
  writer_cv_.wait(lock, [this] { return !pending_; });
  if (!writer_.joinable()) {
    try {
      writer_ = std::thread([this] { write_in_background(); });
    } catch (const std::system_error&) {
      lock.unlock();
      if (const auto kept = store(name, value); !kept) {
        QTRACE("%s", kept.error().describe().c_str());
      }
      return;
    }
  }
  pending_ = Pending{std::string(name), value};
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
    if (!pending_) {
      return;
    }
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
