#pragma once

#include <string>

#include "platform/state_store.h"

namespace qorvane::windows_platform {

// The per-user state store as registry keys under HKEY_CURRENT_USER, opened and created
// with full access (KEY_ALL_ACCESS), values stored as REG_DWORD. A value is read by
// querying it into 4 bytes: it counts when exactly 4 bytes come back, whatever its type; a
// value that is missing, larger or smaller reads as absent.
// Keys are named below `root` ("SOFTWARE\\Qorvane\\Boxes\\"); `earlier` names the one key of
// earlier versions (empty: none).
class RegistryStateStore final : public StateStore {
 public:
  explicit RegistryStateStore(std::string root = {}, std::string earlier = {})
      : root_(std::move(root)), earlier_(std::move(earlier)) {}

  Result<std::unique_ptr<StateKey>> open(std::string_view key) override;
  Result<std::unique_ptr<StateKey>> create(std::string_view key) override;
  Result<std::unique_ptr<StateKey>> open_earlier() override;

 private:
  Result<std::unique_ptr<StateKey>> open_path(const std::string& path);

  const std::string root_;
  const std::string earlier_;
};

}  // namespace qorvane::windows_platform
