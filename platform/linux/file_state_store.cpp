#include "platform/linux/file_state_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/linux/errno_error.h"
#include "platform/linux/private_dirs.h"
#include "platform/user_file.h"

namespace qorvane::linux_platform {
namespace {

constexpr std::string_view kHeader = "# qorvane state\n";

// One line of a key file as it stands, its ending included.
struct Line {
  std::string_view text;    // the whole line, with its "\n" or "\r\n" when it has one
  std::string_view ending;  // "\n", "\r\n" or empty for a last line without one
  bool value = false;       // a well-formed "name=type:data" line
  bool malformed = false;   // neither a value nor a comment or blank line
  std::string_view name;    // of a value
  std::string_view type;
  std::string_view data;
};

// Splits the text into lines and sorts each out. A line ending in CR LF counts as one ending
// in LF; a last line without a line feed counts when it is well-formed.
std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    Line line;
    line.text = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(line.text.size());
    std::string_view body = line.text;
    if (!body.empty() && body.back() == '\n') {
      body.remove_suffix(1);
    }
    if (!body.empty() && body.back() == '\r') {
      body.remove_suffix(1);
    }
    line.ending = line.text.substr(body.size());
    if (body.empty() || body[0] == '#') {
      lines.push_back(line);
      continue;
    }
    const auto eq = body.find('=');
    const auto colon = eq == std::string_view::npos ? eq : body.find(':', eq);
    line.malformed = true;
    if (eq != std::string_view::npos && eq != 0 && colon != std::string_view::npos &&
        colon > eq + 1) {
      line.name = body.substr(0, eq);
      line.type = body.substr(eq + 1, colon - eq - 1);
      line.data = body.substr(colon + 1);
      line.malformed = line.name.find_first_of(" \t\r") != std::string_view::npos;
      line.value = !line.malformed;
    }
    lines.push_back(line);
  }
  return lines;
}

std::optional<std::uint32_t> dword_of(std::string_view type, std::string_view data) {
  if (type != "dword" || data.size() != 10 || !data.starts_with("0x")) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (std::size_t i = 2; i < 10; ++i) {
    const char c = data[i];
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

// The file's text with `name` set to `body`: every comment and well-formed line stays byte
// for byte, malformed ones are dropped, the last line of the name is replaced, and a new
// name goes before the first value named after it (files are written in name order).
std::string with_value(std::string_view text, std::string_view name, std::string_view body) {
  if (text.empty()) {
    return std::string(kHeader) + std::string(body) + "\n";
  }
  const std::vector<Line> lines = lines_of(text);
  std::string_view ending = "\n";
  for (const Line& line : lines) {
    if (!line.ending.empty()) {
      ending = line.ending;  // a new line ends as the file's first line does
      break;
    }
  }
  std::optional<std::size_t> replace;
  std::optional<std::size_t> insert_before;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].value && lines[i].name == name) {
      replace = i;
    }
    if (lines[i].value && !insert_before && lines[i].name > name) {
      insert_before = i;
    }
  }
  std::string out;
  out.reserve(text.size() + body.size() + 2);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (!replace && insert_before == i) {
      out.append(body).append(ending);
    }
    if (line.malformed) {
      continue;
    }
    if (replace == i) {
      out.append(body).append(line.ending.empty() ? ending : line.ending);
    } else {
      out.append(line.text);
      if (line.ending.empty()) {
        out.append(ending);
      }
    }
  }
  if (!replace && !insert_before) {
    out.append(body).append(ending);
  }
  return out;
}

// Holds the directory lock that serialises writers (and readers against a rename).
class DirLock {
 public:
  explicit DirLock(int dir) : dir_(dir) {
    int r = 0;
    do {
      r = ::flock(dir_, LOCK_EX);
    } while (r < 0 && errno == EINTR);
    error_ = r == 0 ? 0 : errno;
  }
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  ~DirLock() {
    if (error_ == 0) {
      ::flock(dir_, LOCK_UN);
    }
  }
  // 0 when the lock is held.
  int error() const { return error_; }

 private:
  int dir_;
  int error_ = 0;
};

Error no_home() {
  return make_error(ErrorKind::kFailed,
                    "no folder for the user's stored values: neither XDG_STATE_HOME nor HOME "
                    "names one, and the user database has no home folder");
}

class FileStateKey final : public StateKey {
 public:
  FileStateKey(std::string directory, std::string file)
      : directory_(std::move(directory)), path_(directory_ + "/" + file) {}

  std::optional<std::uint32_t> read_value(std::string_view name) override {
    const UniqueFd dir = open_private_directory(directory_, false);
    if (!dir.valid()) {
      return std::nullopt;
    }
    const auto text =
        read_user_file(path_, FileStateStore::kMaxFileSize, UserFile::Mode::kReadNoFollow);
    if (!text) {
      return std::nullopt;
    }
    const std::string encoded = encode_file_name(name, "");
    std::optional<std::uint32_t> value;
    for (const Line& line : lines_of(*text)) {
      if (line.value && line.name == encoded) {
        value = dword_of(line.type, line.data);  // the last line of a name counts
      }
    }
    return value;
  }

  Result<void> write_value(std::string_view name, std::uint32_t value) override {
    auto dir = open_user_directory(directory_, false);
    if (!dir) {
      return dir.error();
    }
    const DirLock lock(dir->get());
    if (lock.error() != 0) {
      return error_from_errno(lock.error(), "locking " + directory_, ErrnoCall::kFile);
    }
    // Every value the file holds is kept: a file that cannot be read whole is left alone.
    auto text = read_user_file(path_, FileStateStore::kMaxFileSize, UserFile::Mode::kReadNoFollow);
    if (!text && !is_missing_file(text.error())) {
      Error error = text.error();
      error.context += " (left as it is, to keep the values it may hold)";
      return error;
    }
    std::array<char, 12> hex{};
    std::snprintf(hex.data(), hex.size(), "0x%08x", static_cast<unsigned>(value));
    const std::string body = encode_file_name(name, "") + "=dword:" + hex.data();
    std::string replaced =
        with_value(text ? *text : std::string(), encode_file_name(name, ""), body);
    if (text && replaced == *text) {
      return ok();  // the file holds the value already: no write, no fsync
    }
    return replace_user_file(path_, replaced);
  }

 private:
  const std::string directory_;
  const std::string path_;
};

}  // namespace

namespace {

// Opens the key's file in `directory`: nullptr when the folder or the file does not exist.
Result<std::unique_ptr<StateKey>> open_key_file(const std::string& directory,
                                                std::string_view key) {
  if (directory.empty()) {
    return no_home();
  }
  const std::string file = encode_file_name(key, ".state");
  auto dir = open_user_directory(directory, false);
  if (!dir) {
    if (::access(directory.c_str(), F_OK) != 0 && errno == ENOENT) {
      return std::unique_ptr<StateKey>();
    }
    return dir.error();
  }
  struct stat st {};
  if (::fstatat(dir->get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      return std::unique_ptr<StateKey>();
    }
    return error_from_errno(errno, directory + "/" + file, ErrnoCall::kFile);
  }
  if (!S_ISREG(st.st_mode)) {
    return make_error(ErrorKind::kInvalidRequest,
                      directory + "/" + file + ": is not a regular file");
  }
  return std::unique_ptr<StateKey>(std::make_unique<FileStateKey>(directory, file));
}

}  // namespace

Result<std::unique_ptr<StateKey>> FileStateStore::open(std::string_view key) {
  return open_key_file(directory_, key);
}

Result<std::unique_ptr<StateKey>> FileStateStore::open_earlier() {
  if (earlier_directory_.empty()) {
    return std::unique_ptr<StateKey>();
  }
  return open_key_file(earlier_directory_, kEarlierKey);
}

Result<std::unique_ptr<StateKey>> FileStateStore::create(std::string_view key) {
  if (directory_.empty()) {
    return no_home();
  }
  const std::string file = encode_file_name(key, ".state");
  auto dir = open_user_directory(directory_, true);
  if (!dir) {
    return dir.error();
  }
  const DirLock lock(dir->get());
  if (lock.error() != 0) {
    return error_from_errno(lock.error(), "locking " + directory_, ErrnoCall::kFile);
  }
  const std::string path = directory_ + "/" + file;
  struct stat st {};
  if (::fstatat(dir->get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) {
      return make_error(ErrorKind::kInvalidRequest, path + ": is not a regular file");
    }
    return std::unique_ptr<StateKey>(std::make_unique<FileStateKey>(directory_, file));
  }
  if (errno != ENOENT) {
    return error_from_errno(errno, path, ErrnoCall::kFile);
  }
  if (auto made = replace_user_file(path, kHeader); !made) {
    return made.error();
  }
  return std::unique_ptr<StateKey>(std::make_unique<FileStateKey>(directory_, file));
}

}  // namespace qorvane::linux_platform
