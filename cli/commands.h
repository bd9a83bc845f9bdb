#pragma once

#include <atomic>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/box_selection.h"
#include "app/device_identities.h"
#include "app/persisted_state.h"
#include "app/probe_pass.h"
#include "app/settings_file.h"
#include "app/settings_location.h"
#include "app/settings_warnings.h"
#include "cli/argument_words.h"
#include "cli/failure.h"
#include "device/device_control.h"

namespace qorvane::cli {

// What one command produced: the JSON object, the lines for people (standard output), and
// when it failed, why (standard error, and the JSON "error" object).
struct Outcome {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  std::vector<std::string> text;
  std::optional<Failure> failure;

  int exit_code() const { return failure ? failure->exit_code : 0; }
};

// Everything a command works on: the device layer after the probe pass, the user's stored
// state and the settings.
struct Context {
  device::DeviceControl& device;
  app::PersistedState& state;
  app::Settings& settings;
  const app::DeviceIdentityList& identities;
  app::ProbeResult probe;
  std::string config;  // the --config argument; empty when none was given
  // The settings file the identities came from (nullopt: none found) and where the search
  // looked, for the messages.
  std::optional<std::string> settings_file;
  std::string looked_for;
  // --if-permitted: a box this user may not open ends the run with 0.
  bool if_permitted = false;
  bool command_set_checked = false;
  // The connected boxes, which of them is open, and the --device argument (empty: none).
  std::vector<app::ConnectedBox> boxes;
  std::optional<std::size_t> box;
  std::string selector;
  bool selector_unmatched = false;  // --device named no connected box

  bool connected() const { return probe.found(); }
};

// Opens the box the commands work on: the one `selector` names (--device), or without it the
// first box exactly as the dialog finds it (identities in list order, each on the bridge and
// video paths, then as the HID-only box). Fills the probe, the listing and the open box.
void open_box(Context& c, const std::optional<app::BoxSelector>& selector,
              std::atomic<bool>& present);

// Every connected box of every configured identity, each opened in turn to tell its type.
Outcome cmd_list(Context& c);
// What the open box's device type takes.
Outcome cmd_capabilities(Context& c);
Outcome cmd_status(Context& c);
Outcome cmd_hdcp(Context& c, std::optional<bool> on);
Outcome cmd_volume(Context& c, device::AudioChannel channel, std::optional<VolumeChange> change);
Outcome cmd_mute(Context& c, device::AudioChannel channel, std::optional<bool> muted);
Outcome cmd_save(Context& c);
Outcome cmd_restore(Context& c);
Outcome cmd_default(Context& c);

// Which settings file was used (or where none was found), its identities, its HDCP default
// and what in it is ignored. Touches no box.
Outcome cmd_config(const app::SettingsLocation& location, app::Settings& settings,
                   const app::DeviceIdentityList& identities,
                   const std::vector<app::SettingsWarning>& warnings);

}  // namespace qorvane::cli
