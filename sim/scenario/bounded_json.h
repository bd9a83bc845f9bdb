#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/error.h"

namespace qorvane::sim {

// Scenario and box files nest a few levels; anything deeper is not one of them, and a value
// nested many thousands deep would exhaust the stack when copied or compared.
inline constexpr int kMaxJsonDepth = 32;

// Parses `text`. An array or object that opens more than `max_depth` levels deep is never
// built, and the text is refused as nested too deeply; text that is not JSON is refused with
// the parser's own account of where. Both are kInvalidRequest errors whose context says what
// is wrong.
Result<nlohmann::json> parse_bounded_json(std::string_view text, int max_depth = kMaxJsonDepth);

}  // namespace qorvane::sim
