#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qorvane::app {

// The settings table read from `setting.cfg`: key=value lines, byte for byte, the last of
// repeated keys winning. The table is never cleared, so a key that a later version of the
// file no longer has keeps its old value. The file is only ever read.
class Settings {
 public:
  // Bounds for untrusted files: reading stops after kMaxFileBytes; a line longer than
  // kMaxLineBytes is skipped whole.
  static constexpr std::size_t kMaxFileBytes = 1U << 20U;
  static constexpr std::size_t kMaxLineBytes = 64U << 10U;

  explicit Settings(std::filesystem::path path = "setting.cfg");

  const std::filesystem::path& path() const { return path_; }

  // Adds the file's lines to the table; a missing file adds nothing and is no error. A file
  // that cannot be read (no permission, a folder, a FIFO or other special file, which are
  // never waited on) fails with the reason; lines read before a read error stay.
  Result<void> read_settings_file();
  // Adds the lines of a file's text already read whole (bounded by kMaxFileBytes by its
  // reader), by the same rules as read_settings_file().
  void read_settings_text(std::string_view text);
  // The value stored for `key`, or empty text.
  std::string get_setting(std::string_view key) const;
  // Re-reads the file and evaluates Enable_HDCP_KEY: true (HDCP key on) when the value is
  // empty, not a number, or a number other than 0.
  bool read_hdcp_default();

  const std::map<std::string, std::string, std::less<>>& table() const { return table_; }

 private:
  void store_line(std::string_view line, bool ended_by_line_feed);

  std::filesystem::path path_;
  std::map<std::string, std::string, std::less<>> table_;
};

}  // namespace qorvane::app
