#include "sim/scenario/bounded_json.h"

#include <string>

namespace qorvane::sim {

namespace {

// Whether the arrays and objects of `text` nest deeper than `max_depth`, counted outside
// strings in one pass, so that text nested hundreds of thousands deep is refused before the
// parser walks it.
bool nested_deeper(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) {
        return true;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

Result<nlohmann::json> parse_bounded_json(std::string_view text, int max_depth) {
  using Json = nlohmann::json;
  bool too_deep = false;
  // The callback sees each array and object as it opens, with the number of enclosing ones.
  // One too deep is dropped, and with it everything inside, which is then never built.
  const Json::parser_callback_t limit = [max_depth, &too_deep](int depth, Json::parse_event_t event,
                                                               Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= max_depth) {
      too_deep = true;
      return false;
    }
    return true;
  };
  const auto deep_error = [max_depth] {
    return make_error(ErrorKind::kInvalidRequest, "arrays and objects are nested deeper than " +
                                                      std::to_string(max_depth) + " levels");
  };
  if (nested_deeper(text, max_depth)) {
    return deep_error();
  }
  // The parser reports a syntax error, or a number too large for any type (out_of_range, code
  // 406), only by throwing; it is caught here, where its account of the text is kept.
  try {
    Json j = Json::parse(text, limit);
    if (too_deep) {
      return deep_error();
    }
    return j;
  } catch (const Json::exception& e) {
    if (too_deep) {
      return deep_error();
    }
    return make_error(ErrorKind::kInvalidRequest, std::string("not valid JSON: ") + e.what());
  }
}

}  // namespace qorvane::sim
