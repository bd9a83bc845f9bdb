// qorvane-cli: the command-line front end, for scripts and for people without a desktop.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "app/box_selection.h"
#include "app/device_identities.h"
#include "app/persisted_state.h"
#include "app/platform_host.h"
#include "app/probe_pass.h"
#include "app/settings_file.h"
#include "app/settings_location.h"
#include "app/settings_warnings.h"
#include "bridge/bridge_library.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/udev_rules.h"
#include "device/device_control.h"
#include "platform/trace.h"

namespace {

using qorvane::cli::Channel;

std::optional<bool> on_off(const std::string& word) {
  if (word.empty()) {
    return std::nullopt;
  }
  return word == "on";
}

Channel channel_of(const std::string& word) {
  if (word == "mic") {
    return Channel::kMic;
  }
  return word == "aux" ? Channel::kAux : Channel::kHeadphone;
}

// Prints what a run produced: with --json the object (with "ok" and, on failure, the error
// object), else the lines for people; a failure's message goes to standard error. Returns the
// exit status.
int emit(qorvane::cli::Outcome& out, bool json) {
  if (json) {
    out.json["ok"] = !out.failure.has_value();
    if (out.failure) {
      out.json["error"] = {{"code", out.failure->code}, {"message", out.failure->message}};
    }
    std::cout << out.json.dump() << "\n";
  } else {
    for (const auto& line : out.text) {
      std::cout << line << "\n";
    }
  }
  std::cout.flush();
  if (out.failure) {
    std::cerr << "qorvane-cli: " << out.failure->message << "\n";
  }
  std::cerr.flush();
  return out.exit_code();
}

// Ends a run that failed before any box was looked at.
int fail_early(bool json, qorvane::cli::Failure failure) {
  qorvane::cli::Outcome out;
  out.failure = std::move(failure);
  return emit(out, json);
}

}  // namespace

int main(int argc, char** argv) {
  namespace cli = qorvane::cli;
  CLI::App app{"Qorvane: HDCP and audio control for USB HDMI capture boxes.", "qorvane-cli"};
  app.footer(
      "Exit status: 0 done; 1 the box did not take or answer the command (refused, timed out, "
      "busy, unplugged during it, or not a command its device type takes); 2 usage error; 3 no "
      "configured box is connected; 4 any other failure (a box this user may not open, a box "
      "that is plugged in but not recognised). With --json, a failure carries an \"error\" "
      "object with a stable \"code\" and the \"message\".");
  std::string config;
  std::string simulate;
  std::string wire_log;
  bool json = false;
  bool trace = false;
  bool fresh_box = false;
  app.add_option("--config", config,
                 "settings file naming the boxes to look for (default: the first of "
                 "./setting.cfg, $XDG_CONFIG_HOME/qorvane/setting.cfg, "
                 "$XDG_CONFIG_DIRS/qorvane/setting.cfg and the installed sample; see "
                 "'qorvane-cli config')");
  app.add_option("--simulate", simulate,
                 "run on simulated boxes: a device type 0 to 6, or a JSON scenario file "
                 "(see docs/simulator.md)");
  app.add_flag("--fresh-box", fresh_box,
               "with --simulate: start from a box in its factory state instead of the one "
               "earlier runs left behind");
  app.add_option("--wire-log", wire_log, "append every device transfer to FILE as JSON Lines");
  app.add_flag("--json", json, "print one JSON object per command");
  app.add_flag("--trace", trace, "print the device layer's trace texts to standard error");
  std::string device_selector;
  app.add_option("--device", device_selector,
                 "the box to work on: its INDEX in 'qorvane-cli list', VID:PID (the first box "
                 "of that identity), or a PATH (its bus position such as 1-4.2, or a device "
                 "node); default: the first box found");
  app.require_subcommand(1, 1);

  auto* list = app.add_subcommand("list",
                                  "every connected box of the configured identities: index, "
                                  "identity, device type, product, bus position, serial, nodes");
  auto* status = app.add_subcommand("status",
                                    "device type, model code, HDCP, volumes, mutes, "
                                    "headset, aux and fallback status");
  std::string hdcp_word;
  auto* hdcp = app.add_subcommand("hdcp", "read the HDCP key setting, or switch it and store it");
  hdcp->add_option("state", hdcp_word, "on or off")->check(CLI::IsMember({"on", "off"}));
  std::string volume_channel;
  std::optional<int> volume_step;
  auto* volume = app.add_subcommand("volume", "read a volume step, or set and store it");
  volume->add_option("channel", volume_channel, "headphone (0-27), mic (0-14) or aux (0-6)")
      ->required()
      ->check(CLI::IsMember({"headphone", "mic", "aux"}));
  volume->add_option("step", volume_step, "the new volume step");
  std::string mute_channel;
  std::string mute_word;
  auto* mute = app.add_subcommand("mute", "read a mute state, or set and store it");
  mute->add_option("channel", mute_channel, "headphone, mic or aux")
      ->required()
      ->check(CLI::IsMember({"headphone", "mic", "aux"}));
  mute->add_option("state", mute_word, "on (muted) or off")->check(CLI::IsMember({"on", "off"}));
  auto* capabilities = app.add_subcommand(
      "capabilities",
      "what the box's device type takes: HDCP, save, channels and volume ranges, jacks");
  auto* save = app.add_subcommand("save", "make the box store its settings (HID-only box)");
  auto* restore =
      app.add_subcommand("restore", "write the stored settings to the box, as at start-up");
  auto* set_default = app.add_subcommand(
      "default", "\"Set as default\": apply Enable_HDCP_KEY of the settings file to the box");
  auto* show_config = app.add_subcommand(
      "config",
      "which settings file is used, its boxes, its HDCP default and what in it is "
      "ignored");
  auto* rules = app.add_subcommand(
      "udev-rules", "print udev rules that let the logged-in user reach the configured boxes");

  try {
    app.parse(argc, argv);
    if (volume->parsed() && volume_step) {
      const int max = cli::max_step(channel_of(volume_channel));
      if (*volume_step < 0 || *volume_step > max) {
        throw CLI::ValidationError(
            "step", "must be 0 to " + std::to_string(max) + " for " + volume_channel);
      }
    }
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "qorvane-cli: " << e.what() << "\nRun 'qorvane-cli --help' for usage.\n";
    return cli::kExitUsage;
  }

  std::optional<qorvane::app::BoxSelector> selector;
  if (app.get_option("--device")->count() > 0) {
    selector = qorvane::app::parse_box_selector(device_selector);
    if (!selector) {
      std::cerr << "qorvane-cli: --device: '" << device_selector
                << "' names no box: give an index from 'qorvane-cli list', VID:PID in "
                   "hexadecimal (2e7a:0c01), a bus position (1-4.2) or a device node.\n"
                   "Run 'qorvane-cli --help' for usage.\n";
      return cli::kExitUsage;
    }
  }

  qorvane::trace::configure_from_environment();
  if (trace) {
    qorvane::trace::set_sink(qorvane::trace::stderr_sink());
  }

  const bool config_given = app.get_option("--config")->count() > 0;
  const qorvane::app::SettingsLocation location =
      qorvane::app::find_settings_file(qorvane::app::SettingsSearch::for_this_process(
          config_given ? std::optional<std::filesystem::path>(config) : std::nullopt));
  if (location.given_but_missing()) {
    return fail_early(json, {"config_not_found",
                             "The settings file " + config + " given with --config does not exist.",
                             cli::kExitUsage});
  }
  qorvane::app::Settings settings(location.path_to_read());
  if (const auto read = settings.read_settings_file(); !read) {
    return fail_early(json, {"settings_file",
                             "Cannot read the settings file (" + read.error().describe() +
                                 "). Give a readable file with --config.",
                             cli::kExitOther});
  }
  qorvane::app::DeviceIdentityList identities;
  identities.load_device_identities(settings);
  // Without a file nothing is ignored: there is nothing to warn about but the absence.
  const std::vector<qorvane::app::SettingsWarning> warnings =
      location.file ? qorvane::app::settings_warnings(settings)
                    : std::vector<qorvane::app::SettingsWarning>{};
  std::string looked_for;
  for (const auto& place : location.looked) {
    looked_for += (looked_for.empty() ? "" : ", ") + place.string();
  }

  if (show_config->parsed()) {
    cli::Outcome out = cli::cmd_config(location, settings, identities, warnings);
    return emit(out, json);
  }
  // Said once, before anything else the run says.
  for (const auto& w : warnings) {
    std::cerr << "qorvane-cli: warning: " << location.path_to_read().string() << ": " << w.message
              << "\n";
  }

  if (rules->parsed()) {
    const std::string source = location.file ? location.file->string() : std::string();
    const auto text = cli::udev_rules(identities, source);
    if (!text) {
      const std::string where = "no settings file was found (looked for " + looked_for + ")";
      return fail_early(json,
                        {"not_configured",
                         "No box to write a rule for: " +
                             (location.file ? location.file->string() + " names no box" : where) +
                             ". Name the settings file with --config FILE.",
                         cli::kExitNoBox});
    }
    std::cout << *text;
    return cli::kExitDone;
  }
  if (!location.file) {
    std::cerr << "qorvane-cli: warning: no settings file was found (looked for " << looked_for
              << "); no box is configured.\n";
  }

  std::string error;
  auto host =
      qorvane::app::make_host(qorvane::app::HostOptions{simulate, fresh_box}, identities, error);
  if (!host) {
    return fail_early(json, {simulate.empty() ? "no_backend" : "simulation", error,
                             simulate.empty() ? cli::kExitOther : cli::kExitUsage});
  }
  if (!wire_log.empty()) {
    if (const auto opened = host->wire().open_file(wire_log); !opened) {
      return fail_early(json,
                        {"wire_log",
                         "Cannot open the wire log for appending (" + opened.error().describe() +
                             "). Check that the folder exists and is writable.",
                         cli::kExitOther});
    }
  }

  const qorvane::Platform platform = host->platform();
  qorvane::bridge::BridgeLibrary library(platform);
  qorvane::device::DeviceControl device(platform, library);
  qorvane::app::PersistedState state(platform.state);
  std::atomic<bool> present{false};
  const std::string given_config = config_given ? config : "";
  cli::Context ctx{device, state, settings, identities, {}, given_config};
  ctx.selector = device_selector;
  if (!list->parsed()) {
    cli::open_box(ctx, selector, present);
  }
  if (ctx.probe.found()) {
    state.open_state_key();
  }

  cli::Outcome out;
  if (list->parsed()) {
    out = cli::cmd_list(ctx);
  } else if (capabilities->parsed()) {
    out = cli::cmd_capabilities(ctx);
  } else if (status->parsed()) {
    out = cli::cmd_status(ctx);
  } else if (hdcp->parsed()) {
    out = cli::cmd_hdcp(ctx, on_off(hdcp_word));
  } else if (volume->parsed()) {
    out = cli::cmd_volume(ctx, channel_of(volume_channel), volume_step);
  } else if (mute->parsed()) {
    out = cli::cmd_mute(ctx, channel_of(mute_channel), on_off(mute_word));
  } else if (save->parsed()) {
    out = cli::cmd_save(ctx);
  } else if (restore->parsed()) {
    out = cli::cmd_restore(ctx);
  } else if (set_default->parsed()) {
    out = cli::cmd_default(ctx);
  }

  // A record of the transfers that could not be written makes the run a failure: what it
  // was asked to keep is incomplete.
  if (const auto logged = host->wire().finish(); !logged) {
    const std::string what =
        "The wire log could not be written (" + logged.error().describe() + "); it is incomplete.";
    if (out.failure) {
      out.failure->message += " " + what;
    } else {
      out.failure = cli::Failure{"wire_log", what, cli::kExitOther};
    }
  }

  // What the command found goes out first: cleaning up may wait for the box.
  const int exit_code = emit(out, json);
  if (device.abandoned_workers() > 0) {
    // A transfer that never came back still holds a worker thread, and closing the box
    // would wait for it. Everything the command had to do is done and said (the user's
    // values are stored as they are set), so the process ends now.
    host->finish();
    std::_Exit(exit_code);
  }
  device.close();
  host->finish();
  return exit_code;
}
