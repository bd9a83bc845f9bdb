#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/named_lock.h"
#include "platform/user_file.h"
#include "sim/boxes/boxes.h"

namespace qorvane::sim {

// Keeps a simulated box's state in a file, so that successive runs and programs running at
// the same time talk to the same box, as they would to a real one. Every transfer to the
// box runs inside a transaction: the named lock is taken, the state another process left in
// the file is loaded, and a changed state is written back (atomically) before the lock is
// given up.
class SharedBoxFile {
 public:
  static constexpr Clock::Duration kLockWait{2000};
  static constexpr std::size_t kMaxFileBytes = 1U << 20U;

  SharedBoxFile(std::filesystem::path file, std::unique_ptr<NamedLock> lock,
                std::shared_ptr<SimBox> box);

  // Loads the file into the box (when it exists and is readable), or writes the box's
  // state to a new file. With `fresh`, an existing file is replaced by the box's state.
  // Fails when the lock is held past kLockWait (kBusy) or the file cannot be written; the
  // file is replaced atomically as user_file.h says, so a folder, FIFO, symbolic link or
  // another user's file at its path is left as it is and named in the error.
  Result<void> attach(bool fresh);

  class Transaction {
   public:
    explicit Transaction(SharedBoxFile& file);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool ok() const { return locked_; }

   private:
    SharedBoxFile& file_;
    std::unique_lock<std::mutex> guard_;
    bool locked_ = false;
  };

  const std::filesystem::path& path() const { return file_; }

  // Whether the box's cable is in, as the file says to every program sharing the box (a new
  // or fresh box is plugged in). Each takes a transaction of its own.
  bool plugged();
  void set_plugged(bool plugged);

 private:
  void load_if_changed();
  Result<void> save_if_changed();

  std::filesystem::path file_;
  std::unique_ptr<NamedLock> lock_;
  std::shared_ptr<SimBox> box_;
  std::mutex mutex_;       // one transaction at a time within the process
  std::string last_text_;  // what the file held at the last load or save
  // The box's state at the last load or save, so that a transaction that changed nothing
  // costs no serialisation (most transfers are reads).
  std::optional<BoxState> last_state_;
  // The box's cable, kept in the file beside the state; and as last loaded or saved.
  bool plugged_ = true;
  bool last_plugged_ = true;
  // The file as last loaded or saved: most transfers find it unchanged, at the cost of one
  // status call instead of a read.
  SeenFile seen_;
};

// Makes every transfer to the kit's devices run inside a transaction of `file`.
void share_box(BoxKit& kit, const std::shared_ptr<SharedBoxFile>& file);

}  // namespace qorvane::sim
