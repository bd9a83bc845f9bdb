/*
 * Finds the connected boxes of the configured identities, lets a person pick one and opens it.
 * list_connected_boxes builds the list the rest works on; a person's text goes through
 * parse_box_selector and find_box to an index into it, and open_connected_box turns the chosen
 * entry into a ProbeResult. box_of_open_device goes the other way, from the open device back to
 * its entry, so that open_box_values_key can name its stored values. An index means something only
 * with the list it came from.
 */
#include "app/box_selection.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "app/box_values_key.h"

namespace qorvane::app {
namespace {

constexpr std::size_t kMaxSelectorLength = 256;
// Six digits end at 999999, which fits std::size_t, so the index conversion in parse_box_selector
// needs no overflow check.
constexpr std::size_t kMaxIndexDigits = 6;

// Empty text gives false, unlike std::all_of alone. The cast keeps bytes above 127 from reaching
// the character test as negative values, which it does not allow.
bool all_of(std::string_view text, int (*is)(int)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [is](char c) {
    return is(static_cast<unsigned char>(c)) != 0;
  });
}

// The whole text must be used up: from_chars stops at the first character that is no digit, so
// "0cxy" ends early and is refused. Empty text fails through ec.
std::optional<std::uint16_t> hex16(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size() || value > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::vector<ConnectedBox> list_connected_boxes(const device::DeviceControl& device,
                                               const DeviceIdentityList& identities) {
  std::vector<ConnectedBox> boxes;
  for (std::size_t i = 0; i < identities.size(); ++i) {
    const DeviceIdentity& id = identities[i];
    bool seen = false;
    for (std::size_t j = 0; j < i; ++j) {
      seen = seen ||
             (identities[j].vendor_id == id.vendor_id && identities[j].product_id == id.product_id);
    }
    if (seen) {
      continue;
    }
    for (auto& usb : device.list_boxes({id.vendor_id, id.product_id})) {
      // boxes.size() is read before the entry is added, so index equals position: two boxes of the
      // first identity and one of the second get 0, 1 and 2.
      boxes.push_back(ConnectedBox{boxes.size(), i, std::move(usb)});
    }
  }
  return boxes;
}

std::optional<BoxSelector> parse_box_selector(std::string_view text) {
  if (text.empty() || text.size() > kMaxSelectorLength ||
      std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return std::isspace(u) != 0 || std::iscntrl(u) != 0;
      })) {
    return std::nullopt;
  }
  BoxSelector s;
  if (all_of(text, std::isdigit)) {
    if (text.size() > kMaxIndexDigits) {
      return std::nullopt;
    }
    s.kind = BoxSelector::Kind::kIndex;
    std::from_chars(text.data(), text.data() + text.size(), s.index);
    return s;
  }
  const auto colon = text.find(':');
  if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
    const std::string_view vendor = text.substr(0, colon);
    const std::string_view product = text.substr(colon + 1);
    const auto alnum = [](std::string_view part) {
      return part.size() <= 4 && (part.empty() || all_of(part, std::isalnum));
    };
    // Only short alphanumeric halves count as an identity: "2e7a:0c01" gives 0x2e7a and 0x0c01,
    // while "1-4.2:1.0" has other characters in it and falls through to a place.
    if (alnum(vendor) && alnum(product)) {
      const auto v = hex16(vendor);
      const auto p = hex16(product);
      if (!v || !p) {
        return std::nullopt;  // meant as an identity, but not one
      }
      s.kind = BoxSelector::Kind::kIdentity;
      s.id = {*v, *p};
      return s;
    }
  }
  s.kind = BoxSelector::Kind::kPlace;
  s.place = std::string(text);
  return s;
}

std::optional<std::size_t> find_box(const std::vector<ConnectedBox>& boxes,
                                    const BoxSelector& selector) {
  // The first match in list order wins, so an identity shared by several boxes names the one with
  // the lowest index.
  for (const ConnectedBox& box : boxes) {
    const UsbDeviceInfo& u = box.usb;
    switch (selector.kind) {
      case BoxSelector::Kind::kIndex:
        if (box.index == selector.index) {
          return box.index;
        }
        break;
      case BoxSelector::Kind::kIdentity:
        if (u.vendor_id == selector.id.vendor_id && u.product_id == selector.id.product_id) {
          return box.index;
        }
        break;
      case BoxSelector::Kind::kPlace:
        // A node may be named as the kernel names it ("hidraw3", udev's %k of the node).
        if ((!u.bus.empty() && u.bus == selector.place) || contains(u.nodes, selector.place) ||
            contains(u.nodes, "/dev/" + selector.place)) {
          return box.index;
        }
        break;
    }
  }
  return std::nullopt;
}

ProbeResult open_connected_box(device::DeviceControl& device, const ConnectedBox& box,
                               std::atomic<bool>& device_present) {
  ProbeResult result;
  const auto bridge = device.open_bridge_box_at(box.usb);
  // The HID-only open runs only after the bridge open failed; otherwise hid is a copy of the
  // bridge's success.
  const auto hid = bridge ? bridge : device.open_hid_box_at(box.usb);
  device_present = hid.ok();
  if (hid) {
    result.slot = box.identity;
    return result;
  }
  keep_most_telling(result.why_not, bridge.error());
  keep_most_telling(result.why_not, hid.error());
  return result;
}

std::optional<std::size_t> box_of_open_device(const device::DeviceControl& device,
                                              const std::vector<ConnectedBox>& boxes,
                                              const ProbeResult& probe) {
  if (!probe.found()) {
    return std::nullopt;
  }
  const std::string& path = device.opened_path();
  for (const ConnectedBox& box : boxes) {
    if (!path.empty() &&
        (contains(box.usb.hid_paths, path) || contains(box.usb.video_paths, path))) {
      return box.index;
    }
  }
  // Matching by identity comes after all exact path matches have failed, and skips boxes that have
  // paths, since their paths have just shown they are not the open one.
  for (const ConnectedBox& box : boxes) {
    if (box.identity == *probe.slot && box.usb.hid_paths.empty() && box.usb.video_paths.empty()) {
      return box.index;
    }
  }
  return std::nullopt;
}

std::string open_box_values_key(const device::DeviceControl& device,
                                const std::vector<ConnectedBox>& boxes,
                                const DeviceIdentityList& identities, const ProbeResult& probe) {
  if (!probe.found()) {
    return {};
  }
  if (const auto box = box_of_open_device(device, boxes, probe)) {
    // Using the index as a subscript relies on the numbering by position in list_connected_boxes;
    // a filtered or reordered list would break it.
    return box_values_key(boxes[*box].usb);
  }
  const DeviceIdentity& id = identities[*probe.slot];
  return box_values_key(id.vendor_id, id.product_id);
}

}  // namespace qorvane::app
