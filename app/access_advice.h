#pragma once

#include <string>

namespace qorvane::app {

// The file the udev rules go to, in /etc/udev/rules.d.
inline constexpr const char* kUdevRulesFileName = "70-qorvane.rules";

// What lets this user open a box that is plugged in but may not be opened, for every front
// end to say alike. On Linux: a sentence and the commands that install the udev rules (one
// per line, indented), made from the settings file `config` when one was given (empty: none);
// on Windows, what stops an open there.
std::string access_fix(const std::string& config);

// A word the shell passes on unchanged: as it is when it needs no quoting, else quoted.
std::string shell_word(const std::string& word);

}  // namespace qorvane::app
