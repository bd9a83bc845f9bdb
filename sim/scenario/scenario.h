#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/error.h"
#include "sim/boxes/boxes.h"
#include "sim/faults.h"

namespace qorvane::sim {

// One box of a scenario file, as described in docs/simulator.md.
struct ScenarioBox {
  int type = 0;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  BoxOptions options;
  nlohmann::json state = nlohmann::json::object();  // over the box's factory state
  std::map<std::uint8_t, std::uint8_t> revision;    // command byte -> revision answer
  std::optional<int> codec_done_after;              // status reads; -1: never
  std::vector<std::uint32_t> selectors_off;         // extension-unit selectors that fail
  bool hid_denied = false;  // this user may not open the box's HID interfaces
  // How long before the run the box was plugged in ("connected_ms"); unset: as the program
  // that plugs it knows (a box kept between runs stays plugged since its first run).
  std::optional<Clock::Duration> connected_before;
};

struct Scenario {
  std::vector<ScenarioBox> boxes;
  std::vector<FaultRule> faults;
};

// Reads a scenario. Boxes without "vendor"/"product" carry the given default identity.
// What is not a scenario is a kInvalidRequest error whose context names the offending field.
Result<Scenario> parse_scenario(const nlohmann::json& j, std::uint16_t default_vendor,
                                std::uint16_t default_product);
// The text of a scenario file: JSON nested at most kMaxJsonDepth deep (bounded_json.h).
Result<Scenario> parse_scenario_text(std::string_view text, std::uint16_t default_vendor,
                                     std::uint16_t default_product);
// A scenario file: a regular file of at most 1 MiB (a FIFO or other special file is refused
// at once, never waited on). A file that cannot be read keeps the kind of its read error.
Result<Scenario> load_scenario_file(const std::filesystem::path& path, std::uint16_t default_vendor,
                                    std::uint16_t default_product);

// Builds the box of a scenario entry with its state, revision answers and codec timing.
BoxKit build_box(const ScenarioBox& box);

// The fault rules that switch the entry's selectors off (every transfer on them fails).
std::vector<FaultRule> selector_faults(const ScenarioBox& box);

}  // namespace qorvane::sim
