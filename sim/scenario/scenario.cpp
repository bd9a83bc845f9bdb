/*
 * Turns a scenario file into box descriptions and fault rules, and builds simulated boxes from the
 * descriptions. load_scenario_file reads the text, parse_scenario_text parses it under the nesting
 * limit, and parse_scenario checks the fields; the first error ends the load with no partial
 * scenario. Building is a separate step: build_box expects a ScenarioBox that parse_box has
 * accepted, and ignores the result of reading its state again. Selectors switched off for a box
 * are not part of the kit that build_box returns; selector_faults turns them into fault rules,
 * which act only once they are in a FaultPlan.
 */
#include "sim/scenario/scenario.h"

#include <tuple>
#include <utility>

#include "platform/user_file.h"
#include "sim/boxes/bridge_box.h"
#include "sim/scenario/bounded_json.h"
#include "sim/scenario/box_state_json.h"

namespace qorvane::sim {
namespace {

using Json = nlohmann::json;

// 1,048,576 bytes, the limit handed to read_user_file.
constexpr std::size_t kMaxScenarioBytes = 1U << 20U;
constexpr std::size_t kMaxBoxes = 24;
constexpr std::size_t kMaxFaults = 256;

Error invalid(std::string what) { return make_error(ErrorKind::kInvalidRequest, std::move(what)); }

Result<FaultAction> action_of(const std::string& word, const std::string& where) {
  if (word == "fail") {
    return FaultAction::kFail;
  }
  if (word == "hang") {
    return FaultAction::kHang;
  }
  if (word == "vanish") {
    return FaultAction::kVanish;
  }
  return invalid(where + ".action must be \"fail\", \"hang\" or \"vanish\"");
}

// Only an absent field gives the fallback; one that is present as null is refused like any other
// non-boolean.
Result<bool> flag(const Json& j, const char* name, bool fallback, const std::string& where) {
  if (!j.contains(name)) {
    return fallback;
  }
  if (!j[name].is_boolean()) {
    return invalid(where + "." + name + " must be true or false");
  }
  return j[name].get<bool>();
}

// A short non-empty string field (a bus position, a serial number).
Result<std::string> short_text(const Json& j, const char* name, const std::string& where) {
  // The caller must have checked that the field exists, because indexing a const JSON object with
  // a missing key is undefined.
  const Json& v = j[name];
  if (!v.is_string() || v.get_ref<const std::string&>().empty() ||
      v.get_ref<const std::string&>().size() > 64) {
    return invalid(where + "." + name + " must be a short non-empty string");
  }
  return v.get<std::string>();
}

// Fields left out keep FaultRule's defaults, so {"action": "fail"} alone fails every transfer
// forever. `where` is a prefix such as "faults[0]", which lets an error name the exact rule.
Result<FaultRule> parse_fault(const Json& f, const std::string& where) {
  if (!f.is_object()) {
    return invalid(where + " must be an object");
  }
  FaultRule r;
  if (f.contains("device")) {
    if (!f["device"].is_string()) {
      return invalid(where + ".device must be a string");
    }
    r.device = f["device"].get<std::string>();
  }
  if (f.contains("op")) {
    if (!f["op"].is_string()) {
      return invalid(where + ".op must be a string");
    }
    r.op = f["op"].get<std::string>();
  }
  if (f.contains("code")) {
    // A code of 0 is a real value to match; only leaving the field out matches any code.
    const auto code = json_number(f["code"], 0xFFFFFFFFU, where + ".code");
    if (!code) {
      return code.error();
    }
    r.code = *code;
  }
  if (!f.contains("action") || !f["action"].is_string()) {
    return invalid(where + ".action is required");
  }
  const auto action = action_of(f["action"].get<std::string>(), where);
  if (!action) {
    return action.error();
  }
  r.action = *action;
  if (f.contains("skip")) {
    const auto skip = json_number(f["skip"], 1000000, where + ".skip");
    if (!skip) {
      return skip.error();
    }
    r.skip = static_cast<int>(*skip);
  }
  if (f.contains("times")) {
    // Tested before json_number, which refuses negative numbers. A count of 0 is accepted and
    // gives a rule that never applies, since FaultPlan::take sees 0 uses as already enough.
    if (f["times"].is_number_integer() && f["times"].get<std::int64_t>() == -1) {
      r.times = -1;
    } else {
      const auto times = json_number(f["times"], 1000000, where + ".times");
      if (!times) {
        return times.error();
      }
      r.times = static_cast<int>(*times);
    }
  }
  if (f.contains("hang_ms")) {
    const auto hang = json_number(f["hang_ms"], 600000, where + ".hang_ms");
    if (!hang) {
      return hang.error();
    }
    r.hang = Clock::Duration(*hang);
  }
  return r;
}

// The box's identity: the file's "vendor" or "product", or the default.
Result<std::uint16_t> identity_field(const Json& b, const char* name, std::uint16_t fallback,
                                     const std::string& where) {
  if (!b.contains(name)) {
    return fallback;
  }
  const auto id = json_number(b[name], 0xFFFF, where + "." + name);
  if (!id) {
    return id.error();
  }
  return static_cast<std::uint16_t>(*id);
}

// Fills a ScenarioBox field by field. Only "type" is required; `vendor` and `product` are the
// fallback ids, and `index` is the box's zero-based place in the file.
Result<ScenarioBox> parse_box(const Json& b, const std::string& where, std::uint16_t vendor,
                              std::uint16_t product, std::size_t index) {
  if (!b.is_object()) {
    return invalid(where + " must be an object");
  }
  ScenarioBox box;
  if (!b.contains("type")) {
    return invalid(where + ".type (device type 0 to 6) is required");
  }
  const auto type = json_number(b["type"], 6, where + ".type");
  if (!type) {
    return type.error();
  }
  box.type = static_cast<int>(*type);
  const auto vendor_id = identity_field(b, "vendor", vendor, where);
  if (!vendor_id) {
    return vendor_id.error();
  }
  box.vendor_id = *vendor_id;
  const auto product_id = identity_field(b, "product", product, where);
  if (!product_id) {
    return product_id.error();
  }
  box.product_id = *product_id;
  // Bus positions of the form the kernel gives ("1-2"), from the box's place in the file.
  box.options.port = "1-" + std::to_string(index + 1);
  // An explicit port replaces the derived one; without it the first box gets "1-1".
  if (b.contains("port")) {
    auto port = short_text(b, "port", where);
    if (!port) {
      return port.error();
    }
    box.options.port = std::move(*port);
  }
  if (b.contains("serial")) {
    auto serial = short_text(b, "serial", where);
    if (!serial) {
      return serial.error();
    }
    box.options.serial = std::move(*serial);
  }
  // Each row holds the JSON name, the flag to fill and the value for an absent field. The flag is
  // assigned in either case, so the fallbacks here override any defaults the options carry.
  for (const auto& [name, field, fallback] :
       {std::tuple{"companion", &box.options.companion, true},
        std::tuple{"report_ids", &box.options.hid.report_ids, false},
        std::tuple{"answers_command_set", &box.options.hid.answers_command_set, true},
        std::tuple{"hid_denied", &box.hid_denied, false}}) {
    const auto on = flag(b, name, fallback, where);
    if (!on) {
      return on.error();
    }
    *field = *on;
  }
  if (b.contains("connected_ms")) {
    // The limit is 24 hours in milliseconds.
    const auto ms = json_number(b["connected_ms"], 86400000, where + ".connected_ms");
    if (!ms) {
      return ms.error();
    }
    box.connected_before = Clock::Duration(*ms);
  }
  if (b.contains("state")) {
    // Reading into a throwaway state reports a bad value while the file is being loaded, where it
    // can still be returned as an error.
    BoxState probe;
    // Checked now, applied when the box is built.
    if (auto valid = box_state_from_json(b["state"], probe); !valid) {
      return valid.error();
    }
    // The JSON itself is kept, not the probe: a partial state must be laid over the built box's
    // own starting state, and the probe would fill the absent fields with BoxState's defaults.
    box.state = b["state"];
  }
  if (b.contains("revision")) {
    if (!b["revision"].is_object()) {
      return invalid(where + ".revision must be an object of command byte: answer");
    }
    for (const auto& [k, v] : b["revision"].items()) {
      // Keys may be written "0x1A" or "26"; if both name the same byte, the later one visited
      // wins.
      const auto command_byte = json_number(Json(k), 0xFF, where + ".revision");
      if (!command_byte) {
        return command_byte.error();
      }
      const auto answer = json_number(v, 0xFF, where + ".revision." + k);
      if (!answer) {
        return answer.error();
      }
      box.revision[static_cast<std::uint8_t>(*command_byte)] = static_cast<std::uint8_t>(*answer);
    }
  }
  // Three cases are kept apart: an absent field leaves the setting unset and the chip untouched,
  // null becomes -1, and a number is stored as it is. json_number yields no negatives, so -1
  // cannot clash with a given count.
  if (b.contains("codec_done_after")) {
    if (b["codec_done_after"].is_null()) {
      box.codec_done_after = -1;
    } else {
      const auto after = json_number(b["codec_done_after"], 1000, where + ".codec_done_after");
      if (!after) {
        return after.error();
      }
      box.codec_done_after = static_cast<int>(*after);
    }
  }
  if (b.contains("selectors_off")) {
    if (!b["selectors_off"].is_array() || b["selectors_off"].size() > 64) {
      return invalid(where + ".selectors_off must be an array of selector numbers");
    }
    for (const auto& s : b["selectors_off"]) {
      const auto selector = json_number(s, 255, where + ".selectors_off");
      if (!selector) {
        return selector.error();
      }
      box.selectors_off.push_back(*selector);
    }
  }
  return box;
}

}  // namespace

Result<Scenario> parse_scenario(const Json& j, std::uint16_t default_vendor,
                                std::uint16_t default_product) {
  // "boxes" must be present but may be empty; "faults" may be left out.
  if (!j.is_object() || !j.contains("boxes") || !j["boxes"].is_array()) {
    return invalid("a scenario is an object with a \"boxes\" array");
  }
  if (j["boxes"].size() > kMaxBoxes) {
    return invalid("a scenario holds at most 24 boxes");
  }
  Scenario s;
  for (std::size_t i = 0; i < j["boxes"].size(); ++i) {
    // The prefix carries the index, so a bad type in the third box is reported as "boxes[2].type".
    auto box = parse_box(j["boxes"][i], "boxes[" + std::to_string(i) + "]", default_vendor,
                         default_product, i);
    if (!box) {
      return box.error();
    }
    s.boxes.push_back(std::move(*box));
  }
  if (j.contains("faults")) {
    if (!j["faults"].is_array() || j["faults"].size() > kMaxFaults) {
      return invalid("faults must be an array of at most 256 rules");
    }
    for (std::size_t i = 0; i < j["faults"].size(); ++i) {
      auto rule = parse_fault(j["faults"][i], "faults[" + std::to_string(i) + "]");
      if (!rule) {
        return rule.error();
      }
      s.faults.push_back(std::move(*rule));
    }
  }
  return s;
}

Result<Scenario> parse_scenario_text(std::string_view text, std::uint16_t default_vendor,
                                     std::uint16_t default_product) {
  const auto j = parse_bounded_json(text);
  if (!j) {
    // The error is copied so that its kind is kept and only the context gains a prefix.
    Error e = j.error();
    e.context = "the scenario file: " + e.context;
    return e;
  }
  return parse_scenario(*j, default_vendor, default_product);
}

Result<Scenario> load_scenario_file(const std::filesystem::path& path, std::uint16_t default_vendor,
                                    std::uint16_t default_product) {
  // Text over the size limit is refused here, before any parsing.
  const auto text = read_user_file(path, kMaxScenarioBytes);
  if (!text) {
    Error e = text.error();
    e.context = "cannot read the scenario file " + e.context;
    return e;
  }
  return parse_scenario_text(*text, default_vendor, default_product);
}

// Makes the box first and then adjusts it, because the state, the HID access and the chip settings
// all apply to an existing kit.
BoxKit build_box(const ScenarioBox& entry) {
  BoxKit kit = make_box(entry.type, entry.vendor_id, entry.product_id, entry.options);
  // Starting from the box's own state means that fields the scenario does not mention keep the
  // values make_box gave them.
  BoxState state = kit.box->state();
  (void)box_state_from_json(entry.state, state);  // checked when the scenario was read
  kit.box->set_state(state);
  if (entry.hid_denied) {
    for (auto& device : kit.devices) {
      for (auto& hid : device.hid) {
        hid.openable = false;
      }
    }
  }
  // The cast gives null for a box that is not a BridgeBox, and "revision" and "codec_done_after"
  // then have no effect.
  if (auto bridge = std::dynamic_pointer_cast<BridgeBox>(kit.box)) {
    for (const auto& [command_byte, answer] : entry.revision) {
      bridge->chip()->set_controller_answer(command_byte, 0x01A0, answer);
    }
    if (entry.codec_done_after) {
      // The stored -1, written as null in the file, is passed on as nullopt.
      bridge->chip()->set_codec_done_after(
          *entry.codec_done_after < 0 ? std::nullopt : std::optional<int>(*entry.codec_done_after));
    }
  }
  return kit;
}

// Gives two rules for each selector, one per direction. For port "1-2" and selector 5 they match
// device "#1-2#", ops "xu.set" and "xu.get", and code 5; `times` stays at -1, so they never
// retire.
std::vector<FaultRule> selector_faults(const ScenarioBox& box) {
  std::vector<FaultRule> rules;
  for (const std::uint32_t sel : box.selectors_off) {
    for (const char* op : {"xu.set", "xu.get"}) {
      FaultRule r;
      // FaultPlan matches the device as a substring, so the "#" on both sides keep port "1-1" from
      // also matching "1-10".
      r.device = "#" + box.options.port + "#";
      r.op = op;
      r.code = sel;
      r.action = FaultAction::kFail;
      rules.push_back(r);
    }
  }
  return rules;
}

}  // namespace qorvane::sim
