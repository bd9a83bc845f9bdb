#pragma once

// Small helpers shared by the Windows backends: text conversion, owned handles, GUIDs and
// the device interface lists of SetupAPI.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/guid.h"

namespace qorvane::windows_platform {

// UTF-8 to UTF-16 and back; text that does not convert gives an empty result.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

GUID to_win(const Guid& g);
Guid from_win(const GUID& g);

// A kernel handle closed on destruction. Both null and INVALID_HANDLE_VALUE mean "none".
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset(other.release());
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr);

 private:
  HANDLE h_ = nullptr;
};

// The device paths of the present device interfaces of one interface class, in enumeration
// order (SetupDiGetClassDevs with DIGCF_PRESENT | DIGCF_DEVICEINTERFACE). An interface whose
// enumeration or detail fails is passed over; nullopt when the list itself cannot be had.
std::optional<std::vector<std::wstring>> present_interface_paths(const GUID& interface_class);

// Opens a device path: `access` as given, read and write sharing, open-existing.
UniqueHandle open_device(const std::wstring& path, DWORD access, DWORD flags_and_attributes);

}  // namespace qorvane::windows_platform
