/*
 * Runs the commands of the command line against one open box and turns each result into an
 * Outcome: JSON for programs, text lines for people and, on trouble, a Failure carrying the exit
 * code. open_box comes first, since it fills the listing, the probe result and the index of the
 * open box in the shared Context. The commands on the open box then go through on_box, which
 * presets their JSON and runs their own step only when a box is open. Writes of the HDCP key, a
 * volume or a mute are read back, and a choice the user made is also stored for later restores.
 * cmd_list opens and closes the boxes itself, and cmd_config works without a Context.
 */
#include "cli/commands.h"

#include "app/restore.h"
#include "cli/device_json.h"
#include "cli/exit_codes.h"

namespace qorvane::cli {
namespace {

using Json = nlohmann::ordered_json;
using device::AudioChannel;
using device::DeviceType;
using device::Jack;

using device::JackState;

// The word of a channel in texts and JSON keys: "headphone", "mic", "aux".
std::string key_of(AudioChannel c) { return std::string(device::channel_model(c).key); }

// Gathers what the failure texts depend on. The type is filled in only while a box is open,
// because device_type() has no box to describe otherwise; f.type then keeps its default.
FailureContext failure_context(const Context& c) {
  FailureContext f;
  if (c.connected()) {
    f.type = c.device.device_type();
  }
  f.config = c.config;
  f.if_permitted = c.if_permitted;
  f.settings_file = c.settings_file;
  f.looked_for = c.looked_for;
  return f;
}

// Builds the failure for a run without an open box. An unmatched --device is answered first and
// from the listing alone, for example "No connected box matches --device 5 (1 box is connected)".
// In the other case c.probe.why_not supplies the reason, so a caller with a better reason has to
// put it there before calling, as cmd_list does.
Outcome no_box(Context& c) {
  if (c.selector_unmatched) {
    Outcome o;
    o.json["device"] = nullptr;
    const std::size_t n = c.boxes.size();
    o.failure = Failure{"not_connected",
                        "No connected box matches --device " + c.selector + " (" +
                            std::to_string(n) + (n == 1 ? " box is" : " boxes are") +
                            " connected). Run 'qorvane-cli list' to see each box's index, "
                            "identity, bus position and nodes.",
                        kExitNoBox};
    return o;
  }
  std::vector<app::DeviceIdentity> on_bus;
  for (std::size_t i = 0; i < c.identities.size(); ++i) {
    const app::DeviceIdentity& id = c.identities[i];
    // Collects the configured identities the bus does show, so that the failure can tell a box
    // that is plugged in but did not open from one that is absent.
    if (c.device.usb_present({id.vendor_id, id.product_id})) {
      on_bus.push_back(id);
    }
  }
  Outcome o;
  o.json["device"] = nullptr;
  o.failure = no_box_failure(c.identities, on_bus, c.probe.why_not, failure_context(c));
  return o;
}

// The outcome of a command that failed while trying to do `attempt`.
void fail(Outcome& o, const Context& c, const Error& error, const std::string& attempt) {
  o.failure = command_failure(error, attempt, failure_context(c));
}

// The HID-only box needs to know which command set it answers before the first HDCP access;
// one that cannot be asked counts as taking raw reports only.
void check_command_set(Context& c) {
  // The flag is set even when the box could not be asked, so a Context asks at most once here and
  // then stays with kRawOnly. cmd_restore sets the same flag when the restore has already found
  // out the command set.
  if (c.device.device_type() == DeviceType::kHidOnly && !c.command_set_checked) {
    c.device.use_command_set(c.device.command_set().value_or(device::CommandSet::kRawOnly));
    c.command_set_checked = true;
  }
}

// A value read from the box as JSON; null when it is not known.
template <typename T>
Json json_of(const Result<T>& read) {
  return read ? Json(*read) : Json(nullptr);
}
// Being no template, this overload is preferred to the one above for a model code, so the JSON
// gets the bare value and not the ModelCode object.
Json json_of(const Result<device::ModelCode>& read) {
  return read ? Json(read->value) : Json(nullptr);
}
Json json_of(const device::Answer<device::Step>& read) { return json_of(read.result()); }
// Also preferred to the template: the jack state goes through device::plugged() instead of
// appearing as a raw enumerator.
Json json_of(const device::Answer<JackState>& read) {
  const Result<JackState> state = read.result();
  return state ? Json(device::plugged(*state)) : Json(nullptr);
}

int type_number(const device::DeviceControl& d) {
  return device::device_type_number(d.device_type());
}

std::string text_of(const Json& j) { return j.is_null() ? "unknown" : j.dump(); }

// An on/off value for people: the words for true and false, or "unknown".
std::string flag_text(const Json& j, const char* yes = "on", const char* no = "off") {
  // Accepts null or a boolean only; get<bool>() throws on a number or a string. Null has to be
  // tested first for the same reason.
  return j.is_null() ? "unknown" : j.get<bool>() ? yes : no;
}

// Whether a restore gives the open box a stored value of a kind its type takes writes of.
bool restorable(const Context& c, bool type_takes) {
  return app::restore_gives(c.device.device_type(), type_takes);
}

// A value the user set is also stored for the next restore, whatever the box said, where a
// restore can give it to the box (`restorable`). The outcome says what became of it: the
// box's failure comes first; a value the box took but that could not be stored is a failure
// of its own.
void keep(Context& c, Outcome& o, std::string_view name, std::uint32_t value, bool restorable) {
  // A value that no restore would give back is never stored. The user is told so only when the box
  // failed too, since otherwise the box has taken the value and nothing is lost.
  if (!restorable) {
    if (o.failure) {
      o.failure->message += " Nothing was stored: no restore gives this value to this box.";
    }
    return;
  }
  // The store is tried before the box's failure is looked at, so a choice survives a box that did
  // not take it. In that case only the message grows; the exit code remains that of the box's
  // failure, even if storing failed as well.
  const Result<void> stored = c.state.store(name, value);
  if (o.failure) {
    o.failure->message +=
        stored ? " The choice is stored and goes to the box at the next restore."
               : " It could not be stored either (" + stored.error().describe() + ").";
    return;
  }
  if (!stored) {
    o.failure = Failure{"not_kept",
                        "The box took the value, but it could not be stored for the next "
                        "restore (" +
                            stored.error().describe() +
                            "). Check that the folder of your settings is yours and writable, "
                            "and that the disk is not full.",
                        kExitNotKept};
  }
}

// The reads of `status`: each value, and what went wrong with those the box's type takes.
class StatusReads {
 public:
  explicit StatusReads(const Context& c) : c_(c) {}

  template <typename Read>
  Json take(const Read& read, const std::string& what) {
    // Remembers the name of the reading that caused the tally's first failure. Asking for
    // first_failure() as well keeps a reading the tally skips as unsupported from lending its name
    // to a later failure. finish() dereferences first_what_ as soon as the tally holds a failure,
    // so both must be recorded in the same call.
    if (!tally_.count(read_status(read)) && !first_what_ && tally_.first_failure()) {
      first_what_ = what;
    }
    return json_of(read);
  }

  // Any value the box's type has that could not be read makes the status a failure.
  void finish(Outcome& o) const {
    if (!tally_.first_failure()) {
      return;
    }
    fail(o, c_, *tally_.first_failure(), "read the " + *first_what_);
    // Needs the failure that fail() has just set. With failed() at 2 and transfers() at 9 it adds
    // " 2 of 9 readings failed; they show as unknown."
    o.failure->message += " " + std::to_string(tally_.failed()) + " of " +
                          std::to_string(tally_.transfers()) +
                          " readings failed; they show as unknown.";
  }

 private:
  template <typename T>
  static Result<void> read_status(const Result<T>& read) {
    // The tally needs only success or the error, so the value is dropped here; an Answer already
    // carries that status separately.
    return read ? ok() : Result<void>(read.error());
  }
  template <typename T>
  static Result<void> read_status(const device::Answer<T>& read) {
    return read.status;
  }

  const Context& c_;
  TransferTally tally_{TransferTally::Unsupported::kSkipped};
  std::optional<std::string> first_what_;
};

// The device object of the open box; a box the listing does not hold shows its type alone.
Json open_device_json(const Context& c) {
  // c.box is an index into c.boxes, not a pointer, so the listing must not be reordered or rebuilt
  // once a box has been chosen.
  if (c.box) {
    return device_json(c.boxes[*c.box], c.device.device_type());
  }
  return {{"index", nullptr},   {"vid", nullptr},
          {"pid", nullptr},     {"type", device::device_type_number(c.device.device_type())},
          {"product", nullptr}, {"serial", nullptr},
          {"bus", nullptr},     {"nodes", Json::array()}};
}

// "#1 2e7a:0c01 at 1-2 (/dev/hidraw3)".
std::string box_text(const app::ConnectedBox& box) {
  const UsbDeviceInfo& u = box.usb;
  std::string text = "#" + std::to_string(box.index) + " " + usb_id_text(u.vendor_id) + ":" +
                     usb_id_text(u.product_id);
  // Unknown parts are left out, not shown as empty: with neither a bus position nor nodes the text
  // is just "#1 2e7a:0c01".
  if (!u.bus.empty()) {
    text += " at " + u.bus;
  }
  std::string nodes;
  for (const auto& node : u.nodes) {
    nodes += (nodes.empty() ? "" : ", ") + node;
  }
  return nodes.empty() ? text : text + " (" + nodes + ")";
}

// One line: "HDCP read/write, save, volume headphone 0-27 mic 0-14 aux 0-6, mute, jacks ...".
std::string capabilities_text(const device::DeviceCapabilities& caps) {
  std::vector<std::string> parts;
  if (caps.hdcp_read || caps.hdcp_write) {
    parts.push_back(std::string("HDCP ") + (caps.hdcp_read && caps.hdcp_write ? "read/write"
                                            : caps.hdcp_read                  ? "read"
                                                                              : "write"));
  }
  if (caps.save) {
    parts.emplace_back("save");
  }
  // Each entry brings its own leading space, so the heading can be put in front without a
  // separator. A box with volume 0-14 on the mic alone gives " mic 0-14" and then "volume mic
  // 0-14"; a string still empty after the loop drops its whole part.
  std::string volumes;
  std::string mutes;
  for (const AudioChannel ch : device::kAudioChannels) {
    const device::ChannelCapabilities& cc = caps.channel(ch);
    if (cc.volume) {
      volumes += " " + key_of(ch) + " " + std::to_string(cc.volume->min) + "-" +
                 std::to_string(cc.volume->max);
    }
    if (cc.mute) {
      mutes += " " + key_of(ch);
    }
  }
  if (!volumes.empty()) {
    parts.push_back("volume" + volumes);
  }
  if (!mutes.empty()) {
    parts.push_back("mute" + mutes);
  }
  std::string jacks;
  // std::pair's deduction turns the literals into const char*, so the three pairs have one common
  // type, which the braced list needs although the literals differ in length.
  for (const auto& [has, name] :
       {std::pair{caps.headset_jack, " headset"}, std::pair{caps.aux_jack, " aux"},
        std::pair{caps.aux_fallback, " aux-fallback"}}) {
    if (has) {
      jacks += name;
    }
  }
  if (!jacks.empty()) {
    parts.push_back("jacks" + jacks);
  }
  std::string text;
  for (const auto& p : parts) {
    text += (text.empty() ? "" : ", ") + p;
  }
  return text.empty() ? "none" : text;
}

// After a write, what the box holds now: the value read back, or the read's failure.
template <typename T>
void read_back(Outcome& o, const Context& c, const Result<T>& read, Json& field,
               const std::string& what) {
  // A failed read leaves null in the field and sets o.failure. Callers rely on that pairing: they
  // test o.failure before calling get<bool>() on the field, which would throw on null.
  field = json_of(read);
  if (!read) {
    fail(o, c, read.error(), "read back the " + what + " after setting it");
  }
}

// Switches the HDCP key and answers with what the box holds afterwards; `attempt` names the
// switch in a failure ("switch the HDCP key on").
void switch_hdcp(Context& c, Outcome& o, bool on, const std::string& attempt) {
  // Set to null first, so a write that fails leaves the state unknown in the JSON and not the
  // value that was asked for.
  o.json["hdcp"] = nullptr;
  const Result<void> written = c.device.write_hdcp(on);
  if (!written) {
    fail(o, c, written.error(), attempt);
    return;
  }
  read_back(o, c, c.device.read_hdcp(), o.json["hdcp"], "HDCP key setting");
}

// The shape of every command on the open box: without a box, the failure with the command's
// values as null; with one, the device object and the values as null, then what `run` reads
// and writes fills them in.
template <typename Run>
Outcome on_box(Context& c, Json unknown_values, Run run) {
  // no_box() runs only without an open box, and its failure is what ends the command then, as
  // `run` is skipped.
  Outcome o = c.connected() ? Outcome{} : no_box(c);
  o.json["device"] = c.connected() ? open_device_json(c) : Json(nullptr);
  // All keys exist before `run` starts, so it may return early at any failure and the JSON still
  // has its full shape. As ordered_json keeps insertion order, the keys also come out in the order
  // given here. The values can be moved out because the parameter is a copy.
  for (auto& [key, value] : unknown_values.items()) {
    o.json[key] = std::move(value);
  }
  if (c.connected()) {
    run(o);
  }
  return o;
}

// What a restore did with each value, for people: "HDCP off; volume mic 7; mute aux on".
struct RestoreLines {
  std::vector<std::string> hdcp, volumes, mutes;

  std::string joined() const {
    std::string text;
    // Appends one group and skips an empty one, so no heading stands without values. Volumes
    // "headphone 20" and "mic 7" with mute "aux on" give "volume headphone 20, mic 7; mute aux
    // on"; with nothing in any group the text stays empty and the callers put in "none" or
    // "nothing".
    const auto add = [&](const std::string& head, const std::vector<std::string>& items) {
      if (items.empty()) {
        return;
      }
      std::string part = head;
      for (std::size_t i = 0; i < items.size(); ++i) {
        part += (i == 0 ? " " : ", ") + items[i];
      }
      text += (text.empty() ? "" : "; ") + part;
    };
    add("HDCP", hdcp);
    add("volume", volumes);
    add("mute", mutes);
    return text;
  }
};

// The stored values that apply to the open box (those a restore gives it), as JSON and as
// one line for people.
Json stored_json(const Context& c, std::string& text) {
  const app::StoredChoices choices = app::stored_choices(c.state, c.device.device_type());
  Json j = {{"key", c.state.key_name()},
            {"hdcp", choices.hdcp ? Json(*choices.hdcp) : Json(nullptr)},
            {"volume", Json::object()},
            {"mute", Json::object()}};
  RestoreLines lines;
  const auto on_off = [](bool b) { return std::string(b ? "on" : "off"); };
  if (choices.hdcp) {
    lines.hdcp.push_back(on_off(*choices.hdcp));
  }
  for (const AudioChannel ch : device::kAudioChannels) {
    // The enumerator's number is the position in both arrays, so the order of AudioChannel and of
    // the stored choices has to agree. at() throws if a channel is added without a place for it.
    const auto i = static_cast<std::size_t>(ch);
    const auto& step = choices.volumes.at(i);
    const auto& muted = choices.mutes.at(i);
    j["volume"][key_of(ch)] = step ? Json(*step) : Json(nullptr);
    j["mute"][key_of(ch)] = muted ? Json(*muted) : Json(nullptr);
    if (step) {
      lines.volumes.push_back(key_of(ch) + " " + std::to_string(*step));
    }
    if (muted) {
      lines.mutes.push_back(key_of(ch) + " " + on_off(*muted));
    }
  }
  const std::string joined = lines.joined();
  // With only mic volume 7 stored, this reads "volume mic 7 (kept for ", the key name, and then
  // the ending for the box's type. The ending differs for the HID-only box because it keeps its
  // settings by itself.
  text = (joined.empty() ? std::string("none") : joined) + " (kept for " + c.state.key_name() +
         (c.device.device_type() == DeviceType::kHidOnly ? "; this box keeps its own settings)"
                                                         : "; given to the box at each restore)");
  return j;
}

}  // namespace

void open_box(Context& c, const std::optional<app::BoxSelector>& selector,
              std::atomic<bool>& present) {
  // The listing has to come before any opening: the selector is looked up in it, and without a
  // selector box_of_open_device() finds the probed box in it.
  c.boxes = app::list_connected_boxes(c.device, c.identities);
  if (!selector) {
    c.probe = app::probe_configured_devices(c.device, c.identities, present);
    c.box = app::box_of_open_device(c.device, c.boxes, c.probe);
    return;
  }
  const std::optional<std::size_t> chosen = app::find_box(c.boxes, *selector);
  // No other box is tried in place of the one that was named. `present` is cleared and nothing is
  // opened, and the flag makes no_box() name the selector in its message.
  if (!chosen) {
    c.selector_unmatched = true;
    present = false;
    return;
  }
  c.probe = app::open_connected_box(c.device, c.boxes[*chosen], present);
  // c.box is set only after a successful opening. On failure it stays empty while c.probe keeps
  // the reason for no_box().
  if (c.probe.found()) {
    c.box = chosen;
  }
}

// Lists the boxes with the type of each one that can be opened. Afterwards no box is open,
// although c.probe and c.box may still describe the one open_box() had opened, so a command that
// goes through on_box() must not follow on the same Context without a new open_box().
Outcome cmd_list(Context& c) {
  Outcome o;
  Json ids = Json::array();
  for (std::size_t i = 0; i < c.identities.size(); ++i) {
    const auto& id = c.identities[i];
    ids.push_back(identity_json(id.vendor_id, id.product_id));
  }
  if (c.boxes.empty()) {
    c.boxes = app::list_connected_boxes(c.device, c.identities);
  }
  // Each box is opened on its own to tell its type, then closed again.
  c.device.close();
  Json boxes = Json::array();
  bool any_opened = false;
  std::optional<Error> why_not;
  for (const app::ConnectedBox& box : c.boxes) {
    // A throwaway flag: the box is closed again within the same pass, so its presence means
    // nothing to the rest of the program.
    std::atomic<bool> present{false};
    const app::ProbeResult opened = app::open_connected_box(c.device, box, present);
    any_opened = any_opened || opened.found();
    if (opened.why_not) {
      app::keep_most_telling(why_not, *opened.why_not);
    }
    // The type has to be copied before close(), since it is asked of the device that is open at
    // the moment. A box that did not open has no type and shows as "?".
    const std::optional<DeviceType> type =
        opened.found() ? std::optional<DeviceType>(c.device.device_type()) : std::nullopt;
    c.device.close();
    boxes.push_back(device_json(box, type));
    const UsbDeviceInfo& u = box.usb;
    // A box with little known about it reads "1  2e7a:0c01  type ?  (no product name)  bus
    // unknown". Serial, nodes and the reason it did not open are added only when there are any.
    std::string line = std::to_string(box.index) + "  " + usb_id_text(u.vendor_id) + ":" +
                       usb_id_text(u.product_id) + "  type " +
                       (type ? std::to_string(device::device_type_number(*type)) : "?") + "  " +
                       (u.product ? "\"" + *u.product + "\"" : "(no product name)") + "  bus " +
                       (u.bus.empty() ? "unknown" : u.bus);
    if (u.serial) {
      line += "  serial " + *u.serial;
    }
    for (const auto& node : u.nodes) {
      line += "  " + node;
    }
    if (!type && opened.why_not) {
      line += "  (cannot be opened: " + opened.why_not->describe() + ")";
    }
    o.text.push_back(line);
  }
  o.json["boxes"] = boxes;
  o.json["identities"] = ids;
  std::string id_words;
  for (const auto& id : ids) {
    id_words += (id_words.empty() ? "" : ", ") + id["vid"].get<std::string>() + ":" +
                id["pid"].get<std::string>();
  }
  o.text.push_back("Configured identities: " + (id_words.empty() ? "none" : id_words) + " (" +
                   (c.settings_file ? "from " + *c.settings_file
                                    : "no settings file was found; looked for " + c.looked_for) +
                   ")");
  // Boxes none of which could be opened fail as the probe would, with the most telling
  // reason (a box this user may not open gets the permission advice).
  if (!any_opened) {
    // no_box() takes its reason from c.probe, so the one gathered in the loop is put there first.
    // Only the failure is taken over, which keeps the boxes and identities already in o.json. An
    // empty listing ends up here too, then without a reason.
    c.probe.why_not = why_not;
    o.failure = no_box(c).failure;
  }
  return o;
}

// Reports without ever setting a failure: a missing settings file or ignored entries are part of
// the answer, and the exit code stays 0.
Outcome cmd_config(const app::SettingsLocation& location, app::Settings& settings,
                   const app::DeviceIdentityList& identities,
                   const std::vector<app::SettingsWarning>& warnings) {
  Outcome o;
  Json looked = Json::array();
  for (const auto& place : location.looked) {
    looked.push_back(place.string());
  }
  o.json["file"] = location.file ? Json(location.file->string()) : Json(nullptr);
  o.json["looked"] = looked;
  if (location.file) {
    o.text.push_back("Settings file: " + location.file->string());
  } else {
    o.text.push_back("No settings file was found. Looked for:");
    for (const auto& place : location.looked) {
      o.text.push_back("  " + place.string());
    }
  }
  Json ids = Json::array();
  o.text.push_back("Identities (" + std::to_string(identities.size()) + "):");
  for (std::size_t i = 0; i < identities.size(); ++i) {
    const auto& id = identities[i];
    ids.push_back(identity_json(id.vendor_id, id.product_id));
    o.text.push_back("  " + std::to_string(i) + "  " + identity_text(id));
  }
  o.json["identities"] = ids;
  const bool hdcp = settings.read_hdcp_default();
  o.json["hdcp_default"] = hdcp;
  o.text.push_back(std::string("HDCP default (Enable_HDCP_KEY): ") + (hdcp ? "on" : "off"));
  Json warned = Json::array();
  // The heading appears only when something was ignored, whereas the JSON always has "warnings",
  // as an empty array if need be.
  if (!warnings.empty()) {
    o.text.push_back("Ignored:");
  }
  for (const auto& w : warnings) {
    warned.push_back({{"key", w.key}, {"message", w.message}});
    o.text.push_back("  " + w.message);
  }
  o.json["warnings"] = warned;
  return o;
}

Outcome cmd_status(Context& c) {
  const auto per_channel = [] {
    Json j = Json::object();
    for (const AudioChannel ch : device::kAudioChannels) {
      j[key_of(ch)] = nullptr;
    }
    return j;
  };
  // Has the same nesting as a successful answer, with null in each place, so a reader of the JSON
  // finds the same keys whether or not a box is open.
  Json unknown = {{"model_code", nullptr},
                  {"hdcp", nullptr},
                  {"volume", per_channel()},
                  {"mute", per_channel()},
                  {"jacks", {{"headset", nullptr}, {"aux", nullptr}, {"aux_fallback", nullptr}}},
                  {"stored", nullptr}};
  return on_box(c, std::move(unknown), [&](Outcome& o) {
    auto& d = c.device;
    StatusReads reads(c);
    // Read outside of `reads` on purpose of the result: a model code that cannot be read shows as
    // unknown but does not turn the status into a failure.
    o.json["model_code"] = json_of(d.model_code());
    check_command_set(c);
    o.json["hdcp"] = reads.take(d.read_hdcp(), "HDCP key setting");
    for (const AudioChannel ch : device::kAudioChannels) {
      o.json["volume"][key_of(ch)] = reads.take(d.read_volume(ch), key_of(ch) + " volume");
    }
    for (const AudioChannel ch : device::kAudioChannels) {
      o.json["mute"][key_of(ch)] = reads.take(d.read_mute(ch), key_of(ch) + " mute state");
    }
    Json& jacks = o.json["jacks"];
    jacks["headset"] = reads.take(d.read_jack(Jack::kHeadset), "headset jack");
    jacks["aux"] = reads.take(d.read_jack(Jack::kAux), "auxiliary jack");
    jacks["aux_fallback"] =
        reads.take(d.read_jack(Jack::kAuxFallback), "auxiliary jack's fallback status");
    // Has to follow the last take(), or later failures would be missing from the counts. The text
    // below is built even after a failure, so the readings that did succeed are still shown.
    reads.finish(o);
    std::string stored_text;
    o.json["stored"] = stored_json(c, stored_text);

    // On a const Json, operator[] must not be given a missing key. The keys used below all come
    // from `unknown`, so a new line here needs its key there as well.
    const Json& j = o.json;
    // A null `yes` selects plain values, as for the volumes: "headphone 20, mic unknown".
    // Otherwise the values are booleans and get the two words.
    const auto per_channel_text = [&](const char* key, const char* yes, const char* no) {
      std::string text;
      for (const AudioChannel ch : device::kAudioChannels) {
        const Json& v = j[key][key_of(ch)];
        text += (text.empty() ? "" : ", ") + key_of(ch) + " " +
                (yes != nullptr ? flag_text(v, yes, no) : text_of(v));
      }
      return text;
    };
    o.text = {
        "device type:   " + std::to_string(type_number(d)),
        "model code:    " + text_of(j["model_code"]),
        "HDCP key:      " + flag_text(j["hdcp"]),
        "volume:        " + per_channel_text("volume", nullptr, nullptr),
        "muted:         " + per_channel_text("mute", "yes", "no"),
        "headset:       " + flag_text(j["jacks"]["headset"], "plugged in", "not plugged in"),
        "aux input:     " + flag_text(j["jacks"]["aux"], "plugged in", "not plugged in") +
            " (fallback " + flag_text(j["jacks"]["aux_fallback"]) + ")",
        "takes:         " + supported_commands(d.device_type()),
        "capabilities:  " + capabilities_text(device::capabilities_of(d.device_type())),
        "stored:        " + stored_text,
    };
    // Inserted last because the assignment above replaces the whole list; an earlier line would be
    // lost.
    if (c.box) {
      o.text.insert(o.text.begin(), "box:           " + box_text(c.boxes[*c.box]));
    }
  });
}

// The answer follows from the device type through capabilities_of(); no setting is read from the
// box.
Outcome cmd_capabilities(Context& c) {
  return on_box(c, {{"capabilities", nullptr}}, [&](Outcome& o) {
    const DeviceType type = c.device.device_type();
    const device::DeviceCapabilities caps = device::capabilities_of(type);
    o.json["capabilities"] = capabilities_json(caps);
    const auto yes_no = [](bool b) { return std::string(b ? "yes" : "no"); };
    o.text.push_back("device type " + std::to_string(device::device_type_number(type)) +
                     (c.box ? ", box " + box_text(c.boxes[*c.box]) : std::string()));
    o.text.push_back("HDCP key:      read " + yes_no(caps.hdcp_read) + ", write " +
                     yes_no(caps.hdcp_write));
    o.text.push_back("save:          " + yes_no(caps.save));
    for (const AudioChannel ch : device::kAudioChannels) {
      const device::ChannelCapabilities& cc = caps.channel(ch);
      std::string line = key_of(ch) + ":";
      // Pads to the width of the other labels: "mic:" has 4 characters and gets 11 spaces, in line
      // with "HDCP key:" and its 6. A key longer than 14 characters would be cut by resize().
      line.resize(15, ' ');
      line += "volume " +
              (cc.volume ? std::to_string(cc.volume->min) + "-" + std::to_string(cc.volume->max)
                         : std::string("no")) +
              ", mute " + yes_no(cc.mute);
      o.text.push_back(line);
    }
    o.text.push_back("jacks:         headset " + yes_no(caps.headset_jack) + ", aux " +
                     yes_no(caps.aux_jack) + ", aux fallback " + yes_no(caps.aux_fallback));
  });
}

// Without a value it only reads and returns before keep(), so asking never changes what is stored.
// With one it switches, reads back and then stores the value asked for, not the one read back.
Outcome cmd_hdcp(Context& c, std::optional<bool> on) {
  return on_box(c, {{"hdcp", nullptr}}, [&](Outcome& o) {
    check_command_set(c);
    if (!on) {
      const Result<bool> read = c.device.read_hdcp();
      o.json["hdcp"] = json_of(read);
      if (read) {
        o.text.push_back(*read ? "HDCP key on" : "HDCP key off");
      } else {
        fail(o, c, read.error(), "read the HDCP key setting");
      }
      return;
    }
    switch_hdcp(c, o, *on, std::string("switch the HDCP key ") + (*on ? "on" : "off"));
    if (!o.failure) {
      o.text.push_back(std::string("HDCP key ") + (o.json["hdcp"].get<bool>() ? "on" : "off"));
    }
    // Stored whatever the box answered, as the check box does.
    keep(c, o, app::value_name::kHdcp, *on ? 1U : 0U,
         restorable(c, device::capabilities_of(c.device.device_type()).hdcp_write));
  });
}

Outcome cmd_volume(Context& c, AudioChannel channel, std::optional<VolumeChange> change) {
  const device::ChannelModel& ch = device::channel_model(channel);
  const std::string name = key_of(channel);
  return on_box(c, {{"volume", {{name, nullptr}}}}, [&](Outcome& o) {
    // ordered_json holds its members in a vector, so adding a key can move the others. This
    // reference stays valid because on_box() has already created both levels and nothing below
    // adds a key to them.
    Json& value = o.json["volume"][name];
    int current = 0;
    // Only a query or a relative change needs the present step. An absolute change skips the read,
    // so a box whose volume cannot be read can still be set. If the read fails for a relative
    // change, the command ends before writing or storing, as there is no step to start from.
    if (!change || change->relative) {
      const Result<device::Step> read = c.device.read_volume(channel).result();
      value = json_of(read);
      if (!read) {
        fail(o, c, read.error(), "read the " + name + " volume");
        return;
      }
      current = *read;
      if (!change) {
        o.text.push_back(name + " volume " + std::to_string(current));
        return;
      }
    }
    const int step = change->target(current, ch.range.max);
    const Result<void> written = c.device.write_volume(channel, static_cast<device::Step>(step));
    // A relative change has left the old step in the JSON. It is cleared because the write may
    // have altered it, so after a failed write or read-back the volume shows as null and not as an
    // outdated number.
    value = nullptr;
    if (written) {
      read_back(o, c, c.device.read_volume(channel).result(), value, name + " volume");
      if (!o.failure) {
        o.text.push_back(name + " volume set to " + value.dump());
      }
    } else {
      fail(o, c, written.error(), "set the " + name + " volume to " + std::to_string(step));
    }
    // Stores the step that was asked for, even if the box refused it or reads back another.
    // target() must not go below 0, since the cast would turn -1 into 4294967295.
    keep(c, o, ch.volume_value, static_cast<std::uint32_t>(step),
         restorable(
             c,
             device::capabilities_of(c.device.device_type()).channel(channel).volume.has_value()));
  });
}

Outcome cmd_mute(Context& c, AudioChannel channel, std::optional<bool> muted) {
  const device::ChannelModel& ch = device::channel_model(channel);
  const std::string name = key_of(channel);
  return on_box(c, {{"mute", {{name, nullptr}}}}, [&](Outcome& o) {
    Json& value = o.json["mute"][name];
    if (!muted) {
      const Result<bool> read = c.device.read_mute(channel);
      value = json_of(read);
      if (read) {
        o.text.push_back(name + (*read ? " muted" : " not muted"));
      } else {
        fail(o, c, read.error(), "read the " + name + " mute state");
      }
      return;
    }
    // `value` is still the null from on_box() here, so a failed write leaves the mute state
    // unknown in the JSON.
    const Result<void> written = c.device.write_mute(channel, *muted);
    if (written) {
      read_back(o, c, c.device.read_mute(channel), value, name + " mute state");
      if (!o.failure) {
        o.text.push_back(name + (value.get<bool>() ? " muted" : " unmuted"));
      }
    } else {
      fail(o, c, written.error(), std::string(*muted ? "mute" : "unmute") + " the " + name);
    }
    // Runs after both branches, so the choice is kept after a failed write too, provided the type
    // takes mute on this very channel.
    keep(c, o, ch.mute_value, *muted ? 1U : 0U,
         restorable(c, device::capabilities_of(c.device.device_type()).channel(channel).mute));
  });
}

Outcome cmd_save(Context& c) {
  return on_box(c, Json::object(), [&](Outcome& o) {
    const Result<void> saved = c.device.save_settings();
    if (saved) {
      // A box without a save command gets its own message and exit code, because it keeps its
      // settings anyway and there is nothing to try again. Other errors take the common path
      // through fail().
      o.text.push_back("The box stored its settings.");
    } else if (saved.error().kind == ErrorKind::kNotSupported) {
      o.failure = Failure{"not_supported",
                          "This box (device type " + std::to_string(type_number(c.device)) +
                              ") keeps its settings by itself; it has no save command.",
                          kExitNotTaken};
    } else {
      fail(o, c, saved.error(), "make the box store its settings");
    }
  });
}

Outcome cmd_restore(Context& c) {
  return on_box(c, Json::object(), [&](Outcome& o) {
    app::MuteStates mutes;
    const app::RestoredState r = app::restore_and_apply_state(c.device, c.state, mutes);
    // A command set found during the restore counts as checked, so check_command_set() does not
    // ask the box again; a flag that was already set is never taken back.
    c.command_set_checked = c.command_set_checked || r.command_set.has_value();
    const auto box_json = [](const auto& value) {
      return value.box ? Json(*value.box) : Json(nullptr);
    };
    o.json["model_code"] = r.model_code ? Json(r.model_code->value) : Json(nullptr);
    o.json["values_key"] = c.state.key_name();
    o.json["hdcp"] = box_json(r.hdcp);
    Json volume = Json::object();
    Json mute = Json::object();
    // "volume" and "mute" are present even when empty, while "hdcp" is added only if it was sent.
    // A missing key therefore means that the value was not sent.
    Json sent = {{"volume", Json::object()}, {"mute", Json::object()}};
    RestoreLines sent_text;
    RestoreLines read_text;
    // A value the box holds goes to the lines of what was sent or only read, and a sent one
    // also to `sent_in[key]`.
    const auto account = [&](const auto& value, std::vector<std::string> RestoreLines::*kind,
                             const std::string& words, Json& sent_in, const std::string& key) {
      // A value without a box state appears in neither line; in the JSON it is null under its own
      // key and absent from "sent".
      if (!value.box) {
        return;
      }
      ((value.sent ? sent_text : read_text).*kind).push_back(words);
      if (value.sent) {
        sent_in[key] = *value.box;
      }
    };
    const auto on_off = [](bool b) { return std::string(b ? "on" : "off"); };
    // The words are made before account() can look at the value, so value_or() is needed to avoid
    // reading an empty optional; its substitute is never shown. A sent HDCP value of false gives
    // "HDCP off" in the sent line and false in `sent`, while a mic step 7 that was only read goes
    // to the read line alone.
    account(r.hdcp, &RestoreLines::hdcp, on_off(r.hdcp.box.value_or(false)), sent, "hdcp");
    for (const AudioChannel ch : device::kAudioChannels) {
      const auto& v = r.volume(ch);
      const auto& m = r.mute(ch);
      volume[key_of(ch)] = box_json(v);
      mute[key_of(ch)] = box_json(m);
      account(v, &RestoreLines::volumes, key_of(ch) + " " + std::to_string(v.box.value_or(0)),
              sent["volume"], key_of(ch));
      account(m, &RestoreLines::mutes, key_of(ch) + " " + on_off(m.box.value_or(false)),
              sent["mute"], key_of(ch));
    }
    o.json["volume"] = volume;
    o.json["mute"] = mute;
    o.json["sent"] = sent;
    o.json["transfers"] = r.tally.transfers();
    o.json["failed_transfers"] = r.tally.failed();
    // The JSON is complete by now, so a partly failed restore still reports each value and both
    // counts. Only the lines for people are left out, and the message gives the counts in their
    // place.
    if (const auto& failure = r.tally.first_failure()) {
      fail(o, c, *failure, "restore the stored settings");
      o.failure->message += " " + std::to_string(r.tally.failed()) + " of " +
                            std::to_string(r.tally.transfers()) + " transfers failed.";
      return;
    }
    const std::string sent_line = sent_text.joined();
    const std::string read_line = read_text.joined();
    o.text.push_back("sent:   " + (sent_line.empty() ? std::string("nothing") : sent_line));
    o.text.push_back("read:   " + (read_line.empty() ? std::string("nothing") : read_line));
    o.text.push_back("values: stored for " + c.state.key_name());
  });
}

// Switches the key to the default from the settings. Unlike cmd_hdcp it does not call keep(), so a
// stored HDCP choice is left as it was.
Outcome cmd_default(Context& c) {
  return on_box(c, {{"hdcp", nullptr}}, [&](Outcome& o) {
    // Has to come before switch_hdcp(), which writes and reads the HDCP key and so needs the
    // command set of a HID-only box to be settled.
    check_command_set(c);
    const bool enable = c.settings.read_hdcp_default();
    switch_hdcp(
        c, o, enable,
        std::string("switch the HDCP key to the default (") + (enable ? "on" : "off") + ")");
    if (!o.failure) {
      o.text.push_back(std::string("HDCP key set to the default: ") +
                       (o.json["hdcp"].get<bool>() ? "on" : "off"));
    }
  });
}

}  // namespace qorvane::cli
