/*
 * Builds the advice shown for a box that may not be opened: one sentence on Windows, elsewhere
 * shell commands into which shell_word puts a given settings path.
 */
#include "app/access_advice.h"

namespace qorvane::app {

std::string shell_word(const std::string& word) {
  // An empty word is not plain: it becomes '', since bare it would vanish from the command.
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_-./:=@%+,") == std::string::npos;
  if (plain) {
    return word;
  }
  std::string quoted = "'";
  for (const char c : word) {
    // Single quotes cannot hold a single quote, so it closes them, adds an escaped one and
    // reopens: it's becomes 'it'\''s'.
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

std::string access_fix(const std::string& config) {
#ifdef _WIN32
  // Windows gives every user the box; what stops an open is its driver or another program.
  (void)config;
  return "Close other programs that use it, unplug it and plug it in again; if that does not "
         "help, reinstall the box's driver in Device Manager.";
#else
  const std::string given = config.empty() ? std::string() : " --config " + shell_word(config);
  return std::string("Install the udev rules and plug the box in again:\n  qorvane-cli") + given +
         " udev-rules | sudo tee /etc/udev/rules.d/" + kUdevRulesFileName +
         "\n  sudo udevadm control --reload && sudo udevadm trigger";
#endif
}

}  // namespace qorvane::app
