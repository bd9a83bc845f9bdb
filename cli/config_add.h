#pragma once

#include "app/device_identities.h"
#include "app/settings_file.h"
#include "app/settings_location.h"
#include "cli/commands.h"
#include "platform/named_lock.h"

namespace qorvane::cli {

// `config add VID:PID`: adds the identity to the user's own settings file (the --config file,
// else $XDG_CONFIG_HOME/qorvane/setting.cfg), creating it (and its folder) when needed. A new
// file starts from what the file in use configures (`in_use`, read from location.file), so
// the boxes it named keep working. Refuses an identity already configured and a full list.
// `locks` serialises the writers of the file.
Outcome cmd_config_add(const app::SettingsSearch& search, const app::SettingsLocation& location,
                       const app::Settings& in_use, const app::DeviceIdentity& id,
                       LockService& locks);

}  // namespace qorvane::cli
