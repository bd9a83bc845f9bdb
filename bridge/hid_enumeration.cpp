/*
 * Finds the HID interfaces that look like a bridge and opens them for transfers. Finding works on
 * query handles and judges each device by its report description; the paths that pass are then
 * opened again for reading and writing. A device that cannot be opened is skipped, and its error
 * is folded into one reason handed back beside the results.
 */
#include <algorithm>

#include "bridge/hid_transport.h"
#include "bridge/library_state.h"

namespace qorvane::bridge {
namespace {

// A bridge interface describes one to three feature data items, among which the command
// and data reports appear.
constexpr std::size_t kMaxFeatureItems = 3;

// Counts usages, not entries: a range with usages 1 to 3 counts as 3. Feature buttons add to the
// count but cannot supply the command or data report.
bool qualifies(const HidDescription& d) {
  std::size_t items = d.caps.number_feature_button_caps;
  for (const auto& v : d.feature_value_caps) {
    items += v.is_range ? static_cast<std::size_t>(v.usage_max) - v.usage_min + 1U : 1U;
  }
  if (items < 1 || items > kMaxFeatureItems) {
    return false;
  }
  // A ranged entry counts several times, so items can exceed the number of entries; the smaller
  // bound keeps the index inside the list.
  const std::size_t looked_at = std::min(items, d.feature_value_caps.size());
  bool has_cmd = false;
  bool has_data = false;
  for (std::size_t i = 0; i < looked_at; ++i) {
    has_cmd = has_cmd || d.feature_value_caps[i].report_id == hid_wire::kReportCmd;
    has_data = has_data || d.feature_value_caps[i].report_id == hid_wire::kReportData;
  }
  return has_cmd && has_data;
}

}  // namespace

bool path_taken(const std::vector<std::string>& only, const std::string& path) {
  // An empty list accepts any path; otherwise the whole path must match.
  return only.empty() || std::find(only.begin(), only.end(), path) != only.end();
}

namespace {

void keep(std::optional<Error>& why_not, const Error& error) {
  why_not = why_not ? more_telling(*why_not, error) : error;
}

}  // namespace

std::vector<std::string> find_hid_bridge_devices(HidService& hid,
                                                 const std::vector<std::string>& only,
                                                 std::optional<Error>& why_not) {
  std::vector<std::string> found;
  const auto paths = hid.enumerate();
  if (!paths) {
    keep(why_not, paths.error());
    return found;
  }
  for (const auto& path : *paths) {
    if (found.size() >= kMaxSlots) {
      break;
    }
    if (!path_taken(only, path)) {
      continue;
    }
    const auto dev = hid.open(path, HidAccess::kQuery);
    if (!dev) {
      keep(why_not, dev.error());
      continue;
    }
    // Unlike a failed open, missing attributes or an unfit description leave why_not unchanged.
    if (!(*dev)->attributes()) {
      continue;
    }
    const auto description = (*dev)->description();
    if (description && qualifies(*description)) {
      found.push_back(path);
    }
  }
  return found;
}

HidBridgeOpening open_hid_bridge_devices(HidService& hid, const std::vector<std::string>& only) {
  HidBridgeOpening result;
  for (const auto& path : find_hid_bridge_devices(hid, only, result.why_not)) {
    auto dev = hid.open(path, HidAccess::kReadWrite);
    // A device that allowed the query can still deny this access, so the open is checked again.
    if (!dev) {
      keep(result.why_not, dev.error());
      continue;
    }
    if (result.opened.size() < kMaxSlots) {
      result.opened.push_back(
          HidBridgeEntry{std::shared_ptr<HidDevice>(std::move(*dev)), path.substr(0, kMaxHidPath)});
    }
  }
  return result;
}

}  // namespace qorvane::bridge
