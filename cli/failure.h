#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/device_identities.h"
#include "device/device_types.h"
#include "platform/error.h"

namespace qorvane::cli {

// A failure as the user meets it: a stable code for scripts (the "code" of the JSON error
// object), the message for people, and the exit status.
struct Failure {
  std::string code;
  std::string message;
  int exit_code = 0;
};

// What the message needs beyond the error: the device type the command went to and the
// settings file given on the command line (empty: the default), so advice can be exact.
// With `if_permitted` (restore --if-permitted) a box this user may not open is the seat
// user's to restore: said on one line, and the run ends with 0.
// `settings_file` is the file the identities came from (nullopt: none was found, and
// `looked_for` lists where the search looked).
struct FailureContext {
  std::optional<device::DeviceType> type;
  std::string config;
  bool if_permitted = false;
  std::optional<std::string> settings_file;
  std::string looked_for;
};

// A command on an open box that did not go through. `attempt` says what was tried, as in
// "switch the HDCP key".
Failure command_failure(const Error& error, const std::string& attempt,
                        const FailureContext& context);

// No configured box could be opened. `on_bus` lists the configured identities that are
// plugged in; `why_not` is the probe's most telling reason.
Failure no_box_failure(const app::DeviceIdentityList& identities,
                       const std::vector<app::DeviceIdentity>& on_bus,
                       const std::optional<Error>& why_not, const FailureContext& context);

// The commands a device type takes, for messages: "status, hdcp, volume, mute, ...".
std::string supported_commands(device::DeviceType type);

// "2E7A:0C01".
std::string identity_text(const app::DeviceIdentity& id);

}  // namespace qorvane::cli
