/*
 * Keeps 32-bit state values in the current user's registry. The store turns a name into a key path
 * and hands out an object that owns the opened key, through which values are read and written.
 * Opening a key that does not exist succeeds with a null pointer, so callers must check both the
 * result and the pointer.
 */
#include "platform/windows/registry_state_store.h"

#include <array>

#include "platform/windows/win_util.h"

namespace qorvane::windows_platform {
namespace {

// How a key or value is named in errors.
std::string where(std::string_view key) { return "HKEY_CURRENT_USER\\" + std::string(key); }

// Takes over an open key and closes it on destruction, so the handle must not be closed elsewhere.
class RegistryKey final : public StateKey {
 public:
  RegistryKey(HKEY key, std::string_view path) : key_(key), path_(where(path)) {}
  ~RegistryKey() override { RegCloseKey(key_); }

  std::optional<std::uint32_t> read_value(std::string_view name) override {
    const std::wstring wide = widen(name);
    // An empty name is allowed and means the key's default value; only a non-empty name that
    // widens to nothing is rejected.
    if (wide.empty() && !name.empty()) {
      return std::nullopt;
    }
    std::array<BYTE, 4> bytes{};
    DWORD size = bytes.size();
    DWORD type = 0;
    // A value over 4 bytes fails the query, and a shorter one is caught by the size check.
    if (RegQueryValueExW(key_, wide.c_str(), nullptr, &type, bytes.data(), &size) !=
            ERROR_SUCCESS ||
        size != bytes.size()) {
      return std::nullopt;
    }
    // Lowest byte first: 01 02 00 00 reads as 1 + 2 * 256 = 513.
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8U | bytes[2] << 16U |
                                      static_cast<std::uint32_t>(bytes[3]) << 24U);
  }

  Result<void> write_value(std::string_view name, std::uint32_t value) override {
    const std::wstring wide = widen(name);
    if (wide.empty() && !name.empty()) {
      return make_error(ErrorKind::kInvalidRequest, path_ + ": the value name is not UTF-8");
    }
    const std::array<BYTE, 4> bytes{static_cast<BYTE>(value), static_cast<BYTE>(value >> 8U),
                                    static_cast<BYTE>(value >> 16U),
                                    static_cast<BYTE>(value >> 24U)};
    const LSTATUS status =
        RegSetValueExW(key_, wide.c_str(), 0, REG_DWORD, bytes.data(), bytes.size());
    if (status != ERROR_SUCCESS) {
      return error_from_win32(static_cast<DWORD>(status), path_ + "\\" + std::string(name));
    }
    return ok();
  }

 private:
  const HKEY key_;
  const std::string path_;
};

}  // namespace

// Joined without a separator, so a non-empty root_ must end in a backslash.
Result<std::unique_ptr<StateKey>> RegistryStateStore::open(std::string_view key) {
  return open_path(root_ + std::string(key));
}

Result<std::unique_ptr<StateKey>> RegistryStateStore::open_earlier() {
  // With no earlier key configured, the answer is the same null pointer as for a missing key.
  if (earlier_.empty()) {
    return std::unique_ptr<StateKey>();
  }
  return open_path(earlier_);
}

Result<std::unique_ptr<StateKey>> RegistryStateStore::open_path(const std::string& key) {
  const std::wstring wide = widen(key);
  HKEY handle = nullptr;
  // An unusable path never reaches the registry and becomes an ordinary error status.
  const LSTATUS status =
      wide.empty() ? ERROR_INVALID_NAME
                   : RegOpenKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, KEY_ALL_ACCESS, &handle);
  if (status == ERROR_FILE_NOT_FOUND) {
    return std::unique_ptr<StateKey>();
  }
  if (status != ERROR_SUCCESS) {
    return error_from_win32(static_cast<DWORD>(status), where(key));
  }
  return std::unique_ptr<StateKey>(std::make_unique<RegistryKey>(handle, key));
}

// Also opens a key that already exists, with its values kept, and does not tell the caller which
// case occurred.
Result<std::unique_ptr<StateKey>> RegistryStateStore::create(std::string_view name) {
  const std::string key = root_ + std::string(name);
  const std::wstring wide = widen(key);
  HKEY handle = nullptr;
  const LSTATUS status = wide.empty() ? ERROR_INVALID_NAME
                                      : RegCreateKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, nullptr,
                                                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                                        nullptr, &handle, nullptr);
  if (status != ERROR_SUCCESS) {
    return error_from_win32(static_cast<DWORD>(status), where(key));
  }
  return std::unique_ptr<StateKey>(std::make_unique<RegistryKey>(handle, key));
}

}  // namespace qorvane::windows_platform
