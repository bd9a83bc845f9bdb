#include "sim/scenario/bounded_json.h"

#include <stdexcept>
#include <string>

namespace qorvane::sim {
namespace {

struct TooDeep {};

}  // namespace

nlohmann::json parse_bounded_json(std::string_view text, int max_depth) {
  using Json = nlohmann::json;
  // The callback sees each array and object as it opens, with the number of enclosing ones.
  const Json::parser_callback_t limit = [max_depth](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= max_depth) {
      throw TooDeep{};
    }
    return true;
  };
  try {
    return Json::parse(text, limit);
  } catch (const TooDeep&) {
    throw std::runtime_error("arrays and objects are nested deeper than " +
                             std::to_string(max_depth) + " levels");
  } catch (const Json::exception& e) {
    // A syntax error, or a number too large for any type (out_of_range, code 406).
    throw std::runtime_error(std::string("not valid JSON: ") + e.what());
  }
}

}  // namespace qorvane::sim
