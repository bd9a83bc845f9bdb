/*
 * Wraps the Win32 calls the backends share, turning their conventions into C++ values: strings
 * converted by a measuring call and a filling call, handles and device lists released by
 * destructors, and error codes sorted into error kinds. Device discovery runs from
 * present_interface_paths, which lists the paths of one interface class, to open_device, which
 * opens one of them.
 */
#include "platform/windows/win_util.h"

#include <setupapi.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace qorvane::windows_platform {

std::wstring widen(std::string_view text) {
  // The API takes lengths as int, so longer text is turned away here instead of being cut by the
  // cast below.
  if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  const int in = static_cast<int>(text.size());
  // The first call only measures. The length is passed explicitly, so the text needs no terminator
  // and none is counted in n. Malformed UTF-8 makes the call return 0 because of the flag.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), in, nullptr, 0);
  if (n <= 0) {
    return {};
  }
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), in, out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  const int in = static_cast<int>(text.size());
  // Without an error flag, an unpaired surrogate is replaced rather than making the conversion
  // fail.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), in, nullptr, 0, nullptr, nullptr);
  if (n <= 0) {
    return {};
  }
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), in, out.data(), n, nullptr, nullptr);
  return out;
}

GUID to_win(const Guid& g) {
  GUID w{};
  w.Data1 = g.data1;
  w.Data2 = g.data2;
  w.Data3 = g.data3;
  // The last eight bytes are a plain byte array in both types, so they are copied without any
  // byte-order change.
  std::memcpy(w.Data4, g.data4.data(), sizeof w.Data4);
  return w;
}

Guid from_win(const GUID& w) {
  Guid g;
  g.data1 = w.Data1;
  g.data2 = w.Data2;
  g.data3 = w.Data3;
  std::memcpy(g.data4.data(), w.Data4, sizeof w.Data4);
  return g;
}

// Closes the old handle before taking h, which may itself be null or INVALID_HANDLE_VALUE. The
// valid() test matters because INVALID_HANDLE_VALUE is also the pseudo-handle of the current
// process and must not be closed as if owned.
void UniqueHandle::reset(HANDLE h) {
  if (valid()) {
    CloseHandle(h_);
  }
  h_ = h;
}

namespace {

// ERROR_NO_SUCH_DEVICE, which the MinGW headers lack.
constexpr DWORD kErrorNoSuchDevice = 433;

}  // namespace

ErrorKind error_kind_of_win32(DWORD code) {
  switch (code) {
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case kErrorNoSuchDevice:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_REMOVED:
      return ErrorKind::kNoDevice;
    case ERROR_ACCESS_DENIED:
      return ErrorKind::kAccessDenied;
    case ERROR_SEM_TIMEOUT:
    case WAIT_TIMEOUT:
    case ERROR_TIMEOUT:
      return ErrorKind::kTimedOut;
    case ERROR_BUSY:
    case ERROR_SHARING_VIOLATION:
      return ErrorKind::kBusy;
    case ERROR_GEN_FAILURE:
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
      return ErrorKind::kDeviceRefused;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_FOUND:
    case ERROR_SET_NOT_FOUND:
      return ErrorKind::kNotSupported;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INSUFFICIENT_BUFFER:
    case ERROR_MORE_DATA:
      return ErrorKind::kInvalidRequest;
    default:
      return ErrorKind::kFailed;
  }
}

namespace {

std::string code_text(const char* prefix, unsigned long code) {
  // The longest text is the 8 characters of "HRESULT ", then "0x", 8 digits and the terminator: 19
  // bytes.
  char text[32];
  std::snprintf(text, sizeof text, "%s0x%08lX", prefix, code);
  return text;
}

}  // namespace

Error error_from_win32(DWORD code, const std::string& what) {
  return Error{error_kind_of_win32(code), static_cast<std::int64_t>(code),
               what + ": " + code_text("error ", code)};
}

Error error_from_hresult(HRESULT hr, const std::string& what) {
  const auto code = static_cast<unsigned long>(static_cast<std::uint32_t>(hr));
  ErrorKind kind = ErrorKind::kFailed;
  // For example, 0x80070005 has the Win32 facility and code 5, ERROR_ACCESS_DENIED, so it becomes
  // kAccessDenied.
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32 && FAILED(hr)) {
    kind = error_kind_of_win32(static_cast<DWORD>(HRESULT_CODE(hr)));
  } else if (hr == E_NOTIMPL || hr == E_NOINTERFACE) {
    kind = ErrorKind::kNotSupported;
  }
  // Going through the unsigned type keeps a failing HRESULT positive in 64 bits: 0x80070005 is
  // stored as 2147942405.
  return Error{kind, static_cast<std::int64_t>(static_cast<std::uint32_t>(hr)),
               what + ": " + code_text("HRESULT ", code)};
}

// Call this directly after the failing function, as a later API call on the same thread can
// overwrite the code.
Error last_error(const std::string& what) { return error_from_win32(GetLastError(), what); }

namespace {

// Owns a SetupAPI device list. Copying is deleted because two owners would destroy the same list
// twice.
struct DevInfoList {
  HDEVINFO set;
  explicit DevInfoList(HDEVINFO s) : set(s) {}
  DevInfoList(const DevInfoList&) = delete;
  DevInfoList& operator=(const DevInfoList&) = delete;
  ~DevInfoList() {
    if (set != INVALID_HANDLE_VALUE) {
      SetupDiDestroyDeviceInfoList(set);
    }
  }
};

// The detail's path, or nullopt when the detail cannot be had.
std::optional<std::wstring> interface_path(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data) {
  DWORD size = 0;
  // This call is expected to fail for want of a buffer; only the size it reports counts. If it
  // fails otherwise, size stays 0 and the test below gives up.
  SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
  if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
    return std::nullopt;
  }
  // DWORD-aligned storage for the variable-length detail record.
  std::vector<DWORD> storage(size / sizeof(DWORD) + 1);
  // The division rounds down and one element is added, so the storage covers the whole record: 101
  // bytes give 26 DWORDs, or 104 bytes.
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
  // SetupAPI wants the size of the fixed structure here, not that of the allocation, and refuses
  // the call otherwise.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr)) {
    return std::nullopt;
  }
  return std::wstring(detail->DevicePath);
}

}  // namespace

std::optional<std::vector<std::wstring>> present_interface_paths(const GUID& interface_class) {
  const DevInfoList list(SetupDiGetClassDevsW(&interface_class, nullptr, nullptr,
                                              DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (list.set == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  std::vector<std::wstring> paths;
  // An index whose enumeration fails for another reason than the end of the list is passed
  // over; the bound keeps a broken enumerator from looping for ever.
  constexpr DWORD kMaxInterfaces = 4096;
  for (DWORD i = 0; i < kMaxInterfaces; ++i) {
    SP_DEVICE_INTERFACE_DATA data{};
    // The API checks this size to recognise the structure, so it is set before each call.
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(list.set, nullptr, &interface_class, i, &data)) {
      if (GetLastError() == ERROR_NO_MORE_ITEMS) {
        break;
      }
      continue;
    }
    if (auto path = interface_path(list.set, data)) {
      paths.push_back(std::move(*path));
    }
  }
  return paths;
}

// On failure the result holds INVALID_HANDLE_VALUE, so callers have to test valid() before using
// the handle.
UniqueHandle open_device(const std::wstring& path, DWORD access, DWORD flags_and_attributes) {
  return UniqueHandle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, flags_and_attributes, nullptr));
}

}  // namespace qorvane::windows_platform
