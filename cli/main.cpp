// qorvane-cli: the command-line front end, for scripts and for people without a desktop.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/box_selection.h"
#include "app/device_identities.h"
#include "app/persisted_state.h"
#include "app/platform_host.h"
#include "app/probe_pass.h"
#include "app/settings_file.h"
#include "app/settings_location.h"
#include "app/settings_warnings.h"
#include "bridge/bridge_library.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/config_add.h"
#include "cli/exit_codes.h"
#include "cli/udev_rules.h"
#include "device/device_control.h"
#include "platform/trace.h"

namespace {

// Prints what a run produced: with --json one object (the format's version, the command,
// "ok", the command's values and on failure the error object), else the lines for people; a
// failure's message goes to standard error. Returns the exit status.
class Printer {
 public:
  Printer(bool json, std::string command) : json_(json), command_(std::move(command)) {}

  int emit(const qorvane::cli::Outcome& out) const {
    if (json_) {
      nlohmann::ordered_json j = {{"schema", qorvane::cli::kJsonSchemaVersion},
                                  {"command", command_.empty() ? nlohmann::ordered_json()
                                                               : nlohmann::ordered_json(command_)},
                                  {"ok", !out.failure.has_value()}};
      for (const auto& [key, value] : out.json.items()) {
        j[key] = value;
      }
      if (out.failure) {
        j["error"] = {{"code", out.failure->code}, {"message", out.failure->message}};
      }
      std::cout << j.dump() << "\n";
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
  int fail(qorvane::cli::Failure failure) const {
    qorvane::cli::Outcome out;
    out.failure = std::move(failure);
    return emit(out);
  }

 private:
  bool json_;
  std::string command_;
};

}  // namespace

int main(int argc, char** argv) {
  namespace cli = qorvane::cli;
  cli::ParsedCommandLine parsed =
      cli::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.request) {
    if (parsed.json) {
      return Printer(true, parsed.command).fail({"usage", parsed.message, parsed.exit_code});
    }
    std::cout << parsed.out << std::flush;
    std::cerr << parsed.err << std::flush;
    return parsed.exit_code;
  }
  const cli::Request& request = *parsed.request;
  const bool json = request.json;
  const std::string& command = request.command;
  const Printer print(json, command);

  qorvane::trace::configure_from_environment();
  if (request.trace) {
    qorvane::trace::set_sink(qorvane::trace::stderr_sink());
  }

  const qorvane::app::SettingsSearch search = qorvane::app::SettingsSearch::for_this_process(
      request.config ? std::optional<std::filesystem::path>(*request.config) : std::nullopt);
  const qorvane::app::SettingsLocation location = qorvane::app::find_settings_file(search);
  // config add makes the --config file when it is missing.
  if (location.given_but_missing() && !request.add_identity) {
    return print.fail(
        {"config_not_found",
         "The settings file " + *request.config + " given with --config does not exist.",
         cli::kExitUsage});
  }
  qorvane::app::Settings settings(location.path_to_read());
  if (const auto read = settings.read_settings_file(); !read) {
    return print.fail({"settings_file",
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

  if (command == "config" && request.add_identity) {
    const std::unique_ptr<qorvane::LockService> locks = qorvane::app::make_session_locks();
    return print.emit(
        cli::cmd_config_add(search, location, settings, *request.add_identity, *locks));
  }
  if (command == "config") {
    cli::Outcome out = cli::cmd_config(location, settings, identities, warnings);
    return print.emit(out);
  }
  // Said once, before anything else the run says.
  for (const auto& w : warnings) {
    std::cerr << "qorvane-cli: warning: " << location.path_to_read().string() << ": " << w.message
              << "\n";
  }

  if (command == "udev-rules") {
    const std::string source = location.file ? location.file->string() : std::string();
    const auto text = cli::udev_rules(identities, source);
    cli::Outcome out;
    out.json["file"] = location.file ? nlohmann::ordered_json(source) : nlohmann::ordered_json();
    out.json["rules"] = text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
    if (text) {
      out.text.push_back(text->substr(0, text->size() - 1));  // without its last line break
    } else {
      const std::string where = "no settings file was found (looked for " + looked_for + ")";
      out.failure = {"not_configured",
                     "No box to write a rule for: " +
                         (location.file ? location.file->string() + " names no box" : where) +
                         ". Name the settings file with --config FILE.",
                     cli::kExitNoBox};
    }
    return print.emit(out);
  }
  if (!location.file) {
    std::cerr << "qorvane-cli: warning: no settings file was found (looked for " << looked_for
              << "); no box is configured.\n";
  }

  auto made = qorvane::app::make_host(
      qorvane::app::HostOptions{request.simulate, request.fresh_box}, identities);
  if (!made) {
    return print.fail({request.simulate.empty() ? "no_backend" : "simulation", made.error().context,
                       request.simulate.empty() ? cli::kExitOther : cli::kExitUsage});
  }
  const std::unique_ptr<qorvane::app::Host> host = std::move(*made);
  if (!request.wire_log.empty()) {
    if (const auto opened = host->wire().open_file(request.wire_log); !opened) {
      return print.fail({"wire_log",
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
  cli::Context ctx{device, state, settings, identities, {}, request.config.value_or("")};
  ctx.settings_file = location.file ? std::optional(location.file->string()) : std::nullopt;
  ctx.looked_for = looked_for;
  ctx.selector = request.device.value_or("");
  ctx.if_permitted = request.if_permitted;
  if (command != "list") {
    cli::open_box(ctx, request.selector, present);
  }
  if (ctx.probe.found()) {
    state.open_box_key(qorvane::app::open_box_values_key(device, ctx.boxes, identities, ctx.probe));
  }

  cli::Outcome out;
  if (command == "list") {
    out = cli::cmd_list(ctx);
  } else if (command == "capabilities") {
    out = cli::cmd_capabilities(ctx);
  } else if (command == "status") {
    out = cli::cmd_status(ctx);
  } else if (command == "hdcp") {
    out = cli::cmd_hdcp(ctx, request.state);
  } else if (command == "volume") {
    out = cli::cmd_volume(ctx, request.channel, request.volume);
  } else if (command == "mute") {
    out = cli::cmd_mute(ctx, request.channel, request.state);
  } else if (command == "save") {
    out = cli::cmd_save(ctx);
  } else if (command == "restore") {
    out = cli::cmd_restore(ctx);
  } else if (command == "default") {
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
  const int exit_code = print.emit(out);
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
