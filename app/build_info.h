#pragma once

#include <string_view>

namespace qorvane::build_info {

// The project's version ("0.1.0").
std::string_view version();
// The git revision the programs were built from (a commit name, "-dirty" when the tree had
// changes), or "unknown" outside a git checkout unless the build was told it.
std::string_view revision();

}  // namespace qorvane::build_info
