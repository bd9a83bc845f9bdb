#include "cli/device_json.h"

#include <cstdio>

namespace qorvane::cli {
namespace {

using Json = nlohmann::ordered_json;

Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json channel_json(const device::ChannelCapabilities& channel) {
  Json volume = channel.volume ? Json{{"min", channel.volume->min}, {"max", channel.volume->max}}
                               : Json(nullptr);
  return {{"volume", volume}, {"mute", channel.mute}};
}

}  // namespace

std::string usb_id_text(std::uint16_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(id));
  return text;
}

Json identity_json(std::uint16_t vendor_id, std::uint16_t product_id) {
  return {{"vid", usb_id_text(vendor_id)}, {"pid", usb_id_text(product_id)}};
}

Json device_json(const app::ConnectedBox& box, std::optional<device::DeviceType> type) {
  const UsbDeviceInfo& u = box.usb;
  Json nodes = Json::array();
  for (const auto& node : u.nodes) {
    nodes.push_back(node);
  }
  return {{"index", box.index},
          {"vid", usb_id_text(u.vendor_id)},
          {"pid", usb_id_text(u.product_id)},
          {"type", type ? Json(device::device_type_number(*type)) : Json(nullptr)},
          {"product", text_or_null(u.product)},
          {"serial", text_or_null(u.serial)},
          {"bus", u.bus.empty() ? Json(nullptr) : Json(u.bus)},
          {"nodes", nodes}};
}

Json capabilities_json(const device::DeviceCapabilities& caps) {
  return {{"hdcp", {{"read", caps.hdcp_read}, {"write", caps.hdcp_write}}},
          {"save", caps.save},
          {"channels",
           {{"headphone", channel_json(caps.headphone)},
            {"mic", channel_json(caps.microphone)},
            {"aux", channel_json(caps.aux)}}},
          {"jacks",
           {{"headset", caps.headset_jack},
            {"aux", caps.aux_jack},
            {"aux_fallback", caps.aux_fallback}}}};
}

}  // namespace qorvane::cli
