#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/guid.h"
#include "platform/user_file.h"

namespace qorvane {

// One device transfer as it crossed a platform seam.
struct WireRecord {
  std::string op;  // hid.set_feature, hid.get_feature, hid.set_output, hid.get_input,
                   // xu.set, xu.get, ks.property
  std::vector<std::uint8_t> data;  // bytes sent, or bytes returned by a get
  bool ok = false;
  std::optional<std::uint8_t> report;  // HID ops
  std::optional<Guid> set;             // property ops
  std::optional<std::uint32_t> node;
  std::optional<std::uint32_t> sel;
  std::optional<std::uint32_t> flags;  // ks.property only
  std::string device;                  // the device path the transfer went to
};

// Records transfers: optionally kept in memory (bounded, oldest dropped first) and
// optionally appended to a JSON Lines file, one object per transfer. Thread-safe.
class WireLog {
 public:
  static constexpr std::size_t kDefaultCapacity = 100000;

  void record(WireRecord record);

  void set_capture(bool on, std::size_t capacity = kDefaultCapacity);
  std::vector<WireRecord> records() const;
  void clear();

  // Appends to `path` from now on (a regular file, created when missing, or an output
  // device or pipe; see user_file.h); the error says why it cannot be opened.
  Result<void> open_file(const std::string& path);
  // The first write to the file that failed since it was opened; nothing is written after
  // it, so a log without an error here is whole.
  std::optional<Error> write_error() const;
  // Closes the file: its first write error, else an error of the close itself. Records
  // after it are kept in memory only.
  Result<void> finish();

  // The JSON Lines form of one record (no newline).
  static std::string to_json_line(const WireRecord& record);

 private:
  mutable std::mutex mutex_;
  bool capture_ = false;
  std::size_t capacity_ = kDefaultCapacity;
  std::deque<WireRecord> records_;
  std::optional<UserFile> file_;
  std::optional<Error> write_error_;
};

std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace qorvane
