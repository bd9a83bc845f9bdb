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

#include "platform/error.h"
#include "platform/guid.h"

namespace qorvane::windows_platform {

// The one place where a Win32 error code or an HRESULT becomes an Error (os_code = the code
// as it came):
//   ERROR_DEVICE_NOT_CONNECTED, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
//   ERROR_NO_SUCH_DEVICE, ERROR_DEV_NOT_EXIST, ERROR_DEVICE_REMOVED      -> kNoDevice
//   ERROR_ACCESS_DENIED                                                  -> kAccessDenied
//   ERROR_SEM_TIMEOUT, WAIT_TIMEOUT, ERROR_TIMEOUT                       -> kTimedOut
//   ERROR_BUSY, ERROR_SHARING_VIOLATION                                  -> kBusy
//   ERROR_GEN_FAILURE, ERROR_CRC, ERROR_IO_DEVICE                        -> kDeviceRefused
//   ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION, ERROR_NOT_FOUND,
//   ERROR_SET_NOT_FOUND, E_NOTIMPL, E_NOINTERFACE                        -> kNotSupported
//   ERROR_INVALID_PARAMETER, ERROR_INSUFFICIENT_BUFFER, ERROR_MORE_DATA  -> kInvalidRequest
//   anything else (E_FAIL, success codes other than S_OK, ...)           -> kFailed
// An HRESULT of the Win32 facility is judged by its Win32 code.
ErrorKind error_kind_of_win32(DWORD code);
Error error_from_win32(DWORD code, const std::string& what);
Error error_from_hresult(HRESULT hr, const std::string& what);
// The calling thread's GetLastError() as an Error.
Error last_error(const std::string& what);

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
