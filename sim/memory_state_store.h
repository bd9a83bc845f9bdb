#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/state_store.h"

namespace qorvane::sim {

// The per-user state store kept in memory. Values are raw bytes, so a test can store one of
// the wrong size; failures of open, create and writes can be switched on.
class MemoryStateStore final : public StateStore {
 public:
  Result<std::unique_ptr<StateKey>> open(std::string_view key) override;
  Result<std::unique_ptr<StateKey>> create(std::string_view key) override;
  // The key named kEarlierKey, as open() gives it.
  Result<std::unique_ptr<StateKey>> open_earlier() override { return open(kEarlierKey); }

  static constexpr std::string_view kEarlierKey = "SOFTWARE\\ZephAudio";

  void put_raw(const std::string& key, const std::string& name, std::vector<std::uint8_t> bytes);
  std::optional<std::vector<std::uint8_t>> raw(const std::string& key,
                                               const std::string& name) const;
  std::optional<std::uint32_t> dword(const std::string& key, const std::string& name) const;
  bool has_key(const std::string& key) const;
  // No key was ever created.
  bool empty() const;

  void fail_open(bool on) { fail_open_ = on; }
  void fail_create(bool on) { fail_create_ = on; }
  void fail_writes(bool on) { fail_writes_ = on; }

 private:
  class Key;
  using Values = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;

  mutable std::mutex mutex_;
  std::map<std::string, Values, std::less<>> keys_;
  bool fail_open_ = false;
  bool fail_create_ = false;
  bool fail_writes_ = false;
};

}  // namespace qorvane::sim
