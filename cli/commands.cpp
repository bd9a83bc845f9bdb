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

struct ChannelInfo {
  const char* name;
  AudioChannel channel;
  std::string_view volume_value;
  std::string_view mute_value;
};

const ChannelInfo& info(Channel ch) {
  static const ChannelInfo kInfo[] = {
      {"headphone", AudioChannel::kHeadphone, app::value_name::kHeadPhone,
       app::value_name::kHeadPhoneMute},
      {"mic", AudioChannel::kMicrophone, app::value_name::kMic, app::value_name::kMicMute},
      {"aux", AudioChannel::kAux, app::value_name::kAux, app::value_name::kAuxMute},
  };
  return kInfo[static_cast<int>(ch)];
}

constexpr Channel kChannels[] = {Channel::kHeadphone, Channel::kMic, Channel::kAux};

FailureContext failure_context(const Context& c) {
  FailureContext f;
  if (c.connected()) {
    f.type = c.device.device_type();
  }
  f.config = c.config;
  return f;
}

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

// The HID-only box needs to know which command set it answers before the first HDCP access.
void check_command_set(Context& c) {
  if (c.device.device_type() == DeviceType::kHidOnly && !c.command_set_checked) {
    c.device.set_command_set_flag(c.device.answers_command_reads());
    c.command_set_checked = true;
  }
}

Json byte_or_null(const device::ByteAnswer& answer) {
  return answer.ok() ? Json(answer.value_or(0)) : Json(nullptr);
}

// An on/off value (HDCP, a mute, a jack): non-zero is on.
Json flag_or_null(const device::ByteAnswer& answer) {
  return answer.ok() ? Json(answer.value_or(0) != 0) : Json(nullptr);
}

int type_number(const device::DeviceControl& d) {
  return device::device_type_number(d.device_type());
}

std::string text_of(const Json& j) { return j.is_null() ? "unknown" : j.dump(); }

// An on/off value for people: the words for true and false, or "unknown".
std::string flag_text(const Json& j, const char* yes = "on", const char* no = "off") {
  return j.is_null() ? "unknown" : j.get<bool>() ? yes : no;
}

// A value the user set is also stored for the next restore, whatever the box said. The
// outcome says what became of it: the box's failure comes first; a value the box took but
// that could not be stored is a failure of its own.
void keep(Context& c, Outcome& o, std::string_view name, std::uint32_t value) {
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

  Json take_flag(const device::ByteAnswer& answer, const std::string& what) {
    const Json value = take(answer, what);
    return value.is_null() ? value : Json(value != 0);
  }

  Json take(const device::ByteAnswer& answer, const std::string& what) {
    if (!answer.ok() && answer.status.error().kind != ErrorKind::kNotSupported) {
      ++failed_;
      if (!first_failure_) {
        first_failure_ = answer.status.error();
        first_what_ = what;
      }
    }
    if (answer.ok() || answer.status.error().kind != ErrorKind::kNotSupported) {
      ++taken_;
    }
    return byte_or_null(answer);
  }

  // Any value the box's type has that could not be read makes the status a failure.
  void finish(Outcome& o) const {
    if (!first_failure_) {
      return;
    }
    fail(o, c_, *first_failure_, "read the " + first_what_);
    o.failure->message += " " + std::to_string(failed_) + " of " + std::to_string(taken_) +
                          " readings failed; they show as unknown.";
  }

 private:
  const Context& c_;
  int taken_ = 0;
  int failed_ = 0;
  std::optional<Error> first_failure_;
  std::string first_what_;
};

// The device object of the open box; a box the listing does not hold shows its type alone.
Json open_device_json(const Context& c) {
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
  std::string volumes;
  std::string mutes;
  for (const Channel ch : kChannels) {
    const device::ChannelCapabilities& cc = caps.channel(info(ch).channel);
    if (cc.volume) {
      volumes += std::string(" ") + info(ch).name + " " + std::to_string(cc.volume->min) + "-" +
                 std::to_string(cc.volume->max);
    }
    if (cc.mute) {
      mutes += std::string(" ") + info(ch).name;
    }
  }
  if (!volumes.empty()) {
    parts.push_back("volume" + volumes);
  }
  if (!mutes.empty()) {
    parts.push_back("mute" + mutes);
  }
  std::string jacks;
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
void read_back(Outcome& o, const Context& c, const device::ByteAnswer& answer, Json& field,
               const std::string& what, bool flag) {
  field = flag ? flag_or_null(answer) : byte_or_null(answer);
  if (!answer.ok()) {
    fail(o, c, answer.status.error(), "read back the " + what + " after setting it");
  }
}

// Switches the HDCP key and answers with what the box holds afterwards; `attempt` names the
// switch in a failure ("switch the HDCP key on").
void switch_hdcp(Context& c, Outcome& o, bool on, const std::string& attempt) {
  o.json["hdcp"] = nullptr;
  const Result<void> written = c.device.write_hdcp(on);
  if (!written) {
    fail(o, c, written.error(), attempt);
    return;
  }
  read_back(o, c, c.device.read_hdcp(), o.json["hdcp"], "HDCP key setting", true);
}

}  // namespace

int max_step(Channel channel) { return device::volume_range(info(channel).channel).max; }
const char* channel_name(Channel channel) { return info(channel).name; }

std::optional<Channel> channel_from_name(std::string_view name) {
  for (const Channel ch : kChannels) {
    if (name == info(ch).name) {
      return ch;
    }
  }
  return std::nullopt;
}

void open_box(Context& c, const std::optional<app::BoxSelector>& selector,
              std::atomic<bool>& present) {
  c.boxes = app::list_connected_boxes(c.device, c.identities);
  if (!selector) {
    c.probe = app::probe_configured_devices(c.device, c.identities, present);
    c.box = app::box_of_open_device(c.device, c.boxes, c.probe);
    return;
  }
  const std::optional<std::size_t> chosen = app::find_box(c.boxes, *selector);
  if (!chosen) {
    c.selector_unmatched = true;
    present = false;
    return;
  }
  c.probe = app::open_connected_box(c.device, c.boxes[*chosen], present);
  if (c.probe.found()) {
    c.box = chosen;
  }
}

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
    std::atomic<bool> present{false};
    const app::ProbeResult opened = app::open_connected_box(c.device, box, present);
    any_opened = any_opened || opened.found();
    if (opened.why_not) {
      app::keep_most_telling(why_not, *opened.why_not);
    }
    const std::optional<DeviceType> type =
        opened.found() ? std::optional<DeviceType>(c.device.device_type()) : std::nullopt;
    c.device.close();
    boxes.push_back(device_json(box, type));
    const UsbDeviceInfo& u = box.usb;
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
  // Boxes none of which could be opened fail as the probe would, with the most telling
  // reason (a box this user may not open gets the permission advice).
  if (!any_opened) {
    c.probe.why_not = why_not;
    o.failure = no_box(c).failure;
  }
  return o;
}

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
  if (!c.connected()) {
    Outcome o = no_box(c);
    for (const char* k : {"model_code", "hdcp"}) {
      o.json[k] = nullptr;
    }
    for (const char* k : {"volume", "mute"}) {
      o.json[k] = {{"headphone", nullptr}, {"mic", nullptr}, {"aux", nullptr}};
    }
    o.json["jacks"] = {{"headset", nullptr}, {"aux", nullptr}, {"aux_fallback", nullptr}};
    return o;
  }
  Outcome o;
  auto& d = c.device;
  StatusReads reads(c);
  o.json["device"] = open_device_json(c);
  o.json["model_code"] = d.model_code();
  check_command_set(c);
  o.json["hdcp"] = reads.take_flag(d.read_hdcp(), "HDCP key setting");
  Json volume = Json::object();
  Json mute = Json::object();
  for (const Channel ch : kChannels) {
    volume[info(ch).name] =
        reads.take(d.read_volume(info(ch).channel), std::string(info(ch).name) + " volume");
  }
  for (const Channel ch : kChannels) {
    mute[info(ch).name] =
        reads.take_flag(d.read_mute(info(ch).channel), std::string(info(ch).name) + " mute state");
  }
  o.json["volume"] = volume;
  o.json["mute"] = mute;
  Json jacks = Json::object();
  jacks["headset"] = reads.take_flag(d.read_jack(Jack::kHeadset), "headset jack");
  jacks["aux"] = reads.take_flag(d.read_jack(Jack::kAux), "auxiliary jack");
  jacks["aux_fallback"] =
      reads.take_flag(d.read_jack(Jack::kAuxFallback), "auxiliary jack's fallback status");
  o.json["jacks"] = jacks;
  reads.finish(o);

  const Json& j = o.json;
  o.text = {
      "device type:   " + std::to_string(type_number(d)),
      "model code:    " + j["model_code"].dump(),
      "HDCP key:      " + flag_text(j["hdcp"]),
      "volume:        headphone " + text_of(j["volume"]["headphone"]) + ", mic " +
          text_of(j["volume"]["mic"]) + ", aux " + text_of(j["volume"]["aux"]),
      "muted:         headphone " + flag_text(j["mute"]["headphone"], "yes", "no") + ", mic " +
          flag_text(j["mute"]["mic"], "yes", "no") + ", aux " +
          flag_text(j["mute"]["aux"], "yes", "no"),
      "headset:       " + flag_text(j["jacks"]["headset"], "plugged in", "not plugged in"),
      "aux input:     " + flag_text(j["jacks"]["aux"], "plugged in", "not plugged in") +
          " (fallback " + flag_text(j["jacks"]["aux_fallback"]) + ")",
      "takes:         " + supported_commands(d.device_type()),
      "capabilities:  " + capabilities_text(device::capabilities_of(d.device_type())),
  };
  if (c.box) {
    o.text.insert(o.text.begin(), "box:           " + box_text(c.boxes[*c.box]));
  }
  return o;
}

Outcome cmd_capabilities(Context& c) {
  if (!c.connected()) {
    Outcome o = no_box(c);
    o.json["capabilities"] = nullptr;
    return o;
  }
  Outcome o;
  const DeviceType type = c.device.device_type();
  const device::DeviceCapabilities caps = device::capabilities_of(type);
  o.json["device"] = open_device_json(c);
  o.json["capabilities"] = capabilities_json(caps);
  const auto yes_no = [](bool b) { return std::string(b ? "yes" : "no"); };
  o.text.push_back("device type " + std::to_string(device::device_type_number(type)) +
                   (c.box ? ", box " + box_text(c.boxes[*c.box]) : std::string()));
  o.text.push_back("HDCP key:      read " + yes_no(caps.hdcp_read) + ", write " +
                   yes_no(caps.hdcp_write));
  o.text.push_back("save:          " + yes_no(caps.save));
  for (const Channel ch : kChannels) {
    const device::ChannelCapabilities& cc = caps.channel(info(ch).channel);
    std::string line = std::string(info(ch).name) + ":";
    line.resize(15, ' ');
    line += "volume " +
            (cc.volume ? std::to_string(cc.volume->min) + "-" + std::to_string(cc.volume->max)
                       : std::string("no")) +
            ", mute " + yes_no(cc.mute);
    o.text.push_back(line);
  }
  o.text.push_back("jacks:         headset " + yes_no(caps.headset_jack) + ", aux " +
                   yes_no(caps.aux_jack) + ", aux fallback " + yes_no(caps.aux_fallback));
  return o;
}

Outcome cmd_hdcp(Context& c, std::optional<bool> on) {
  if (!c.connected()) {
    Outcome o = no_box(c);
    o.json["hdcp"] = nullptr;
    return o;
  }
  check_command_set(c);
  Outcome o;
  o.json["device"] = open_device_json(c);
  if (!on) {
    const device::ByteAnswer answer = c.device.read_hdcp();
    o.json["hdcp"] = flag_or_null(answer);
    if (answer.ok()) {
      o.text.push_back(answer.value_or(0) != 0 ? "HDCP key on" : "HDCP key off");
    } else {
      fail(o, c, answer.status.error(), "read the HDCP key setting");
    }
    return o;
  }
  switch_hdcp(c, o, *on, std::string("switch the HDCP key ") + (*on ? "on" : "off"));
  if (!o.failure) {
    o.text.push_back(std::string("HDCP key ") + (o.json["hdcp"].get<bool>() ? "on" : "off"));
  }
  // Stored whatever the box answered, as the check box does.
  keep(c, o, app::value_name::kHdcp, *on ? 1U : 0U);
  return o;
}

Outcome cmd_volume(Context& c, Channel channel, std::optional<VolumeChange> change) {
  const ChannelInfo& ch = info(channel);
  if (!c.connected()) {
    Outcome o = no_box(c);
    o.json["volume"] = {{ch.name, nullptr}};
    return o;
  }
  Outcome o;
  o.json["device"] = open_device_json(c);
  o.json["volume"] = {{ch.name, nullptr}};
  Json& value = o.json["volume"][ch.name];
  int current = 0;
  if (!change || change->relative) {
    const device::ByteAnswer answer = c.device.read_volume(ch.channel);
    value = byte_or_null(answer);
    if (!answer.ok()) {
      fail(o, c, answer.status.error(), std::string("read the ") + ch.name + " volume");
      return o;
    }
    current = answer.value_or(0);
    if (!change) {
      o.text.push_back(std::string(ch.name) + " volume " + std::to_string(current));
      return o;
    }
  }
  const int step = change->target(current, max_step(channel));
  const Result<void> written = c.device.write_volume(ch.channel, static_cast<std::uint8_t>(step));
  value = nullptr;
  if (written) {
    read_back(o, c, c.device.read_volume(ch.channel), value, std::string(ch.name) + " volume",
              false);
    if (!o.failure) {
      o.text.push_back(std::string(ch.name) + " volume set to " + value.dump());
    }
  } else {
    fail(o, c, written.error(),
         std::string("set the ") + ch.name + " volume to " + std::to_string(step));
  }
  keep(c, o, ch.volume_value, static_cast<std::uint32_t>(step));
  return o;
}

Outcome cmd_mute(Context& c, Channel channel, std::optional<bool> muted) {
  const ChannelInfo& ch = info(channel);
  if (!c.connected()) {
    Outcome o = no_box(c);
    o.json["mute"] = {{ch.name, nullptr}};
    return o;
  }
  Outcome o;
  o.json["device"] = open_device_json(c);
  o.json["mute"] = {{ch.name, nullptr}};
  Json& value = o.json["mute"][ch.name];
  if (!muted) {
    const device::ByteAnswer answer = c.device.read_mute(ch.channel);
    value = flag_or_null(answer);
    if (answer.ok()) {
      o.text.push_back(std::string(ch.name) + (answer.value_or(0) != 0 ? " muted" : " not muted"));
    } else {
      fail(o, c, answer.status.error(), std::string("read the ") + ch.name + " mute state");
    }
    return o;
  }
  const Result<void> written = c.device.write_mute(ch.channel, *muted ? 1 : 0);
  if (written) {
    read_back(o, c, c.device.read_mute(ch.channel), value, std::string(ch.name) + " mute state",
              true);
    if (!o.failure) {
      o.text.push_back(std::string(ch.name) + (value.get<bool>() ? " muted" : " unmuted"));
    }
  } else {
    fail(o, c, written.error(), std::string(*muted ? "mute" : "unmute") + " the " + ch.name);
  }
  keep(c, o, ch.mute_value, *muted ? 1U : 0U);
  return o;
}

Outcome cmd_save(Context& c) {
  if (!c.connected()) {
    return no_box(c);
  }
  Outcome o;
  o.json["device"] = open_device_json(c);
  const Result<void> saved = c.device.save_settings();
  if (saved) {
    o.text.push_back("The box stored its settings.");
  } else if (saved.error().kind == ErrorKind::kNotSupported) {
    o.failure = Failure{"not_supported",
                        "This box (device type " + std::to_string(type_number(c.device)) +
                            ") keeps its settings by itself; it has no save command.",
                        kExitNotTaken};
  } else {
    fail(o, c, saved.error(), "make the box store its settings");
  }
  return o;
}

Outcome cmd_restore(Context& c) {
  if (!c.connected()) {
    return no_box(c);
  }
  app::MuteStates mutes;
  const app::RestoredState r = app::restore_and_apply_state(c.device, c.state, mutes);
  c.command_set_checked = c.command_set_checked || r.answers_command_reads.has_value();
  Outcome o;
  o.json["device"] = open_device_json(c);
  o.json["model_code"] = r.model_code;
  o.json["hdcp"] = r.hdcp != 0;
  o.json["volume"] = {
      {"headphone", r.headphone_volume}, {"mic", r.mic_volume}, {"aux", r.aux_volume}};
  o.json["mute"] = {
      {"headphone", r.headphone_mute != 0}, {"mic", r.mic_mute != 0}, {"aux", r.aux_mute != 0}};
  o.json["transfers"] = r.transfers;
  o.json["failed_transfers"] = r.failed_transfers;
  if (r.first_failure) {
    fail(o, c, *r.first_failure, "restore the stored settings");
    o.failure->message += " " + std::to_string(r.failed_transfers) + " of " +
                          std::to_string(r.transfers) + " transfers failed.";
    return o;
  }
  o.text.push_back("restored: headphone " + std::to_string(r.headphone_volume) + ", mic " +
                   std::to_string(r.mic_volume) + ", aux " + std::to_string(r.aux_volume) +
                   "; mutes " + std::to_string(r.headphone_mute) + "/" +
                   std::to_string(r.mic_mute) + "/" + std::to_string(r.aux_mute));
  return o;
}

Outcome cmd_default(Context& c) {
  if (!c.connected()) {
    Outcome o = no_box(c);
    o.json["hdcp"] = nullptr;
    return o;
  }
  check_command_set(c);
  const bool enable = c.settings.read_hdcp_default();
  Outcome o;
  o.json["device"] = open_device_json(c);
  switch_hdcp(c, o, enable,
              std::string("switch the HDCP key to the default (") + (enable ? "on" : "off") + ")");
  if (!o.failure) {
    o.text.push_back(std::string("HDCP key set to the default: ") +
                     (o.json["hdcp"].get<bool>() ? "on" : "off"));
  }
  return o;
}

}  // namespace qorvane::cli
