#include "app/persisted_state.h"

namespace qorvane::app {

bool PersistedState::open_state_key() {
  std::lock_guard lock(mutex_);
  if (key_) {
    return true;
  }
  StateOpen result = StateOpen::kFailed;
  key_ = store_.open(kStateKeyPath, result);
  if (!key_ && result == StateOpen::kNotFound) {
    key_ = store_.create(kStateKeyPath);
  }
  return key_ != nullptr;
}

void PersistedState::close_state_key() {
  std::lock_guard lock(mutex_);
  key_.reset();
}

bool PersistedState::is_open() const {
  std::lock_guard lock(mutex_);
  return key_ != nullptr;
}

std::optional<std::uint32_t> PersistedState::stored(std::string_view name) const {
  std::lock_guard lock(mutex_);
  if (!key_) {
    return std::nullopt;
  }
  const auto value = key_->read_dword(name);
  if (!value || *value == 0xFFFFFFFFU) {
    return std::nullopt;
  }
  return value;
}

void PersistedState::overlay_volume(std::string_view name, std::uint8_t& value) const {
  if (const auto v = stored(name)) {
    value = static_cast<std::uint8_t>(*v & 0xFFU);
  }
}

void PersistedState::overlay_flag(std::string_view name, std::uint8_t& value) const {
  if (const auto v = stored(name)) {
    value = *v != 0 ? 1 : 0;
  }
}

bool PersistedState::store(std::string_view name, std::uint32_t value) {
  std::lock_guard lock(mutex_);
  return key_ && key_->write_dword(name, value);
}

}  // namespace qorvane::app
