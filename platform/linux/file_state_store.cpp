#include "platform/linux/file_state_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>

#include "platform/linux/private_dirs.h"

namespace qorvane::linux_platform {
namespace {

constexpr std::string_view kHeader = "# qorvane state\n";

// A value as it stands in the file: its type and its text after the colon.
struct Stored {
  std::string type;
  std::string data;
};
using Values = std::map<std::string, Stored, std::less<>>;

// nullopt for a malformed file.
std::optional<Values> parse(std::string_view text) {
  Values values;
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) {
      return std::nullopt;  // every line ends with a newline; a cut file is malformed
    }
    const auto line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (line.empty() || line[0] == '#') {
      continue;
    }
    const auto eq = line.find('=');
    const auto colon = line.find(':', eq == std::string_view::npos ? 0 : eq);
    if (eq == std::string_view::npos || eq == 0 || colon == std::string_view::npos) {
      return std::nullopt;
    }
    const auto name = line.substr(0, eq);
    const auto type = line.substr(eq + 1, colon - eq - 1);
    if (name.find_first_of(" \t\r") != std::string_view::npos || type.empty()) {
      return std::nullopt;
    }
    values[std::string(name)] = Stored{std::string(type), std::string(line.substr(colon + 1))};
  }
  return values;
}

std::optional<std::uint32_t> dword_of(const Stored& stored) {
  if (stored.type != "dword" || stored.data.size() != 10 || stored.data.compare(0, 2, "0x") != 0) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (std::size_t i = 2; i < 10; ++i) {
    const char c = stored.data[i];
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value << 4 | digit;
  }
  return value;
}

std::string serialise(const Values& values) {
  std::string text(kHeader);
  for (const auto& [name, stored] : values) {
    text += name;
    text += '=';
    text += stored.type;
    text += ':';
    text += stored.data;
    text += '\n';
  }
  return text;
}

// Reads the key file; nullopt when it is missing, unreadable, too large or malformed.
std::optional<Values> read_values(int dir, const std::string& file) {
  const UniqueFd fd(::openat(dir, file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<std::size_t>(st.st_size) > FileStateStore::kMaxFileSize) {
    return std::nullopt;
  }
  std::string text(FileStateStore::kMaxFileSize + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return std::nullopt;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  if (got > FileStateStore::kMaxFileSize) {
    return std::nullopt;  // grew since fstat
  }
  text.resize(got);
  return parse(text);
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Replaces `file` with `text` so that a crash at any point leaves the old or the new file.
bool replace_file(int dir, const std::string& file, std::string_view text) {
  static std::atomic<unsigned> counter{0};
  const std::string temp =
      file + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
  UniqueFd fd(
      ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    return false;
  }
  const bool ok = write_all(fd.get(), text) && ::fsync(fd.get()) == 0 &&
                  ::close(fd.release()) == 0 &&
                  ::renameat(dir, temp.c_str(), dir, file.c_str()) == 0;
  if (!ok) {
    ::unlinkat(dir, temp.c_str(), 0);
    return false;
  }
  return ::fsync(dir) == 0;
}

// Holds the directory lock that serialises writers (and readers against a rename).
class DirLock {
 public:
  explicit DirLock(int dir) : dir_(dir) {
    int r = 0;
    do {
      r = ::flock(dir_, LOCK_EX);
    } while (r < 0 && errno == EINTR);
    locked_ = r == 0;
  }
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  ~DirLock() {
    if (locked_) {
      ::flock(dir_, LOCK_UN);
    }
  }
  bool locked() const { return locked_; }

 private:
  int dir_;
  bool locked_ = false;
};

class FileStateKey final : public StateKey {
 public:
  FileStateKey(std::string directory, std::string file)
      : directory_(std::move(directory)), file_(std::move(file)) {}

  std::optional<std::uint32_t> read_dword(std::string_view name) override {
    const UniqueFd dir = open_private_directory(directory_, false);
    if (!dir.valid()) {
      return std::nullopt;
    }
    const auto values = read_values(dir.get(), file_);
    if (!values) {
      return std::nullopt;
    }
    const auto it = values->find(encode_file_name(name, ""));
    if (it == values->end()) {
      return std::nullopt;
    }
    return dword_of(it->second);
  }

  bool write_dword(std::string_view name, std::uint32_t value) override {
    const UniqueFd dir = open_private_directory(directory_, false);
    if (!dir.valid()) {
      return false;
    }
    const DirLock lock(dir.get());
    if (!lock.locked()) {
      return false;
    }
    // A malformed or unreadable file is replaced by one that holds the new value.
    Values values = read_values(dir.get(), file_).value_or(Values{});
    std::array<char, 12> hex{};
    std::snprintf(hex.data(), hex.size(), "0x%08x", static_cast<unsigned>(value));
    values[encode_file_name(name, "")] = Stored{"dword", hex.data()};
    return replace_file(dir.get(), file_, serialise(values));
  }

 private:
  const std::string directory_;
  const std::string file_;
};

}  // namespace

std::unique_ptr<StateKey> FileStateStore::open(std::string_view key, StateOpen& result) {
  const std::string file = encode_file_name(key, ".state");
  const UniqueFd dir = open_private_directory(directory_, false);
  if (!dir.valid()) {
    result = ::access(directory_.c_str(), F_OK) != 0 && errno == ENOENT ? StateOpen::kNotFound
                                                                        : StateOpen::kFailed;
    return nullptr;
  }
  struct stat st {};
  if (::fstatat(dir.get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    result = errno == ENOENT ? StateOpen::kNotFound : StateOpen::kFailed;
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    result = StateOpen::kFailed;
    return nullptr;
  }
  result = StateOpen::kOk;
  return std::make_unique<FileStateKey>(directory_, file);
}

std::unique_ptr<StateKey> FileStateStore::create(std::string_view key) {
  const std::string file = encode_file_name(key, ".state");
  const UniqueFd dir = open_private_directory(directory_, true);
  if (!dir.valid()) {
    return nullptr;
  }
  const DirLock lock(dir.get());
  if (!lock.locked()) {
    return nullptr;
  }
  struct stat st {};
  if (::fstatat(dir.get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return S_ISREG(st.st_mode) ? std::make_unique<FileStateKey>(directory_, file) : nullptr;
  }
  if (errno != ENOENT || !replace_file(dir.get(), file, kHeader)) {
    return nullptr;
  }
  return std::make_unique<FileStateKey>(directory_, file);
}

}  // namespace qorvane::linux_platform
