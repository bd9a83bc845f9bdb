/*
 * Turns a BoxState into JSON and reads it back over an existing state. Numbers of up to 32 bits
 * pass through json_number, which checks type and range before the value is narrowed to its field;
 * opener ids are 64-bit and have their own reader. The readers write straight into the caller's
 * state and return the first error without undoing fields already read, so a caller that needs all
 * or nothing must read into a scratch BoxState first. Register maps are merged entry by entry,
 * whereas the codec array must be complete.
 */
#include "sim/scenario/box_state_json.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

namespace qorvane::sim {
namespace {

using Json = nlohmann::json;

// `digits` is a minimum width: 0x1A with 4 digits gives "0x001A", and a longer value is not cut.
std::string hex_key(unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

template <typename Map>
Json map_to_json(const Map& m, int digits) {
  // Starting from an object makes an empty map come out as {} rather than null, which
  // map_from_json would refuse.
  Json j = Json::object();
  for (const auto& [k, v] : m) {
    j[hex_key(k, digits)] = v;
  }
  return j;
}

Error invalid(std::string what) { return make_error(ErrorKind::kInvalidRequest, std::move(what)); }

// Merges into `m`: registers the object does not name keep their value, and entries read before an
// error stay. The limits come from the map's own types, as ~0 cast to a 16-bit type is 65535, so
// the casts at the end lose nothing.
template <typename Key, typename Value>
Result<void> map_from_json(const Json& j, std::map<Key, Value>& m, const std::string& what) {
  if (!j.is_object()) {
    return invalid(what + " must be an object of register: value");
  }
  for (const auto& [k, v] : j.items()) {
    // JSON object keys are strings, so the name is wrapped as a JSON string for json_number to
    // parse. "0x1A" and "26" therefore name the same register, and the one visited later wins.
    const auto key =
        json_number(Json(k), static_cast<std::uint32_t>(Key(~0)), what + " register " + k);
    if (!key) {
      return key.error();
    }
    const auto value =
        json_number(v, static_cast<std::uint32_t>(Value(~0)), what + " value of " + k);
    if (!value) {
      return value.error();
    }
    m[static_cast<Key>(*key)] = static_cast<Value>(*value);
  }
  return ok();
}

// `max` must not exceed 255, or the cast would drop high bits.
Result<void> byte_field(const Json& j, const char* name, std::uint8_t& field, std::uint32_t max) {
  if (j.contains(name)) {
    const auto v = json_number(j[name], max, name);
    if (!v) {
      return v.error();
    }
    field = static_cast<std::uint8_t>(*v);
  }
  return ok();
}

Result<void> flag_field(const Json& j, const char* name, bool& field) {
  if (j.contains(name)) {
    if (!j[name].is_boolean()) {
      return invalid(std::string(name) + " must be true or false");
    }
    field = j[name].get<bool>();
  }
  return ok();
}

// The first error of a run of field reads, or success.
Result<void> all_of(std::initializer_list<Result<void>> reads) {
  // The list is built before this function runs, so all its reads have already happened, left to
  // right. A bad field does not keep the later ones from being written; only the leftmost error is
  // reported.
  for (const auto& r : reads) {
    if (!r) {
      return r.error();
    }
  }
  return ok();
}

// Opener identities are 64-bit: written as 16 hex digits, read from such a string or a number.
std::string opener_to_json(std::uint64_t id) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%016llX", static_cast<unsigned long long>(id));
  return buf;
}

Result<void> opener_field(const Json& j, const char* name, std::uint64_t& field) {
  if (!j.contains(name)) {
    return ok();
  }
  const Json& v = j[name];
  // A negative number is not unsigned and ends in the error below.
  if (v.is_number_unsigned()) {
    field = v.get<std::uint64_t>();
    return ok();
  }
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    // At most 18 characters means at most 16 hex digits, which fit 64 bits, and the digits are
    // checked first, so stoull cannot throw. Shorter ids pass too: "0x1A" gives 26. A decimal
    // string is refused because the prefix is required.
    if (s.size() > 2 && s.size() <= 18 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
        s.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos) {
      field = std::stoull(s.substr(2), nullptr, 16);
      return ok();
    }
  }
  return invalid(std::string(name) + " must be an opener id (\"0x\" and 16 hex digits)");
}

Json exchange_to_json(const ExchangeState& x) {
  Json j;
  // Null stands for no answer, which stays distinct from an empty array, an answer of zero bytes.
  j["answer"] = x.answer ? Json(*x.answer) : Json(nullptr);
  j["answer_for"] = opener_to_json(x.answer_for);
  j["hdcp_armed"] = x.hdcp_armed;
  j["armed_by"] = opener_to_json(x.armed_by);
  j["interleaved"] = x.interleaved;
  return j;
}

Result<void> exchange_from_json(const Json& j, ExchangeState& x) {
  if (!j.is_object()) {
    return invalid("exchange must be an object");
  }
  if (j.contains("answer")) {
    const Json& a = j["answer"];
    if (a.is_null()) {
      x.answer.reset();
    } else if (!a.is_array() || a.size() > ExchangeState::kMaxAnswer) {
      return invalid("answer must be null or an array of at most " +
                     std::to_string(ExchangeState::kMaxAnswer) + " bytes");
    } else {
      // Collected aside and moved in at the end, so a bad byte leaves the previous answer whole.
      std::vector<std::uint8_t> bytes;
      for (const auto& b : a) {
        const auto byte = json_number(b, 255, "answer byte");
        if (!byte) {
          return byte.error();
        }
        bytes.push_back(static_cast<std::uint8_t>(*byte));
      }
      x.answer = std::move(bytes);
    }
  }
  // The three reads run before the result is tested, so valid ones take effect even when another
  // fails.
  if (auto read = all_of({opener_field(j, "answer_for", x.answer_for),
                          flag_field(j, "hdcp_armed", x.hdcp_armed),
                          opener_field(j, "armed_by", x.armed_by)});
      !read) {
    return read;
  }
  if (j.contains("interleaved")) {
    const auto n = json_number(j["interleaved"], 0xFFFFFFFFU, "interleaved");
    if (!n) {
      return n.error();
    }
    x.interleaved = *n;
  }
  return ok();
}

Json codec_port_to_json(const CodecPortState& p) {
  Json j;
  j["status"] = p.status;
  j["command"] = p.command;
  j["data"] = p.data;
  j["pending"] = p.pending;
  j["polls"] = p.polls;
  j["addressed_by"] = opener_to_json(p.addressed_by);
  j["data_by"] = opener_to_json(p.data_by);
  return j;
}

Result<void> codec_port_from_json(const Json& j, CodecPortState& p) {
  if (!j.is_object()) {
    return invalid("codec_port must be an object");
  }
  if (auto read = all_of(
          {byte_field(j, "status", p.status, 255), byte_field(j, "command", p.command, 255)});
      !read) {
    return read;
  }
  if (j.contains("data")) {
    const auto data = json_number(j["data"], 0xFFFFFFFFU, "data");
    if (!data) {
      return data.error();
    }
    p.data = *data;
  }
  if (auto pending = flag_field(j, "pending", p.pending); !pending) {
    return pending;
  }
  if (j.contains("polls")) {
    // The cap keeps the value well inside an int for the cast below.
    const auto polls = json_number(j["polls"], 1000000, "polls");
    if (!polls) {
      return polls.error();
    }
    p.polls = static_cast<int>(*polls);
  }
  return all_of(
      {opener_field(j, "addressed_by", p.addressed_by), opener_field(j, "data_by", p.data_by)});
}

}  // namespace

// Works in 64 bits until the range check, so a number too large for 32 bits is refused instead of
// wrapping: 4294967296 against a max of 0xFFFFFFFF is an error, not 0. Negative and fractional
// numbers, booleans and null end in the "must be a number" error.
Result<std::uint32_t> json_number(const Json& j, std::uint32_t max, const std::string& what) {
  std::uint64_t v = 0;
  if (j.is_number_unsigned()) {
    v = j.get<std::uint64_t>();
  } else if (j.is_number_integer() && j.get<std::int64_t>() >= 0) {
    v = static_cast<std::uint64_t>(j.get<std::int64_t>());
  } else if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const std::string digits = hex ? s.substr(2) : s;
    // Ten digits of either base fit 64 bits, so stoull cannot overflow. A bare "0x" is too short
    // to count as hex and fails on its "x"; "010" is decimal 10, since the base is given and not
    // deduced.
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
            std::string::npos) {
      return invalid(what + ": \"" + s + "\" is not a number");
    }
    v = std::stoull(digits, nullptr, hex ? 16 : 10);
  } else {
    return invalid(what + " must be a number or a \"0x..\" string");
  }
  if (v > max) {
    return invalid(what + " must be at most " + std::to_string(max));
  }
  return static_cast<std::uint32_t>(v);
}

// Writes every field that box_state_from_json knows, so a saved state restores fully even over a
// state that is not fresh, except that registers missing from the saved maps keep what the target
// had.
Json box_state_to_json(const BoxState& s) {
  Json j;
  j["hdcp"] = s.hdcp;
  j["headphone_volume"] = s.headphone_volume;
  j["mic_volume"] = s.mic_volume;
  j["aux_volume"] = s.aux_volume;
  j["headphone_mute"] = s.headphone_mute;
  j["mic_mute"] = s.mic_mute;
  j["aux_mute"] = s.aux_mute;
  j["headset"] = s.headset;
  j["aux"] = s.aux;
  j["aux_fallback"] = s.aux_fallback;
  Json b;
  b["chip_id"] = s.bridge.chip_id;
  b["registers"] = map_to_json(s.bridge.registers, 4);
  b["codec"] = s.bridge.codec;
  b["receiver"] = map_to_json(s.bridge.receiver, 2);
  b["controller"] = map_to_json(s.bridge.controller, 4);
  b["codec_port"] = codec_port_to_json(s.bridge.codec_port);
  j["bridge"] = b;
  j["exchange"] = exchange_to_json(s.exchange);
  return j;
}

// An empty object is valid and changes nothing. {"hdcp": 300} fails with "hdcp must be at most
// 255" and leaves hdcp as it was.
Result<void> box_state_from_json(const Json& j, BoxState& s) {
  if (!j.is_object()) {
    return invalid("a box state must be a JSON object");
  }
  if (auto read = all_of(
          {byte_field(j, "hdcp", s.hdcp, 255),
           byte_field(j, "headphone_volume", s.headphone_volume, 255),
           byte_field(j, "mic_volume", s.mic_volume, 255),
           byte_field(j, "aux_volume", s.aux_volume, 255),
           byte_field(j, "headphone_mute", s.headphone_mute, 255),
           byte_field(j, "mic_mute", s.mic_mute, 255), byte_field(j, "aux_mute", s.aux_mute, 255),
           byte_field(j, "headset", s.headset, 255), byte_field(j, "aux", s.aux, 255),
           byte_field(j, "aux_fallback", s.aux_fallback, 255)});
      !read) {
    return read;
  }
  if (j.contains("exchange")) {
    if (auto read = exchange_from_json(j["exchange"], s.exchange); !read) {
      return read;
    }
  }
  if (!j.contains("bridge")) {
    return ok();
  }
  const Json& b = j["bridge"];
  if (!b.is_object()) {
    return invalid("bridge must be an object");
  }
  if (b.contains("chip_id")) {
    const auto chip = json_number(b["chip_id"], 0xFFFFFFFFU, "chip_id");
    if (!chip) {
      return chip.error();
    }
    s.bridge.chip_id = *chip;
  }
  if (b.contains("registers")) {
    if (auto read = map_from_json(b["registers"], s.bridge.registers, "registers"); !read) {
      return read;
    }
  }
  if (b.contains("codec")) {
    const Json& c = b["codec"];
    // Matching the size exactly keeps the index below within the codec array; a partial list
    // cannot say which registers it means.
    if (!c.is_array() || c.size() != s.bridge.codec.size()) {
      return invalid("codec must be an array of 64 register values");
    }
    for (std::size_t i = 0; i < c.size(); ++i) {
      const auto value = json_number(c[i], 0xFFFF, "codec value");
      if (!value) {
        return value.error();
      }
      // Written one at a time, so a bad value at index 10 leaves 0 to 9 already replaced.
      s.bridge.codec[i] = static_cast<std::uint16_t>(*value);
    }
  }
  if (b.contains("receiver")) {
    if (auto read = map_from_json(b["receiver"], s.bridge.receiver, "receiver"); !read) {
      return read;
    }
  }
  if (b.contains("controller")) {
    if (auto read = map_from_json(b["controller"], s.bridge.controller, "controller"); !read) {
      return read;
    }
  }
  if (b.contains("codec_port")) {
    return codec_port_from_json(b["codec_port"], s.bridge.codec_port);
  }
  return ok();
}

}  // namespace qorvane::sim
