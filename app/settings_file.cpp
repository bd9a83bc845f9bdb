#include "app/settings_file.h"

#include <array>

#include "app/c_number_text.h"
#include "platform/user_file.h"

namespace qorvane::app {

Settings::Settings(std::filesystem::path path) : path_(std::move(path)) {}

void Settings::store_line(std::string_view line, bool ended_by_line_feed) {
  if (ended_by_line_feed && !line.empty() && line.back() == '\r') {
    line.remove_suffix(1);  // CR LF ends a line as LF does
  }
  const auto eq = line.find('=');
  if (eq == std::string_view::npos || eq + 1 == line.size()) {
    return;  // no "=", or nothing after it: an empty value never reaches the table
  }
  table_.insert_or_assign(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
}

Result<void> Settings::read_settings_file() {
  auto file = UserFile::open(path_, UserFile::Mode::kRead);
  if (!file) {
    return is_missing_file(file.error()) ? ok() : Result<void>(file.error());
  }
  std::string line;
  bool overlong = false;
  std::size_t total = 0;
  bool truncated = false;
  std::array<char, 8192> chunk{};
  for (;;) {
    const auto read = file->read(chunk);
    if (!read) {
      return read.error();  // the lines before the failure stay in the table
    }
    const std::size_t got = *read;
    if (got == 0) {
      break;
    }
    const std::size_t usable = std::min(got, kMaxFileBytes - total);
    if (usable < got) {
      truncated = true;
    }
    total += usable;
    for (std::size_t i = 0; i < usable; ++i) {
      const char c = chunk[i];
      if (c == '\n') {
        if (!overlong) {
          store_line(line, true);
        }
        line.clear();
        overlong = false;
      } else if (!overlong) {
        if (line.size() >= kMaxLineBytes) {
          overlong = true;
          line.clear();
        } else {
          line.push_back(c);
        }
      }
    }
    if (truncated) {
      break;
    }
  }
  // The last line need not end with a line feed; a file cut at the size bound drops its
  // unfinished line instead of storing half of it.
  if (!overlong && !truncated) {
    store_line(line, false);
  }
  return ok();
}

void Settings::read_settings_text(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (line.size() <= kMaxLineBytes) {
      store_line(line, end != std::string_view::npos);
    }
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

std::string Settings::get_setting(std::string_view key) const {
  const auto it = table_.find(key);
  return it == table_.end() ? std::string() : it->second;
}

bool Settings::read_hdcp_default() {
  (void)read_settings_file();  // an unreadable file adds nothing, as a missing one
  const std::string value = get_setting("Enable_HDCP_KEY");
  if (value.empty()) {
    return true;
  }
  const auto number = parse_decimal(value);
  if (!number) {
    return true;  // not a number: as if absent
  }
  return number->value != 0;
}

}  // namespace qorvane::app
