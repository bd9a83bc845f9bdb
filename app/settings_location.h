#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qorvane::app {

// Where a program looks for `setting.cfg`. Every field is an input so that the search can be
// run on any folders and environment; `for_this_process` fills them from the process.
struct SettingsSearch {
  std::optional<std::filesystem::path> given;  // --config FILE: the only place looked at
  std::filesystem::path working_directory;
  // An environment variable's value; nullopt when unset.
  std::function<std::optional<std::string>(const char* name)> env;
  std::filesystem::path installed_default;  // empty: none

  static SettingsSearch for_this_process(std::optional<std::filesystem::path> given);
};

struct SettingsLocation {
  std::optional<std::filesystem::path> file;  // the file to read; nullopt when none exists
  std::vector<std::filesystem::path> looked;  // every place looked at, in order
  bool given = false;                         // looked only at --config

  // A --config file that does not exist: an error, not an empty list.
  bool given_but_missing() const { return given && !file; }
  // What to read: the file found, or a path that reads as an empty file.
  std::filesystem::path path_to_read() const { return file.value_or(looked.front()); }
};

// The places looked at in order: --config alone when given; otherwise setting.cfg in the
// working directory, then (not on Windows) $XDG_CONFIG_HOME/qorvane/ (default ~/.config),
// each of $XDG_CONFIG_DIRS/qorvane/ (default /etc/xdg) and the installed default. Relative
// XDG folders are ignored, as the base-directory rules say; repeated places appear once.
std::vector<std::filesystem::path> settings_file_candidates(const SettingsSearch& search);

// The user's own settings file, the one a program writes when the user adds a box: the
// --config file when given, else (not on Windows) $XDG_CONFIG_HOME/qorvane/setting.cfg
// (default ~/.config); nothing when neither can be named.
std::optional<std::filesystem::path> user_settings_file(const SettingsSearch& search);

// The first candidate that exists. A path whose state cannot be found out (a folder that may
// not be searched) counts as existing, so that reading it reports the reason.
SettingsLocation find_settings_file(const SettingsSearch& search);

}  // namespace qorvane::app
