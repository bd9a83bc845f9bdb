#pragma once

#include <string>
#include <string_view>

namespace qorvane::cli {

// The manual page and the shell completions of qorvane-cli, made from its command
// definitions at build time, so that none of them can miss a command or an option.
std::string manual_page(std::string_view version, std::string_view date);
std::string bash_completion();
std::string zsh_completion();
std::string fish_completion();

}  // namespace qorvane::cli
