/*
 * Picks the user's own folders for locks and stored values, opens them with ownership and
 * permission checks, and turns arbitrary names into file names. The runtime folder is created and
 * checked while it is being chosen, with /tmp as the fallback. The config and state folders are
 * only worked out as paths, so a caller gets them checked, and if wanted created, by opening them
 * with open_user_directory.
 */
#include "platform/linux/private_dirs.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/linux/errno_error.h"

namespace qorvane::linux_platform {
namespace {

// Longest encoded name kept whole, without the suffix. A longer one becomes 160 kept characters
// plus '~' and 16 hex digits, 177 in all, so a cut name also stays within this limit.
constexpr std::size_t kMaxEncodedName = 180;
constexpr std::size_t kKeptPrefix = 160;

// Mode 0755 passes and 0775 does not: read access for others is not looked at, only write access.
bool private_to_user(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A relative or empty value counts as unset, since neither begins with '/'.
std::optional<std::string> env_absolute(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') {
    return std::nullopt;
  }
  return std::string(value);
}

// 64-bit FNV-1a. The result becomes part of file names, so a different hash would make files
// already stored under long names unfindable. The unsigned cast keeps bytes above 0x7f from being
// sign-extended into the upper bits.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace

std::optional<std::string> runtime_directory() {
  if (const auto base = env_absolute("XDG_RUNTIME_DIR")) {
    struct stat st {};
    // stat follows links, so the base itself may be one; the qorvane folder inside it may not.
    if (::stat(base->c_str(), &st) == 0 && private_to_user(st)) {
      const std::string dir = *base + "/qorvane";
      if (open_private_directory(dir, true).valid()) {
        return dir;
      }
    }
  }
  // The uid keeps users apart in the shared /tmp. If another user already owns this name, the
  // ownership check fails and there is no runtime folder.
  const std::string dir = "/tmp/qorvane-" + std::to_string(::getuid());
  if (open_private_directory(dir, true).valid()) {
    return dir;
  }
  return std::nullopt;
}

namespace {

// $HOME when it names an absolute folder, else the user database's home folder.
std::optional<std::string> home_directory() {
  if (auto home = env_absolute("HOME")) {
    return home;
  }
  std::array<char, 4096> buffer{};
  struct passwd pw {};
  struct passwd* result = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, and then leaves result null. pw_dir
  // points into the local buffer, so it is copied out.
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 &&
      result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/') {
    return std::string(result->pw_dir);
  }
  return std::nullopt;
}

// $<variable>/qorvane, else $HOME/<under_home>/qorvane.
std::optional<std::string> base_directory(const char* variable, const char* under_home) {
  if (const auto base = env_absolute(variable)) {
    return *base + "/qorvane";
  }
  const auto home = home_directory();
  if (!home) {
    return std::nullopt;
  }
  return *home + "/" + under_home + "/qorvane";
}

}  // namespace

std::optional<std::string> config_directory() {
  return base_directory("XDG_CONFIG_HOME", ".config");
}

std::optional<std::string> state_directory() {
  return base_directory("XDG_STATE_HOME", ".local/state");
}

Result<UniqueFd> open_user_directory(const std::string& path, bool create) {
  if (path.empty() || path[0] != '/') {
    return make_error(ErrorKind::kInvalidRequest, "\"" + path + "\": not an absolute folder");
  }
  if (create) {
    // Make the missing components; the checks below decide whether the result is usable.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
      // For "/a/b/c" the rounds make "/a", "/a/b" and "/a/b/c". The search starts at index 1 to
      // skip the root, and in the last round slash is npos, which makes substr return the whole
      // path.
      const std::string part = path.substr(0, slash);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
        return error_from_errno(errno, part, ErrnoCall::kFile);
      }
      if (slash == std::string::npos) {
        break;
      }
    }
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    // Saved first, because the lstat below may overwrite errno. That lstat only serves the
    // message: it tells a symbolic link from some other non-directory.
    const int error = errno;
    struct stat st {};
    if ((error == ENOTDIR || error == ELOOP) && ::lstat(path.c_str(), &st) == 0 &&
        S_ISLNK(st.st_mode)) {
      return Error{ErrorKind::kInvalidRequest, error, path + ": is a symbolic link"};
    }
    return error_from_errno(error, path, ErrnoCall::kFile);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return error_from_errno(errno, path, ErrnoCall::kFile);
  }
  // Tested apart from private_to_user so that the error can name the cause. After this, and with
  // O_DIRECTORY above, only the write bits can fail the next check.
  if (st.st_uid != ::getuid()) {
    return make_error(ErrorKind::kAccessDenied, path + ": belongs to another user");
  }
  if (!private_to_user(st)) {
    return make_error(ErrorKind::kAccessDenied, path + ": other users can write in it");
  }
  return fd;
}

UniqueFd open_private_directory(const std::string& path, bool create) {
  auto fd = open_user_directory(path, create);
  return fd ? std::move(fd).value() : UniqueFd();
}

std::string encode_file_name(std::string_view name, std::string_view suffix) {
  std::string out;
  for (const char c : name) {
    // '%' and '.' are encoded too: "a/b" becomes "a%2Fb", and ".." becomes "%2E%2E", so a name
    // cannot step out of its folder.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
    if (plain) {
      out.push_back(c);
    } else {
      std::array<char, 4> hex{};
      std::snprintf(hex.data(), hex.size(), "%%%02X",
                    static_cast<unsigned>(static_cast<unsigned char>(c)));
      out.append(hex.data());
    }
  }
  if (out.empty()) {
    out = "%";  // the empty name; '%' never ends an encoded non-empty name
  }
  if (out.size() > kMaxEncodedName) {
    std::array<char, 20> hash{};
    // The hash covers the original name, not the cut one, so long names that differ only at the
    // end still differ here. A '~' in a name is encoded as %7E, so a shortened name cannot equal
    // an unshortened one.
    std::snprintf(hash.data(), hash.size(), "~%016llx",
                  static_cast<unsigned long long>(fnv1a(name)));
    out.resize(kKeptPrefix);
    out.append(hash.data());
  }
  out.append(suffix);
  return out;
}

}  // namespace qorvane::linux_platform
