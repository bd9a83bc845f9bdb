#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/error.h"
#include "sim/boxes/box_state.h"

namespace qorvane::sim {

// A box state as JSON, for the file that keeps a simulated box between runs.
nlohmann::json box_state_to_json(const BoxState& state);

// Reads what box_state_to_json wrote (or a scenario's partial "state" object) over `state`:
// fields that are absent keep their value. A value of the wrong type or range is a
// kInvalidRequest error whose context names the field; `state` may then be partly read.
Result<void> box_state_from_json(const nlohmann::json& j, BoxState& state);

// "0x1A", "26" or 26 as a number within [0, max]; otherwise a kInvalidRequest error whose
// context begins with `what`.
Result<std::uint32_t> json_number(const nlohmann::json& j, std::uint32_t max,
                                  const std::string& what);

}  // namespace qorvane::sim
