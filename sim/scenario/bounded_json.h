#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace qorvane::sim {

// Scenario and box files nest a few levels; anything deeper is not one of them, and a value
// nested many thousands deep would exhaust the stack when copied or compared.
inline constexpr int kMaxJsonDepth = 32;

// Parses `text`, refusing it as soon as an array or object opens more than `max_depth`
// levels deep, before deeper values are built. Throws std::runtime_error with a message
// that says what is wrong (not JSON, or nested too deeply).
nlohmann::json parse_bounded_json(std::string_view text, int max_depth = kMaxJsonDepth);

}  // namespace qorvane::sim
