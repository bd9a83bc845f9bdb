// The POSIX side of user_file.h.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/linux/errno_error.h"
#include "platform/user_file.h"

namespace qorvane {
namespace {

using linux_platform::ErrnoCall;
using linux_platform::error_from_errno;

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

// What a file of this type is, in an error message.
std::string what_is(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "a folder";
  }
  if (S_ISLNK(mode)) {
    return "a symbolic link";
  }
  if (S_ISFIFO(mode)) {
    return "a FIFO";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return "a device";
  }
  return "not a regular file";
}

Error not_usable(const std::filesystem::path& path, mode_t mode) {
  return make_error(ErrorKind::kInvalidRequest,
                    path_text(path) + ": is " + what_is(mode) + ", not a regular file");
}

// The error of a failed open(): a symbolic link refused by O_NOFOLLOW and a FIFO nobody
// reads are named as such rather than by their errno text.
Error open_error(const std::filesystem::path& path, int error) {
  struct stat st {};
  // ELOOP can also come from links in the folders above, and ENXIO from a device, so lstat looks
  // at what the path itself is. When neither case fits, the plain errno error is returned.
  if ((error == ELOOP || error == ENXIO) && ::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode) && error == ELOOP) {
      return Error{ErrorKind::kInvalidRequest, error, path_text(path) + ": is a symbolic link"};
    }
    if (S_ISFIFO(st.st_mode)) {
      return Error{ErrorKind::kInvalidRequest, error,
                   path_text(path) + ": is a FIFO that nothing reads"};
    }
  }
  return error_from_errno(error, path_text(path), ErrnoCall::kFile);
}

// write() may take part of the text: if it takes 6 of 10 bytes, the last 4 go in the next round.
// `error` is set only when the result is false.
bool write_all(int fd, std::string_view text, int& error) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      error = errno;
      return false;
    }
    // A return of 0 sets no errno and would keep the loop running, so it counts as an I/O error.
    if (n == 0) {
      error = EIO;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// 16 hex digits nobody can predict, for a temporary file's name.
std::string random_tag() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    // No entropy yet (early boot): still unique within the machine at this moment.
    static std::atomic<std::uint64_t> counter{0};
    bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<std::uint64_t>(::getpid()) << 40U) ^ (counter.fetch_add(1) * 0x9E37U);
  }
  char text[17] = {};
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

// Removes the temporaries of `name` in `dir` ("<name>.tmp.<anything>", and "<name>.tmp" of
// older versions): under the writers' lock no writer is between creating and renaming one,
// so every such file was left by a writer that died.
void remove_stale_temporaries(int dir, const std::string& name) {
  // The folder is opened a second time because closedir() closes the descriptor given to
  // fdopendir(), and the caller still needs `dir`. If listing fails, the clean-up is skipped and
  // the replacement goes on.
  const int listing_fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) {
    return;
  }
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    return;
  }
  const std::string old_name = name + ".tmp";
  const std::string prefix = old_name + ".";
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view entry_name(entry->d_name);
    // For "a.json" this matches "a.json.tmp" and "a.json.tmp.3f", but neither "a.json.tmpx" nor
    // "a.json.tmp." with nothing after the dot.
    if (entry_name == old_name ||
        (entry_name.size() > prefix.size() && entry_name.starts_with(prefix))) {
      ::unlinkat(dir, entry->d_name, 0);  // a folder of that name stays
    }
  }
  ::closedir(listing);
}

// Owns a descriptor so that early returns close it. release() hands it to another owner and leaves
// -1, which the destructor ignores.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

Result<UserFile> UserFile::open(const std::filesystem::path& path, Mode mode) {
  // With O_NONBLOCK a FIFO opens for reading at once, and for writing fails with ENXIO when nobody
  // reads it. O_NOCTTY keeps an opened terminal from becoming the controlling one.
  int flags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  switch (mode) {
    case Mode::kRead:
      flags |= O_RDONLY;
      break;
    case Mode::kReadNoFollow:
      flags |= O_RDONLY | O_NOFOLLOW;
      break;
    case Mode::kAppend:
      flags |= O_WRONLY | O_APPEND | O_CREAT;
      break;
  }
  Fd fd(::open(path.c_str(), flags, 0666));
  if (fd.get() < 0) {
    return open_error(path, errno);
  }
  struct stat st {};
  // The type is asked of the open descriptor, not the path, so the file checked is the file used
  // even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) {
    return error_from_errno(errno, path_text(path), ErrnoCall::kFile);
  }
  const bool output_device = S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode);
  if (!S_ISREG(st.st_mode) && !(mode == Mode::kAppend && output_device)) {
    return not_usable(path, st.st_mode);
  }
  // From here a pipe waits for its reader as any output does.
  const int status = ::fcntl(fd.get(), F_GETFL);
  // F_SETFL sets the status flags as a whole, so the current ones are read first; otherwise
  // O_APPEND would be lost along with O_NONBLOCK.
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    return error_from_errno(errno, path_text(path), ErrnoCall::kFile);
  }
  return UserFile(path, fd.release());
}

// The source is left with -1, so its destructor closes nothing.
UserFile::UserFile(UserFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

UserFile& UserFile::operator=(UserFile&& other) noexcept {
  // Moving an object onto itself would otherwise close the file it should keep. An error from
  // closing the old file is dropped here.
  if (this != &other) {
    (void)close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

// A close error is lost here; a caller that must know of it calls close() first.
UserFile::~UserFile() { (void)close(); }

bool UserFile::is_open() const { return handle_ >= 0; }

Result<std::size_t> UserFile::read(std::span<char> buffer) {
  for (;;) {
    // This may return fewer bytes than asked for, so a caller wanting the whole file reads until
    // 0, as read_user_file() does.
    const ssize_t n = ::read(fd_of(handle_), buffer.data(), buffer.size());
    if (n >= 0) {
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) {
      return error_from_errno(errno, path_text(path_), ErrnoCall::kFile);
    }
  }
}

// On an error, the beginning of `text` may already have been written.
Result<void> UserFile::write(std::string_view text) {
  int error = 0;
  if (!write_all(fd_of(handle_), text, error)) {
    return error_from_errno(error, path_text(path_), ErrnoCall::kFile);
  }
  return ok();
}

Result<void> UserFile::close() {
  if (handle_ < 0) {
    return ok();
  }
  // Linux releases the descriptor even when close() fails; it is never retried.
  const int r = ::close(fd_of(std::exchange(handle_, -1)));
  // EINTR counts as closed, since the descriptor is gone by then.
  if (r != 0 && errno != EINTR) {
    return error_from_errno(errno, path_text(path_), ErrnoCall::kFile);
  }
  return ok();
}

namespace {

std::int64_t modified_ns(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

}  // namespace

SeenFile::~SeenFile() { forget(); }

// Forgetting comes first, so when the path cannot be opened or is no regular file, nothing stays
// remembered and unchanged() answers false.
void SeenFile::remember(const std::filesystem::path& path) {
  forget();
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return;
  }
  // These values come from the descriptor that is kept, so they describe that very file even if
  // the path was replaced after the open.
  seen_ = {st.st_dev, st.st_ino, st.st_size, modified_ns(st)};
  handle_ = fd.release();
}

bool SeenFile::unchanged(const std::filesystem::path& path) const {
  struct stat st {};
  // lstat sees a symbolic link put at the path as a link, which then counts as a change.
  return handle_ >= 0 && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         Identity{st.st_dev, st.st_ino, st.st_size, modified_ns(st)} == seen_;
}

// seen_ keeps its old values, which unchanged() ignores while handle_ is -1.
void SeenFile::forget() {
  if (handle_ >= 0) {
    ::close(fd_of(std::exchange(handle_, -1)));
  }
}

// ENOENT also covers a missing folder on the way to the file.
bool is_missing_file(const Error& error) { return error.os_code == ENOENT; }

Result<void> replace_user_file(const std::filesystem::path& path, std::string_view text,
                               Durability durability) {
  const bool flush = durability == Durability::kFlushed;
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const std::string name = path.filename().string();
  // The check, the temporary and the rename all go through this descriptor, so they stay in one
  // folder even if it is renamed meanwhile.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    return error_from_errno(errno, path_text(folder), ErrnoCall::kFile);
  }
  struct stat st {};
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) {
      return not_usable(path, st.st_mode);
    }
    // A rename needs write permission on the folder, not on the file it replaces, so the system
    // itself might let another user's file go.
    if (st.st_uid != ::geteuid()) {
      return make_error(ErrorKind::kAccessDenied,
                        path_text(path) + ": belongs to another user, left as it is");
    }
  } else if (errno != ENOENT) {
    return error_from_errno(errno, path_text(path), ErrnoCall::kFile);
  }
  remove_stale_temporaries(dir.get(), name);

  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
    temp = name + ".tmp." + random_tag();
    // O_EXCL refuses a name that exists, and the loop then tries a new tag, up to eight times;
    // other errors end it at once. The file gets mode 0600 at most, whatever mode the old one had.
    fd = ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
    if (fd < 0 && errno != EEXIST) {
      return error_from_errno(errno, path_text(folder / temp), ErrnoCall::kFile);
    }
  }
  if (fd < 0) {
    return error_from_errno(EEXIST, path_text(folder / temp), ErrnoCall::kFile);
  }
  int error = 0;
  bool written = write_all(fd, text, error);
  // The data must reach the disk before the rename does, or a power cut could leave the new name
  // on an incomplete file.
  if (written && flush && ::fsync(fd) != 0) {
    error = errno;
    written = false;
  }
  // The descriptor is closed even after a failed write, but the earlier error is the one kept.
  if (::close(fd) != 0 && written) {
    error = errno;
    written = false;
  }
  // The rename runs only when `written` is true, so in the branch below a true `written` means
  // that the rename failed. Its errno is saved before unlinkat() can change it.
  if (!written || ::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0) {
    if (written) {
      error = errno;
    }
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return error_from_errno(error, path_text(path), ErrnoCall::kFile);
  }
  // The new file is already in place here: this error means that the rename may not survive a
  // power cut, not that the old file is still there.
  if (flush && ::fsync(dir.get()) != 0) {
    return error_from_errno(errno, path_text(folder), ErrnoCall::kFile);
  }
  return ok();
}

}  // namespace qorvane
