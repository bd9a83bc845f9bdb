#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/box_selection.h"
#include "app/device_identities.h"
#include "cli/argument_words.h"
#include "cli/commands.h"

namespace qorvane::cli {

// One run's command and options, checked against the command definitions.
struct Request {
  std::string command;
  std::optional<std::string> config;         // --config, when given
  std::optional<std::string> device;         // --device, when given
  std::optional<app::BoxSelector> selector;  // what --device names
  std::string simulate;
  std::string wire_log;
  bool json = false;
  bool trace = false;
  bool fresh_box = false;
  bool if_permitted = false;  // restore only: a box this user may not open is not a failure

  // The command's arguments, checked: the channel word of volume and mute, the on/off state
  // of hdcp and mute, the step or change of volume.
  device::AudioChannel channel = device::AudioChannel::kHeadphone;
  std::optional<bool> state;
  std::optional<VolumeChange> volume;
  // config add: the identity to add.
  std::optional<app::DeviceIdentity> add_identity;
};

// What the command line asked for: a command to run, or the run ends here, printing `out`
// to standard output and `err` to standard error (help, version, usage errors).
struct ParsedCommandLine {
  std::optional<Request> request;
  std::string out;
  std::string err;
  int exit_code = 0;
  // For a usage error: what was wrong (the text of `err` without the program's name), the
  // command when one was recognised, and whether --json was asked for, so that scripts get
  // the error as JSON too.
  std::string message;
  std::string command;
  bool json = false;
};

ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments);

// "qorvane-cli 0.1.0 (git 3ee8995abcde)".
std::string version_text();

}  // namespace qorvane::cli
