#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qorvane::windows_platform {

// The program's private folder under the user's local application data:
// %LOCALAPPDATA%\Qorvane (the environment variable, else the known folder), created when
// missing. nullopt when neither gives an absolute folder or it cannot be made.
std::optional<std::wstring> local_app_directory();

// A file name (and mutex name) for an arbitrary name: letters, digits, '_' and '-' stay,
// every other byte becomes %XX, so no name reaches outside the folder or names a namespace.
// `suffix` is appended as is.
std::string encode_file_name(std::string_view name, std::string_view suffix);

}  // namespace qorvane::windows_platform
