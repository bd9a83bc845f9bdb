#include "sim/scenario/scenario.h"

#include <stdexcept>

#include "platform/user_file.h"
#include "sim/boxes/bridge_box.h"
#include "sim/scenario/bounded_json.h"
#include "sim/scenario/box_state_json.h"

namespace qorvane::sim {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kMaxScenarioBytes = 1U << 20U;
constexpr std::size_t kMaxBoxes = 24;
constexpr std::size_t kMaxFaults = 256;

FaultAction action_of(const std::string& word, const std::string& where) {
  if (word == "fail") {
    return FaultAction::kFail;
  }
  if (word == "hang") {
    return FaultAction::kHang;
  }
  if (word == "vanish") {
    return FaultAction::kVanish;
  }
  throw std::runtime_error(where + ".action must be \"fail\", \"hang\" or \"vanish\"");
}

bool flag(const Json& j, const char* name, bool fallback, const std::string& where) {
  if (!j.contains(name)) {
    return fallback;
  }
  if (!j[name].is_boolean()) {
    throw std::runtime_error(where + "." + name + " must be true or false");
  }
  return j[name].get<bool>();
}

FaultRule parse_fault(const Json& f, const std::string& where) {
  if (!f.is_object()) {
    throw std::runtime_error(where + " must be an object");
  }
  FaultRule r;
  if (f.contains("device")) {
    if (!f["device"].is_string()) {
      throw std::runtime_error(where + ".device must be a string");
    }
    r.device = f["device"].get<std::string>();
  }
  if (f.contains("op")) {
    if (!f["op"].is_string()) {
      throw std::runtime_error(where + ".op must be a string");
    }
    r.op = f["op"].get<std::string>();
  }
  if (f.contains("code")) {
    r.code = json_number(f["code"], 0xFFFFFFFFU, where + ".code");
  }
  if (!f.contains("action") || !f["action"].is_string()) {
    throw std::runtime_error(where + ".action is required");
  }
  r.action = action_of(f["action"].get<std::string>(), where);
  if (f.contains("skip")) {
    r.skip = static_cast<int>(json_number(f["skip"], 1000000, where + ".skip"));
  }
  if (f.contains("times")) {
    if (f["times"].is_number_integer() && f["times"].get<std::int64_t>() == -1) {
      r.times = -1;
    } else {
      r.times = static_cast<int>(json_number(f["times"], 1000000, where + ".times"));
    }
  }
  if (f.contains("hang_ms")) {
    r.hang = Clock::Duration(json_number(f["hang_ms"], 600000, where + ".hang_ms"));
  }
  return r;
}

ScenarioBox parse_box(const Json& b, const std::string& where, std::uint16_t vendor,
                      std::uint16_t product, std::size_t index) {
  if (!b.is_object()) {
    throw std::runtime_error(where + " must be an object");
  }
  ScenarioBox box;
  if (!b.contains("type")) {
    throw std::runtime_error(where + ".type (device type 0 to 6) is required");
  }
  box.type = static_cast<int>(json_number(b["type"], 6, where + ".type"));
  box.vendor_id =
      b.contains("vendor")
          ? static_cast<std::uint16_t>(json_number(b["vendor"], 0xFFFF, where + ".vendor"))
          : vendor;
  box.product_id =
      b.contains("product")
          ? static_cast<std::uint16_t>(json_number(b["product"], 0xFFFF, where + ".product"))
          : product;
  // Bus positions of the form the kernel gives ("1-2"), from the box's place in the file.
  box.options.port = "1-" + std::to_string(index + 1);
  if (b.contains("port")) {
    if (!b["port"].is_string() || b["port"].get<std::string>().empty() ||
        b["port"].get<std::string>().size() > 64) {
      throw std::runtime_error(where + ".port must be a short non-empty string");
    }
    box.options.port = b["port"].get<std::string>();
  }
  if (b.contains("serial")) {
    const auto& serial = b["serial"];
    if (!serial.is_string() || serial.get<std::string>().empty() ||
        serial.get<std::string>().size() > 64) {
      throw std::runtime_error(where + ".serial must be a short non-empty string");
    }
    box.options.serial = serial.get<std::string>();
  }
  box.options.companion = flag(b, "companion", true, where);
  box.options.hid.report_ids = flag(b, "report_ids", false, where);
  box.options.hid.answers_command_set = flag(b, "answers_command_set", true, where);
  box.hid_denied = flag(b, "hid_denied", false, where);
  if (b.contains("state")) {
    BoxState probe;
    box_state_from_json(b["state"], probe);  // validates now, applied when built
    box.state = b["state"];
  }
  if (b.contains("revision")) {
    if (!b["revision"].is_object()) {
      throw std::runtime_error(where + ".revision must be an object of command byte: answer");
    }
    for (const auto& [k, v] : b["revision"].items()) {
      box.revision[static_cast<std::uint8_t>(json_number(Json(k), 0xFF, where + ".revision"))] =
          static_cast<std::uint8_t>(json_number(v, 0xFF, where + ".revision." + k));
    }
  }
  if (b.contains("codec_done_after")) {
    if (b["codec_done_after"].is_null()) {
      box.codec_done_after = -1;
    } else {
      box.codec_done_after =
          static_cast<int>(json_number(b["codec_done_after"], 1000, where + ".codec_done_after"));
    }
  }
  if (b.contains("selectors_off")) {
    if (!b["selectors_off"].is_array() || b["selectors_off"].size() > 64) {
      throw std::runtime_error(where + ".selectors_off must be an array of selector numbers");
    }
    for (const auto& s : b["selectors_off"]) {
      box.selectors_off.push_back(json_number(s, 255, where + ".selectors_off"));
    }
  }
  return box;
}

}  // namespace

Scenario parse_scenario(const Json& j, std::uint16_t default_vendor,
                        std::uint16_t default_product) {
  if (!j.is_object() || !j.contains("boxes") || !j["boxes"].is_array()) {
    throw std::runtime_error("a scenario is an object with a \"boxes\" array");
  }
  if (j["boxes"].size() > kMaxBoxes) {
    throw std::runtime_error("a scenario holds at most 24 boxes");
  }
  Scenario s;
  for (std::size_t i = 0; i < j["boxes"].size(); ++i) {
    s.boxes.push_back(parse_box(j["boxes"][i], "boxes[" + std::to_string(i) + "]", default_vendor,
                                default_product, i));
  }
  if (j.contains("faults")) {
    if (!j["faults"].is_array() || j["faults"].size() > kMaxFaults) {
      throw std::runtime_error("faults must be an array of at most 256 rules");
    }
    for (std::size_t i = 0; i < j["faults"].size(); ++i) {
      s.faults.push_back(parse_fault(j["faults"][i], "faults[" + std::to_string(i) + "]"));
    }
  }
  return s;
}

Scenario parse_scenario_text(std::string_view text, std::uint16_t default_vendor,
                             std::uint16_t default_product) {
  Json j;
  try {
    j = parse_bounded_json(text);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("the scenario file: ") + e.what());
  }
  return parse_scenario(j, default_vendor, default_product);
}

Scenario load_scenario_file(const std::filesystem::path& path, std::uint16_t default_vendor,
                            std::uint16_t default_product) {
  const auto text = read_user_file(path, kMaxScenarioBytes);
  if (!text) {
    throw std::runtime_error("cannot read the scenario file " + text.error().context);
  }
  return parse_scenario_text(*text, default_vendor, default_product);
}

BoxKit build_box(const ScenarioBox& entry) {
  BoxKit kit = make_box(entry.type, entry.vendor_id, entry.product_id, entry.options);
  BoxState state = kit.box->state();
  box_state_from_json(entry.state, state);
  kit.box->set_state(state);
  if (entry.hid_denied) {
    for (auto& device : kit.devices) {
      for (auto& hid : device.hid) {
        hid.openable = false;
      }
    }
  }
  if (auto bridge = std::dynamic_pointer_cast<BridgeBox>(kit.box)) {
    for (const auto& [command_byte, answer] : entry.revision) {
      bridge->chip()->set_controller_answer(command_byte, 0x01A0, answer);
    }
    if (entry.codec_done_after) {
      bridge->chip()->set_codec_done_after(
          *entry.codec_done_after < 0 ? std::nullopt : std::optional<int>(*entry.codec_done_after));
    }
  }
  return kit;
}

std::vector<FaultRule> selector_faults(const ScenarioBox& box) {
  std::vector<FaultRule> rules;
  for (const std::uint32_t sel : box.selectors_off) {
    for (const char* op : {"xu.set", "xu.get"}) {
      FaultRule r;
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
