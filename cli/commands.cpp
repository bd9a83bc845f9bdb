#include "cli/commands.h"

#include <cstdio>

#include "app/restore.h"
#include "cli/exit_codes.h"

namespace qorvane::cli {
namespace {

using Json = nlohmann::ordered_json;
using device::AudioChannel;
using device::DeviceType;
using device::Jack;

struct ChannelInfo {
  const char* name;
  int max_step;
  AudioChannel channel;
  std::string_view volume_value;
  std::string_view mute_value;
};

const ChannelInfo& info(Channel ch) {
  static const ChannelInfo kInfo[] = {
      {"headphone", 27, AudioChannel::kHeadphone, app::value_name::kHeadPhone,
       app::value_name::kHeadPhoneMute},
      {"mic", 14, AudioChannel::kMicrophone, app::value_name::kMic, app::value_name::kMicMute},
      {"aux", 6, AudioChannel::kAux, app::value_name::kAux, app::value_name::kAuxMute},
  };
  return kInfo[static_cast<int>(ch)];
}

std::string hex4(std::uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v);
  return buf;
}

Outcome no_box(Context& c) {
  Outcome o;
  o.exit_code = kExitNoBox;
  o.json["connected"] = false;
  o.text.push_back(
      c.identities.size() == 0
          ? "No box is configured (DevIDNum in the settings file is 0 or not a number)."
          : "No configured box is connected. Check the cable, or run "
            "'qorvane-cli list' to see which boxes are configured.");
  return o;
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

int type_number(const device::DeviceControl& d) {
  return device::device_type_number(d.device_type());
}

std::string text_of(const Json& j) { return j.is_null() ? "unknown" : j.dump(); }

Outcome done(bool ok) {
  Outcome o;
  o.json["ok"] = ok;
  o.exit_code = ok ? kExitDone : kExitNotTaken;
  return o;
}

}  // namespace

int max_step(Channel channel) { return info(channel).max_step; }
const char* channel_name(Channel channel) { return info(channel).name; }

Outcome cmd_list(Context& c) {
  Outcome o;
  Json ids = Json::array();
  for (std::size_t i = 0; i < c.identities.size(); ++i) {
    const auto& id = c.identities[i];
    ids.push_back({{"vendor", id.vendor_id}, {"product", id.product_id}});
    o.text.push_back(std::to_string(i) + "  VID_" + hex4(id.vendor_id) + "&PID_" +
                     hex4(id.product_id) + (c.slot == i ? "  connected" : ""));
  }
  o.json["identities"] = ids;
  o.json["connected"] = c.slot ? Json(*c.slot) : Json(nullptr);
  o.json["device_type"] = c.connected ? Json(type_number(c.device)) : Json(nullptr);
  if (c.connected) {
    o.text.push_back("device type " + std::to_string(type_number(c.device)));
  } else {
    o.text.push_back(c.identities.size() == 0 ? "no boxes configured"
                                              : "no configured box is connected");
    o.exit_code = kExitNoBox;
  }
  return o;
}

Outcome cmd_status(Context& c) {
  if (!c.connected) {
    Outcome o = no_box(c);
    for (const char* k : {"device_type", "model_code", "hdcp", "volume", "mute", "headset", "aux",
                          "aux_fallback"}) {
      o.json[k] = nullptr;
    }
    return o;
  }
  Outcome o;
  auto& d = c.device;
  o.json["connected"] = true;
  o.json["device_type"] = type_number(d);
  o.json["model_code"] = d.model_code();
  check_command_set(c);
  o.json["hdcp"] = byte_or_null(d.read_hdcp());
  Json volume = Json::object();
  Json mute = Json::object();
  for (const Channel ch : {Channel::kHeadphone, Channel::kMic, Channel::kAux}) {
    volume[info(ch).name] = byte_or_null(d.read_volume(info(ch).channel));
  }
  for (const Channel ch : {Channel::kHeadphone, Channel::kMic, Channel::kAux}) {
    mute[info(ch).name] = byte_or_null(d.read_mute(info(ch).channel));
  }
  o.json["volume"] = volume;
  o.json["mute"] = mute;
  o.json["headset"] = byte_or_null(d.read_jack(Jack::kHeadset));
  o.json["aux"] = byte_or_null(d.read_jack(Jack::kAux));
  o.json["aux_fallback"] = byte_or_null(d.read_jack(Jack::kAuxFallback));

  const Json& j = o.json;
  o.text = {
      "device type:   " + j["device_type"].dump(),
      "model code:    " + j["model_code"].dump(),
      std::string("HDCP key:      ") + (j["hdcp"].is_null() ? "unknown"
                                        : j["hdcp"] != 0    ? "on"
                                                            : "off"),
      "volume:        headphone " + text_of(j["volume"]["headphone"]) + ", mic " +
          text_of(j["volume"]["mic"]) + ", aux " + text_of(j["volume"]["aux"]),
      "mute:          headphone " + text_of(j["mute"]["headphone"]) + ", mic " +
          text_of(j["mute"]["mic"]) + ", aux " + text_of(j["mute"]["aux"]),
      "headset:       " + text_of(j["headset"]),
      "aux input:     " + text_of(j["aux"]) + " (fallback " + text_of(j["aux_fallback"]) + ")",
  };
  return o;
}

Outcome cmd_hdcp(Context& c, std::optional<bool> on) {
  if (!c.connected) {
    Outcome o = no_box(c);
    o.json["hdcp"] = nullptr;
    return o;
  }
  check_command_set(c);
  if (!on) {
    const device::ByteAnswer answer = c.device.read_hdcp();
    Outcome o = done(answer.ok());
    o.json["hdcp"] = byte_or_null(answer);
    o.text.push_back(answer.ok() ? (answer.value_or(0) != 0 ? "HDCP key on" : "HDCP key off")
                                 : "The box did not answer the HDCP read.");
    return o;
  }
  const bool ok = c.device.write_hdcp(*on).ok();
  // Stored whatever the box answered, as the check box does.
  c.state.store(app::value_name::kHdcp, *on ? 1U : 0U);
  Outcome o = done(ok);
  o.json["hdcp"] = *on ? 1 : 0;
  o.text.push_back(ok ? std::string("HDCP key ") + (*on ? "on" : "off")
                      : "The box did not take the HDCP setting (it is stored for the "
                        "next restore).");
  return o;
}

Outcome cmd_volume(Context& c, Channel channel, std::optional<int> step) {
  const ChannelInfo& ch = info(channel);
  if (!c.connected) {
    Outcome o = no_box(c);
    o.json["volume"] = nullptr;
    return o;
  }
  if (!step) {
    const device::ByteAnswer answer = c.device.read_volume(ch.channel);
    Outcome o = done(answer.ok());
    o.json["volume"] = byte_or_null(answer);
    o.text.push_back(answer.ok()
                         ? std::string(ch.name) + " volume " + std::to_string(answer.value_or(0))
                         : "The box did not answer the volume read.");
    return o;
  }
  const bool ok = c.device.write_volume(ch.channel, static_cast<std::uint8_t>(*step)).ok();
  c.state.store(ch.volume_value, static_cast<std::uint32_t>(*step));
  Outcome o = done(ok);
  o.json["volume"] = *step;
  o.text.push_back(ok ? std::string(ch.name) + " volume set to " + std::to_string(*step)
                      : "The box did not take the volume (it is stored for the next "
                        "restore).");
  return o;
}

Outcome cmd_mute(Context& c, Channel channel, std::optional<bool> muted) {
  const ChannelInfo& ch = info(channel);
  if (!c.connected) {
    Outcome o = no_box(c);
    o.json["mute"] = nullptr;
    return o;
  }
  if (!muted) {
    const device::ByteAnswer answer = c.device.read_mute(ch.channel);
    Outcome o = done(answer.ok());
    o.json["mute"] = byte_or_null(answer);
    o.text.push_back(answer.ok() ? std::string(ch.name) +
                                       (answer.value_or(0) != 0 ? " muted" : " not muted")
                                 : "The box did not answer the mute read.");
    return o;
  }
  const bool ok = c.device.write_mute(ch.channel, *muted ? 1 : 0).ok();
  c.state.store(ch.mute_value, *muted ? 1U : 0U);
  Outcome o = done(ok);
  o.json["mute"] = *muted ? 1 : 0;
  o.text.push_back(ok ? std::string(ch.name) + (*muted ? " muted" : " unmuted")
                      : "The box did not take the mute setting (it is stored for the "
                        "next restore).");
  return o;
}

Outcome cmd_save(Context& c) {
  if (!c.connected) {
    return no_box(c);
  }
  const bool ok = c.device.save_settings().ok();
  Outcome o = done(ok);
  o.text.push_back(ok ? "The box stored its settings."
                   : c.device.device_type() == DeviceType::kHidOnly
                       ? "The box did not take the save command."
                       : "This box keeps its settings by itself; it has no save command.");
  return o;
}

Outcome cmd_restore(Context& c) {
  if (!c.connected) {
    return no_box(c);
  }
  app::MuteStates mutes;
  const app::RestoredState r = app::restore_and_apply_state(c.device, c.state, mutes);
  c.command_set_checked = c.command_set_checked || r.answers_command_reads.has_value();
  Outcome o = done(true);
  o.json["model_code"] = r.model_code;
  o.json["hdcp"] = r.hdcp;
  o.json["volume"] = {
      {"headphone", r.headphone_volume}, {"mic", r.mic_volume}, {"aux", r.aux_volume}};
  o.json["mute"] = {{"headphone", r.headphone_mute}, {"mic", r.mic_mute}, {"aux", r.aux_mute}};
  o.text.push_back("restored: headphone " + std::to_string(r.headphone_volume) + ", mic " +
                   std::to_string(r.mic_volume) + ", aux " + std::to_string(r.aux_volume) +
                   "; mutes " + std::to_string(r.headphone_mute) + "/" +
                   std::to_string(r.mic_mute) + "/" + std::to_string(r.aux_mute));
  return o;
}

Outcome cmd_default(Context& c) {
  if (!c.connected) {
    Outcome o = no_box(c);
    o.json["hdcp"] = nullptr;
    return o;
  }
  check_command_set(c);
  const bool enable = c.settings.read_hdcp_default();
  const bool ok = c.device.write_hdcp(enable).ok();
  Outcome o = done(ok);
  o.json["hdcp"] = enable ? 1 : 0;
  o.text.push_back(ok ? std::string("HDCP key set to the default: ") + (enable ? "on" : "off")
                      : "The box did not take the default HDCP setting.");
  return o;
}

}  // namespace qorvane::cli
