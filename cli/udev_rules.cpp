/*
 * Builds the rules text in one pass: a comment header naming the source, then two rules for each
 * distinct vendor and product pair. The set of pairs met so far drops repeats and also tells, at
 * the end, whether a rule was written at all.
 */
#include "cli/udev_rules.h"

#include <cstdio>
#include <set>
#include <utility>

namespace qorvane::cli {

std::optional<std::string> udev_rules(const app::DeviceIdentityList& identities,
                                      std::string_view source) {
  std::string from(source);
  for (char& c : from) {
    if (c == '\n' || c == '\r') {
      c = '?';  // the name stays on its comment line
    }
  }
  std::string out =
      "# Qorvane: lets the user at the seat reach the configured capture boxes.\n"
      "# Made from the boxes of " +
      from +
      ".\n"
      "# Install as /etc/udev/rules.d/70-qorvane.rules, then run:\n"
      "#   udevadm control --reload && udevadm trigger\n"
      "# hidraw nodes: opened by the user at the seat. The USB device itself (one per box,\n"
      "# never its interfaces or nodes): starts qorvane-restore@<bus position>.service in the\n"
      "# user's session once per plug.\n";
  std::set<std::pair<std::uint16_t, std::uint16_t>> seen;
  for (std::size_t i = 0; i < identities.size(); ++i) {
    const auto& id = identities[i];
    // The 0:0 test runs first, so such an identity stays out of the set and cannot hide an empty
    // result.
    if ((id.vendor_id == 0 && id.product_id == 0) ||
        !seen.emplace(id.vendor_id, id.product_id).second) {
      continue;
    }
    char line[400];
    // Ids are padded to four lower-case digits, as sysfs shows them: 0x46d gives 046d. The doubled
    // percent sign leaves %k for udev to fill in.
    std::snprintf(line, sizeof line,
                  "KERNEL==\"hidraw*\", ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", "
                  "TAG+=\"uaccess\"\n"
                  "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"%04x\", "
                  "ATTR{idProduct}==\"%04x\", TAG+=\"systemd\", "
                  "ENV{SYSTEMD_USER_WANTS}+=\"qorvane-restore@%%k.service\"\n",
                  id.vendor_id, id.product_id, id.vendor_id, id.product_id);
    out += line;
  }
  if (seen.empty()) {
    return std::nullopt;
  }
  return out;
}

}  // namespace qorvane::cli
