#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/linux/udev_util.h"

namespace qorvane::linux_platform {

// Where the per-user files live, and how names become file names.

// $XDG_RUNTIME_DIR/qorvane when XDG_RUNTIME_DIR names an absolute directory that belongs to
// the user and is not writable by others; otherwise /tmp/qorvane-<uid>. The directory itself
// is created with mode 0700 when missing. nullopt when neither is usable.
std::optional<std::string> runtime_directory();

// $XDG_CONFIG_HOME/qorvane, else $HOME/.config/qorvane (HOME from the user database when
// unset). Not created here. nullopt when no home can be found.
std::optional<std::string> config_directory();

// $XDG_STATE_HOME/qorvane, else $HOME/.local/state/qorvane (HOME as above). Not created here.
// nullopt when no home can be found.
std::optional<std::string> state_directory();

// Opens `path` as a directory of the user's own: not a symbolic link, owned by the real
// user, not writable by group or others. With `create`, missing components are made with
// mode 0700 first. The error names the path and the check it failed.
Result<UniqueFd> open_user_directory(const std::string& path, bool create);
// The same, with an invalid fd for any failure.
UniqueFd open_private_directory(const std::string& path, bool create);

// A file name for an arbitrary name: letters, digits, '_' and '-' stay, every other byte
// becomes %XX; very long names are cut and get a hash of the whole name, so distinct names
// keep distinct files. `suffix` is appended as is.
std::string encode_file_name(std::string_view name, std::string_view suffix);

}  // namespace qorvane::linux_platform
