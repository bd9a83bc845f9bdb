#include "platform/windows/local_app_data.h"

#include "platform/windows/win_util.h"
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

namespace qorvane::windows_platform {
namespace {

// The environment variable first (so that a caller can point a program at another
// folder), then the known folder.
std::optional<std::wstring> local_app_data_root() {
  const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
  if (size > 1) {
    std::wstring value(size, L'\0');
    const DWORD got = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), size);
    if (got > 0 && got < size) {
      value.resize(got);
      return value;
    }
  }
  PWSTR path = nullptr;
  std::optional<std::wstring> root;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)) &&
      path != nullptr && path[0] != L'\0') {
    root = std::wstring(path);
  }
  CoTaskMemFree(path);
  return root;
}

// Absolute: a drive letter and a separator, or a UNC path.
bool absolute(const std::wstring& path) {
  return (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         path.rfind(L"\\\\", 0) == 0;
}

}  // namespace

std::optional<std::wstring> local_app_directory() {
  const auto root = local_app_data_root();
  if (!root || !absolute(*root)) {
    return std::nullopt;
  }
  std::wstring dir = *root;
  if (dir.back() != L'\\' && dir.back() != L'/') {
    dir += L'\\';
  }
  dir += L"Qorvane";
  // The folder inherits the user's profile permissions, which keep other users out.
  if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return std::nullopt;
  }
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::nullopt;
  }
  return dir;
}

std::string encode_file_name(std::string_view name, std::string_view suffix) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
        b == '-') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4U];
      out += kHex[b & 0x0FU];
    }
  }
  out += suffix;
  return out;
}

}  // namespace qorvane::windows_platform
