#pragma once

#include "platform/state_store.h"

namespace qorvane::windows_platform {

// The per-user state store as registry keys under HKEY_CURRENT_USER, opened and created
// with full access (KEY_ALL_ACCESS), values stored as REG_DWORD. A value is read by
// querying it into 4 bytes: it counts when exactly 4 bytes come back, whatever its type; a
// value that is missing, larger or smaller reads as absent.
class RegistryStateStore final : public StateStore {
 public:
  Result<std::unique_ptr<StateKey>> open(std::string_view key) override;
  Result<std::unique_ptr<StateKey>> create(std::string_view key) override;
};

}  // namespace qorvane::windows_platform
