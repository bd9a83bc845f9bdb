#include "platform/windows/registry_state_store.h"

#include <array>

#include "platform/windows/win_util.h"

namespace qorvane::windows_platform {
namespace {

class RegistryKey final : public StateKey {
 public:
  explicit RegistryKey(HKEY key) : key_(key) {}
  ~RegistryKey() override { RegCloseKey(key_); }

  std::optional<std::uint32_t> read_dword(std::string_view name) override {
    const std::wstring wide = widen(name);
    if (wide.empty() && !name.empty()) {
      return std::nullopt;
    }
    std::array<BYTE, 4> bytes{};
    DWORD size = bytes.size();
    DWORD type = 0;
    if (RegQueryValueExW(key_, wide.c_str(), nullptr, &type, bytes.data(), &size) !=
            ERROR_SUCCESS ||
        size != bytes.size()) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8U | bytes[2] << 16U |
                                      static_cast<std::uint32_t>(bytes[3]) << 24U);
  }

  bool write_dword(std::string_view name, std::uint32_t value) override {
    const std::wstring wide = widen(name);
    if (wide.empty() && !name.empty()) {
      return false;
    }
    const std::array<BYTE, 4> bytes{static_cast<BYTE>(value), static_cast<BYTE>(value >> 8U),
                                    static_cast<BYTE>(value >> 16U),
                                    static_cast<BYTE>(value >> 24U)};
    return RegSetValueExW(key_, wide.c_str(), 0, REG_DWORD, bytes.data(), bytes.size()) ==
           ERROR_SUCCESS;
  }

 private:
  const HKEY key_;
};

}  // namespace

std::unique_ptr<StateKey> RegistryStateStore::open(std::string_view key, StateOpen& result) {
  const std::wstring wide = widen(key);
  HKEY handle = nullptr;
  const LSTATUS status =
      wide.empty() ? ERROR_INVALID_NAME
                   : RegOpenKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, KEY_ALL_ACCESS, &handle);
  if (status != ERROR_SUCCESS) {
    result = status == ERROR_FILE_NOT_FOUND ? StateOpen::kNotFound : StateOpen::kFailed;
    return nullptr;
  }
  result = StateOpen::kOk;
  return std::make_unique<RegistryKey>(handle);
}

std::unique_ptr<StateKey> RegistryStateStore::create(std::string_view key) {
  const std::wstring wide = widen(key);
  if (wide.empty()) {
    return nullptr;
  }
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &handle, nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return std::make_unique<RegistryKey>(handle);
}

}  // namespace qorvane::windows_platform
