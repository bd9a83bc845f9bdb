#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace qorvane {

// The per-user store of the dialog's settings: keys that hold named 32-bit values.
class StateKey {
 public:
  StateKey() = default;
  StateKey(const StateKey&) = delete;
  StateKey& operator=(const StateKey&) = delete;
  virtual ~StateKey() = default;

  // The value queried as 4 bytes; nullopt when it is absent or cannot be read as 4 bytes.
  virtual std::optional<std::uint32_t> read_dword(std::string_view name) = 0;
  // Stores 4 bytes, little-endian. Reports whether the value was stored durably.
  virtual bool write_dword(std::string_view name, std::uint32_t value) = 0;
};

enum class StateOpen : std::uint8_t { kOk, kNotFound, kFailed };

class StateStore {
 public:
  StateStore() = default;
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;
  virtual ~StateStore() = default;

  // Opens an existing key; `result` tells kNotFound apart from other failures.
  virtual std::unique_ptr<StateKey> open(std::string_view key, StateOpen& result) = 0;
  // Creates the key (or opens it if it exists meanwhile); nullptr on failure.
  virtual std::unique_ptr<StateKey> create(std::string_view key) = 0;
};

}  // namespace qorvane
