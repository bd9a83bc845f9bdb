#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/access_advice.h"
#include "app/device_identities.h"

namespace qorvane::cli {

// udev rules that give the logged-in user access to the configured boxes' HID nodes (video
// nodes are already the user's on a systemd desktop). Identities of 0:0 are left out, and
// each identity appears once. A comment names `source`, the settings file they come from.
// nullopt when no identity is left: a rules file of comments only would give no access.
std::optional<std::string> udev_rules(const app::DeviceIdentityList& identities,
                                      std::string_view source);

// The file name the rules are installed under; it sorts before 73-seat-late.rules, which
// turns the uaccess tag into permissions.
inline constexpr const char* kUdevRulesFileName = app::kUdevRulesFileName;

}  // namespace qorvane::cli
