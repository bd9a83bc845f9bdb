#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/error.h"

namespace qorvane {

// The per-user store of the dialog's settings: keys that hold named 32-bit values.
class StateKey {
 public:
  StateKey() = default;
  StateKey(const StateKey&) = delete;
  StateKey& operator=(const StateKey&) = delete;
  virtual ~StateKey() = default;

  // The value queried as 4 bytes; nullopt when it is absent or cannot be read as 4 bytes.
  virtual std::optional<std::uint32_t> read_value(std::string_view name) = 0;
  // Stores 4 bytes, little-endian, durably; the error says why the value was not kept, its
  // context naming where ("<file or key>: <reason>").
  virtual Result<void> write_value(std::string_view name, std::uint32_t value) = 0;
};

class StateStore {
 public:
  StateStore() = default;
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;
  virtual ~StateStore() = default;

  // Opens an existing key: the key, nullptr when it does not exist, or why it cannot be
  // opened.
  virtual Result<std::unique_ptr<StateKey>> open(std::string_view key) = 0;
  // Creates the key (or opens it if it exists meanwhile): never nullptr when ok.
  virtual Result<std::unique_ptr<StateKey>> create(std::string_view key) = 0;

  // The one key where versions before per-box values kept the values of every box, opened
  // for reading so they can be carried over: nullptr when there is none. Nothing writes it,
  // so an older version run again finds its values as it left them.
  virtual Result<std::unique_ptr<StateKey>> open_earlier() = 0;
};

}  // namespace qorvane
