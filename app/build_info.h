#pragma once

#include <string>
#include <string_view>

namespace qorvane::build_info {

// The project's version ("0.1.0").
std::string_view version();
// The git revision the programs were built from (a commit name, "-dirty" when the tree had
// changes), or "unknown" outside a git checkout unless the build was told it.
std::string_view revision();

// What --version prints: "qorvane-cli 0.1.0 (git 3ee8995abcde)".
inline std::string version_line(std::string_view program) {
  return std::string(program) + " " + std::string(version()) + " (git " + std::string(revision()) +
         ")";
}

}  // namespace qorvane::build_info
