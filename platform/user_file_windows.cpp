// The Windows side of user_file.h.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <random>

#include "platform/user_file.h"

namespace qorvane {
namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The Win32 error `code` for `path`. The backends' full mapping lives in
// platform/windows/win_util.h; files fail in few ways.
Error error_of(DWORD code, const std::filesystem::path& path) {
  // A missing file also stays kFailed; is_missing_file() recognises it by the os_code kept in the
  // Error.
  ErrorKind kind = ErrorKind::kFailed;
  switch (code) {
    case ERROR_ACCESS_DENIED:
      kind = ErrorKind::kAccessDenied;
      break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PIPE_BUSY:
      kind = ErrorKind::kBusy;
      break;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      kind = ErrorKind::kInvalidRequest;
      break;
    default:
      break;
  }
  char text[256] = {};
  // No arguments are passed, so inserts such as %1 must be left as text. The result is the length
  // without the null, or 0 when the system has no message, which leads to the "error N" form
  // below.
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, text, sizeof text, nullptr);
  std::string message(text, n);
  // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
  // is denied".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) {
    message = "error " + std::to_string(code);
  }
  return Error{kind, static_cast<std::int64_t>(code), path_text(path) + ": " + message};
}

Error not_usable(const std::filesystem::path& path, const char* what) {
  return make_error(ErrorKind::kInvalidRequest,
                    path_text(path) + ": is " + what + ", not a regular file");
}

bool write_all(HANDLE h, std::string_view text, DWORD& error) {
  while (!text.empty()) {
    // WriteFile takes a 32-bit length, so long texts go in pieces of at most 256 MiB: 600 MiB is
    // written as 256, 256 and 88.
    const DWORD chunk = text.size() > 0x10000000U ? 0x10000000U : static_cast<DWORD>(text.size());
    DWORD written = 0;
    if (!WriteFile(h, text.data(), chunk, &written, nullptr)) {
      error = GetLastError();
      return false;
    }
    // A success that wrote nothing would repeat without end, so it is made an error.
    if (written == 0) {
      error = ERROR_WRITE_FAULT;
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

std::wstring random_tag() {
  std::random_device device;
  const std::uint64_t bits = (static_cast<std::uint64_t>(device()) << 32U) | device();
  wchar_t text[17] = {};
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    // The highest four bits come first: the shift is 60 for i = 0 and 0 for i = 15, so leading
    // zeros are kept and the tag has 16 digits.
    text[i] = kDigits[(bits >> (60U - 4U * static_cast<unsigned>(i))) & 0xFU];
  }
  return text;
}

}  // namespace

Result<UserFile> UserFile::open(const std::filesystem::path& path, Mode mode) {
  // FILE_APPEND_DATA without the general write right makes writes to a disk file land at its end.
  const bool append = mode == Mode::kAppend;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  // Opens a link itself instead of its target, so that the reparse-point check below can see and
  // refuse it.
  if (mode == Mode::kReadNoFollow) {
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  }
  // Opening a pipe never waits: a busy one fails with ERROR_PIPE_BUSY.
  HANDLE h = CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         append ? OPEN_ALWAYS : OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return error_of(GetLastError(), path);
  }
  // The object owns the handle from here on, so the error returns below close it.
  UserFile file(path, reinterpret_cast<std::intptr_t>(h));
  const DWORD type = GetFileType(h);
  if (type == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
      return error_of(GetLastError(), path);
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return not_usable(path, "a folder");
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return not_usable(path, "a symbolic link");
    }
    return file;
  }
  // The console and NUL are character devices: appending takes them, reading falls through to the
  // error.
  if (append && (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE)) {
    return file;
  }
  return not_usable(path, type == FILE_TYPE_PIPE ? "a pipe" : "a device");
}

// The source is left with INVALID_HANDLE_VALUE, which close() takes as nothing to do.
UserFile::UserFile(UserFile&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE))) {
}

UserFile& UserFile::operator=(UserFile&& other) noexcept {
  // Moving an object onto itself would otherwise close the file it should keep.
  if (this != &other) {
    (void)close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE));
  }
  return *this;
}

// A close error is lost here; a caller that must know of it calls close() first.
UserFile::~UserFile() { (void)close(); }

bool UserFile::is_open() const { return handle_of(handle_) != INVALID_HANDLE_VALUE; }

Result<std::size_t> UserFile::read(std::span<char> buffer) {
  DWORD got = 0;
  // A larger buffer is filled only in part, which callers must expect from read() anyway.
  const DWORD want = buffer.size() > 0x10000000U ? 0x10000000U : static_cast<DWORD>(buffer.size());
  if (!ReadFile(handle_of(handle_), buffer.data(), want, &got, nullptr)) {
    return error_of(GetLastError(), path_);
  }
  return static_cast<std::size_t>(got);
}

// On an error, the beginning of `text` may already have been written.
Result<void> UserFile::write(std::string_view text) {
  DWORD error = 0;
  if (!write_all(handle_of(handle_), text, error)) {
    return error_of(error, path_);
  }
  return ok();
}

Result<void> UserFile::close() {
  if (!is_open()) {
    return ok();
  }
  // The member is cleared before CloseHandle, so a failed close is not tried again by the
  // destructor.
  const HANDLE h =
      handle_of(std::exchange(handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)));
  if (!CloseHandle(h)) {
    return error_of(GetLastError(), path_);
  }
  return ok();
}

// Nothing is remembered: every check takes the file as changed.
SeenFile::~SeenFile() = default;
void SeenFile::remember(const std::filesystem::path& /*path*/) {}
bool SeenFile::unchanged(const std::filesystem::path& /*path*/) const { return false; }
void SeenFile::forget() {}

bool is_missing_file(const Error& error) {
  return error.os_code == ERROR_FILE_NOT_FOUND || error.os_code == ERROR_PATH_NOT_FOUND;
}

Result<void> replace_user_file(const std::filesystem::path& path, std::string_view text,
                               Durability durability) {
  const bool flush = durability == Durability::kFlushed;
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : L".";
  const std::wstring name = path.filename().wstring();
  // The attributes are those of a link itself, not of its target, so a link at the path is refused
  // rather than replaced.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return not_usable(path, "a folder");
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return not_usable(path, "a symbolic link");
    }
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    // Only a missing file may go on to be created; a missing folder gives ERROR_PATH_NOT_FOUND and
    // ends here.
    return error_of(GetLastError(), path);
  }

  // Temporaries a killed writer left behind (the caller holds the writers' lock):
  // "<name>.tmp.<anything>", and "<name>.tmp" of older versions.
  WIN32_FIND_DATAW found{};
  const std::wstring old_name = name + L".tmp";
  const std::wstring pattern = (folder / (old_name + L"*")).wstring();
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring_view entry(found.cFileName);
      // The pattern also finds names such as "a.json.tmpx", so for "a.json" only "a.json.tmp" and
      // names like "a.json.tmp.3f" are let through to the deletion.
      if (entry == old_name || (entry.size() > old_name.size() + 1 &&
                                entry.substr(0, old_name.size() + 1) == old_name + L".")) {
        DeleteFileW((folder / found.cFileName).c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }

  std::filesystem::path temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; h == INVALID_HANDLE_VALUE && attempt < 8; ++attempt) {
    temp = folder / (name + L".tmp." + random_tag());
    // CREATE_NEW refuses a name that exists, and the loop then tries another tag, up to eight
    // times. The share mode of 0 keeps others from opening the file while it is incomplete.
    h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
      return error_of(GetLastError(), temp);
    }
  }
  if (h == INVALID_HANDLE_VALUE) {
    return error_of(ERROR_FILE_EXISTS, temp);
  }
  DWORD error = 0;
  bool written = write_all(h, text, error);
  // The data is flushed before the move, so that the final name does not come to stand for
  // contents still in memory.
  if (written && flush && !FlushFileBuffers(h)) {
    error = GetLastError();
    written = false;
  }
  // The handle must be closed before the move, because a file opened without sharing cannot be
  // renamed meanwhile. An earlier write error is kept over one from the close.
  if (!CloseHandle(h) && written) {
    error = GetLastError();
    written = false;
  }
  // With MOVEFILE_WRITE_THROUGH the call returns after the move has reached the disk, so no
  // separate flush of the folder follows.
  if (written &&
      !MoveFileExW(temp.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | (flush ? MOVEFILE_WRITE_THROUGH : DWORD{0}))) {
    error = GetLastError();
    written = false;
  }
  // Failures since the temporary was created meet here: it is deleted, and the error saved earlier
  // is reported, since DeleteFileW may change the last one.
  if (!written) {
    DeleteFileW(temp.c_str());
    return error_of(error, path);
  }
  return ok();
}

}  // namespace qorvane
