/*
 * Keeps keys as nested maps of raw bytes and hands out Key handles that work on the store by name.
 * open() and create() give the handles, and their reads go through dword() and raw(), the same
 * path a test can use to inspect what was written. One non-recursive mutex guards the maps, so a
 * method that holds it must not call another that takes it.
 */
#include "sim/memory_state_store.h"

namespace qorvane::sim {

// Holds a reference, so the store must outlive each handle; two handles of one name see each
// other's writes.
class MemoryStateStore::Key final : public StateKey {
 public:
  Key(MemoryStateStore& store, std::string name) : store_(store), name_(std::move(name)) {}

  std::optional<std::uint32_t> read_value(std::string_view name) override {
    return store_.dword(name_, std::string(name));
  }

  Result<void> write_value(std::string_view name, std::uint32_t value) override {
    std::lock_guard lock(store_.mutex_);
    if (store_.fail_writes_) {
      return make_error(ErrorKind::kFailed, name_ + ": writes are switched off");
    }
    // Least significant byte first, as dword() reads it back: 0x01020304 is stored as 04 03 02 01.
    std::vector<std::uint8_t> bytes(4);
    for (unsigned i = 0; i < 4; ++i) {
      bytes[i] = static_cast<std::uint8_t>(value >> (8U * i));
    }
    store_.keys_[name_][std::string(name)] = std::move(bytes);
    return ok();
  }

 private:
  MemoryStateStore& store_;
  std::string name_;
};

Result<std::unique_ptr<StateKey>> MemoryStateStore::open(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (fail_open_) {
    return make_error(ErrorKind::kAccessDenied, std::string(key) + ": opening is switched off");
  }
  if (keys_.find(key) == keys_.end()) {
    // An absent key is a success holding a null pointer, so callers must test the pointer as well
    // as the result.
    return std::unique_ptr<StateKey>();
  }
  return std::unique_ptr<StateKey>(std::make_unique<Key>(*this, std::string(key)));
}

Result<std::unique_ptr<StateKey>> MemoryStateStore::create(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (fail_create_) {
    return make_error(ErrorKind::kAccessDenied, std::string(key) + ": creating is switched off");
  }
  // Indexing adds the key if it is absent and leaves the values of an existing one alone.
  keys_[std::string(key)];
  return std::unique_ptr<StateKey>(std::make_unique<Key>(*this, std::string(key)));
}

void MemoryStateStore::put_raw(const std::string& key, const std::string& name,
                               std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  keys_[key][name] = std::move(bytes);
}

std::optional<std::vector<std::uint8_t>> MemoryStateStore::raw(const std::string& key,
                                                               const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto k = keys_.find(key);
  if (k == keys_.end()) {
    return std::nullopt;
  }
  const auto v = k->second.find(name);
  if (v == k->second.end()) {
    return std::nullopt;
  }
  return v->second;
}

std::optional<std::uint32_t> MemoryStateStore::dword(const std::string& key,
                                                     const std::string& name) const {
  const auto bytes = raw(key, name);
  // Bytes that put_raw() stored in another size read as no value.
  if (!bytes || bytes->size() != 4) {
    return std::nullopt;
  }
  std::uint32_t v = 0;
  for (unsigned i = 0; i < 4; ++i) {
    v |= static_cast<std::uint32_t>((*bytes)[i]) << (8U * i);
  }
  return v;
}

bool MemoryStateStore::empty() const {
  std::lock_guard lock(mutex_);
  return keys_.empty();
}

bool MemoryStateStore::has_key(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return keys_.count(key) != 0;
}

}  // namespace qorvane::sim
