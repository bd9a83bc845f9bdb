#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qorvane {

// A file the user names or that is kept for the user (the settings file, scenario files, the
// wire log, the state and simulated-box files). Whatever is found at its path, opening never
// waits (a FIFO without a writer or reader, ...), and what was opened is checked before it is
// used: reading takes only a regular file; appending also takes a character device
// (/dev/null, a terminal) and a pipe that already has a reader (/dev/stdout into a pipe).
// Anything else fails with an Error whose context names the path and what is there.
class UserFile {
 public:
  enum class Mode : std::uint8_t {
    kRead,          // an existing regular file
    kReadNoFollow,  // the same, refusing a symbolic link at the path itself
    kAppend,        // created when missing; an output device or a read pipe is taken too
  };

  static Result<UserFile> open(const std::filesystem::path& path, Mode mode);

  UserFile(UserFile&& other) noexcept;
  UserFile& operator=(UserFile&& other) noexcept;
  UserFile(const UserFile&) = delete;
  UserFile& operator=(const UserFile&) = delete;
  ~UserFile();

  // Up to buffer.size() bytes; 0 at the end of the file.
  Result<std::size_t> read(std::span<char> buffer);
  // All of `text`, or the error that stopped it.
  Result<void> write(std::string_view text);
  // Closes the file, passing on an error the system reports only at the close.
  Result<void> close();

  bool is_open() const;
  const std::filesystem::path& path() const { return path_; }

 private:
  UserFile(std::filesystem::path path, std::intptr_t handle)
      : path_(std::move(path)), handle_(handle) {}

  std::filesystem::path path_;
  std::intptr_t handle_;  // a file descriptor, or a Windows HANDLE
};

// The whole of the regular file at `path`; an error when it is larger than `max_bytes`.
Result<std::string> read_user_file(const std::filesystem::path& path, std::size_t max_bytes,
                                   UserFile::Mode mode = UserFile::Mode::kRead);

// Whether an error from opening a user file says that nothing is at the path.
bool is_missing_file(const Error& error);

// Replaces the file at `path` with `text` so that a crash at any point leaves either the old
// or the new file: a temporary file of an unguessable name beside it, written and flushed,
// renamed over `path`, then the folder flushed. Anything at `path` that is not a regular file
// of this user's (a folder, a FIFO, a symbolic link, another user's file) is left as it is
// and named in the error. Temporaries of `path` that a killed writer left are removed first,
// so the caller must hold the lock that serialises the writers of `path`.
// With Durability::kAtomicOnly nothing is flushed: readers still see the old file or the new
// one whole, but a power cut may lose the change (for files that do not outlive a session).
enum class Durability { kFlushed, kAtomicOnly };
Result<void> replace_user_file(const std::filesystem::path& path, std::string_view text,
                               Durability durability = Durability::kFlushed);

// Which file was last seen at a path, so that a reader can tell with one status call
// whether it has been replaced or rewritten since. The file seen is kept open, so that its
// identity cannot pass to a new file: one replaced as replace_user_file() does is always
// seen as changed, one rewritten in place when its size or modification time changed.
// Where the system cannot tell (Windows), every file is taken as changed.
class SeenFile {
 public:
  SeenFile() = default;
  SeenFile(const SeenFile&) = delete;
  SeenFile& operator=(const SeenFile&) = delete;
  ~SeenFile();

  // The regular file now at `path` (a symbolic link is not followed); nothing when none is.
  void remember(const std::filesystem::path& path);
  // Whether `path` still names the remembered file, with its size and modification time.
  bool unchanged(const std::filesystem::path& path) const;
  void forget();

 private:
  struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const Identity&) const = default;
  };
  std::intptr_t handle_ = -1;  // a file descriptor; unused on Windows
  Identity seen_;
};

// `path` as UTF-8 text, for error messages.
std::string path_text(const std::filesystem::path& path);

}  // namespace qorvane
