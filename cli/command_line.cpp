#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>
#include <sstream>

#include "app/build_info.h"
#include "cli/command_definitions.h"
#include "cli/exit_codes.h"

namespace qorvane::cli {
namespace {

constexpr std::string_view kProgram = "qorvane-cli";

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const CommandDefinition& c : commands()) {
    names.push_back(c.name);
  }
  return names;
}

std::vector<std::string_view> option_names() {
  std::vector<std::string_view> names;
  for (const OptionDefinition& o : global_options()) {
    names.push_back(o.name);
  }
  return names;
}

const OptionDefinition* find_option(std::string_view name) {
  for (const OptionDefinition& o : global_options()) {
    if (o.name == name) {
      return &o;
    }
  }
  return nullptr;
}

std::string footer() {
  std::string text = "Run 'qorvane-cli help COMMAND' for a command's arguments.\n\nExit status:\n";
  for (const ExitStatusDefinition& e : exit_statuses()) {
    text += "  " + std::to_string(e.code) + "  " + std::string(e.meaning) + "\n";
  }
  text +=
      "With --json, a failure carries an \"error\" object with a stable \"code\" and the "
      "\"message\".";
  return text;
}

ParsedCommandLine usage_error(std::string message) {
  ParsedCommandLine p;
  p.err = std::string(kProgram) + ": " + message + "\n";
  p.exit_code = kExitUsage;
  p.message = std::move(message);
  return p;
}

ParsedCommandLine unknown_command(std::string_view word) {
  std::string message = "'" + std::string(word) + "' is not a command.";
  const std::vector<std::string_view> names = command_names();
  if (const auto near = nearest_word(word, names)) {
    message += " Did you mean '" + std::string(*near) + "'?";
  }
  return usage_error(message + " Run 'qorvane-cli help' for the list of commands.");
}

// The first word that is neither an option nor an option's value: the command, when any.
std::optional<std::string> command_word(const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--") {
      return i + 1 < arguments.size() ? std::optional(arguments[i + 1]) : std::nullopt;
    }
    if (a.size() > 1 && a.front() == '-') {
      const OptionDefinition* o = find_option(a);
      if (o != nullptr && !o->value_name.empty()) {
        ++i;  // its value
      }
      continue;
    }
    return a;
  }
  return std::nullopt;
}

// The first argument that looks like an option and is not one, for "did you mean".
std::optional<std::string> unknown_option(const std::vector<std::string>& arguments) {
  for (const std::string& a : arguments) {
    if (a == "--") {
      break;
    }
    if (a.size() > 2 && a.starts_with("--")) {
      const std::string name = a.substr(0, a.find('='));
      if (find_option(name) == nullptr) {
        return name;
      }
    }
  }
  return std::nullopt;
}

struct Parser {
  CLI::App app{std::string(kProgramSummary), std::string(kProgram)};
  std::map<std::string_view, CLI::App*> subcommands;
  std::map<std::string_view, std::vector<std::string>> positional;
  std::string config;
  std::string device;
  bool version = false;
  Request request;

  Parser() {
    app.footer(footer());
    app.fallthrough();  // global options after the command too
    app.require_subcommand(0, 1);
    for (const OptionDefinition& o : global_options()) {
      const std::string name(o.name);
      const std::string help(o.help);
      if (name == "--help") {
        continue;  // CLI11's own
      }
      if (name == "--version") {
        app.add_flag(name, version, help);
      } else if (name == "--json") {
        app.add_flag(name, request.json, help);
      } else if (name == "--trace") {
        app.add_flag(name, request.trace, help);
      } else if (name == "--fresh-box") {
        app.add_flag(name, request.fresh_box, help);
      } else if (name == "--if-permitted") {
        app.add_flag(name, request.if_permitted, help);
      } else if (name == "--config") {
        app.add_option(name, config, help)->type_name(std::string(o.value_name));
      } else if (name == "--device") {
        app.add_option(name, device, help)->type_name(std::string(o.value_name));
      } else if (name == "--simulate") {
        app.add_option(name, request.simulate, help)->type_name(std::string(o.value_name));
      } else if (name == "--wire-log") {
        app.add_option(name, request.wire_log, help)->type_name(std::string(o.value_name));
      }
    }
    for (const CommandDefinition& c : commands()) {
      CLI::App* sub = app.add_subcommand(std::string(c.name), std::string(c.summary));
      sub->footer((c.details.empty() ? std::string() : std::string(c.details) + "\n\n") +
                  "The options of 'qorvane-cli --help' are taken before or after the command.");
      std::vector<std::string>& values = positional[c.name];
      values.resize(c.arguments.size());
      for (std::size_t i = 0; i < c.arguments.size(); ++i) {
        const ArgumentDefinition& a = c.arguments[i];
        CLI::Option* opt = sub->add_option(std::string(a.name), values[i], std::string(a.help));
        opt->type_name("");
        if (a.required) {
          opt->required();
        }
      }
      subcommands[c.name] = sub;
    }
  }

  std::string help_of(std::string_view command) {
    return subcommands.at(command)->help(std::string(kProgram));
  }
};

// Checks the arguments of the command given and fills the request's typed fields.
std::optional<ParsedCommandLine> check_arguments(Parser& p) {
  Request& r = p.request;
  const std::vector<std::string>& values = p.positional[r.command];
  const auto switch_word = [&](const std::string& word,
                               const char* what) -> std::optional<ParsedCommandLine> {
    if (word.empty()) {
      return std::nullopt;
    }
    r.state = parse_switch(word);
    if (!r.state) {
      return usage_error("'" + word + "' is not a " + what +
                         ": use on or off (or 1/0, true/false, yes/no).");
    }
    return std::nullopt;
  };
  const auto channel_word = [&](const std::string& word) -> std::optional<ParsedCommandLine> {
    const auto channel = device::channel_from_key(word);
    if (!channel) {
      std::string message = "'" + word + "' is not a channel: use headphone, mic or aux.";
      return usage_error(message);
    }
    r.channel = *channel;
    return std::nullopt;
  };
  if (r.command == "hdcp") {
    return switch_word(values[0], "state");
  }
  if (r.command == "config") {
    if (values[0].empty()) {
      return std::nullopt;
    }
    if (values[0] != "add") {
      return usage_error("'" + values[0] + "' is not something config does: use config add " +
                         "VID:PID, or config alone to show the settings.");
    }
    if (values[1].empty()) {
      return usage_error(
          "config add needs the box's identity: VID:PID as lsusb prints it "
          "(2e7a:0c01), or VID_2E7A&PID_0C01.");
    }
    r.add_identity = app::parse_identity_words(values[1]);
    if (!r.add_identity) {
      return usage_error("'" + values[1] +
                         "' is not a box's identity: give VID:PID in hexadecimal as lsusb "
                         "prints it (2e7a:0c01), or VID_2E7A&PID_0C01; neither may be 0.");
    }
    return std::nullopt;
  }
  if (r.command == "mute") {
    if (auto bad = channel_word(values[0])) {
      return bad;
    }
    return switch_word(values[1], "mute state");
  }
  if (r.command == "volume") {
    if (auto bad = channel_word(values[0])) {
      return bad;
    }
    if (values[1].empty()) {
      return std::nullopt;
    }
    r.volume = parse_volume_change(values[1]);
    const int max = device::volume_range(r.channel).max;
    const std::string channel(device::channel_model(r.channel).key);
    const std::string range = "0 to " + std::to_string(max);
    if (!r.volume) {
      return usage_error("'" + values[1] + "' is not a volume step: give a step from " + range +
                         " for " + channel + ", or +N / -N to change it by N.");
    }
    if (!r.volume->relative && r.volume->amount > max) {
      return usage_error("The " + channel + " volume step must be " + range + "; " + values[1] +
                         " is out of range.");
    }
  }
  return std::nullopt;
}

ParsedCommandLine parse_arguments(const std::vector<std::string>& arguments);

}  // namespace

std::string version_text() { return build_info::version_line(kProgram); }

ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed = parse_arguments(arguments);
  if (!parsed.request && parsed.exit_code != 0) {
    const auto end = std::find(arguments.begin(), arguments.end(), "--");
    parsed.json = std::find(arguments.begin(), end, "--json") != end;
    if (const auto command = command_word(arguments); command && find_command(*command)) {
      parsed.command = *command;
    }
  }
  return parsed;
}

namespace {

ParsedCommandLine parse_arguments(const std::vector<std::string>& arguments) {
  Parser p;
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  const std::optional<std::string> command = command_word(arguments);
  try {
    p.app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    ParsedCommandLine done;
    done.out = p.app.help();
    return done;
  } catch (const CLI::CallForAllHelp&) {
    ParsedCommandLine done;
    done.out = p.app.help("", CLI::AppFormatMode::All);
    return done;
  } catch (const CLI::ParseError& e) {
    if (command && find_command(*command) == nullptr) {
      return unknown_command(*command);
    }
    if (const auto option = unknown_option(arguments)) {
      std::string message = "'" + *option + "' is not an option.";
      const std::vector<std::string_view> names = option_names();
      if (const auto near = nearest_word(*option, names)) {
        message += " Did you mean '" + std::string(*near) + "'?";
      }
      return usage_error(message + " Run 'qorvane-cli --help' for usage.");
    }
    return usage_error(std::string(e.what()) + "\nRun 'qorvane-cli help" +
                       (command ? " " + *command : std::string()) + "' for usage.");
  }
  if (p.version) {
    ParsedCommandLine done;
    done.out = version_text() + "\n";
    return done;
  }
  Request& r = p.request;
  for (const auto& [name, sub] : p.subcommands) {
    if (sub->parsed()) {
      r.command = std::string(name);
    }
  }
  if (r.command.empty()) {
    if (command) {
      return unknown_command(*command);
    }
    return usage_error("No command given. Run 'qorvane-cli help' for the list of commands.");
  }
  if (r.command == "help") {
    const std::string& about = p.positional["help"][0];
    ParsedCommandLine done;
    if (about.empty()) {
      done.out = Parser().app.help();  // this one would explain its own help command
    } else if (find_command(about) == nullptr) {
      return unknown_command(about);
    } else {
      done.out = p.help_of(about);
    }
    return done;
  }
  if (p.app.get_option("--config")->count() > 0) {
    r.config = p.config;
  }
  if (p.app.get_option("--device")->count() > 0) {
    r.device = p.device;
    r.selector = app::parse_box_selector(p.device);
    if (!r.selector) {
      return usage_error("--device: '" + p.device +
                         "' names no box: give an index from 'qorvane-cli list', VID:PID in "
                         "hexadecimal (2e7a:0c01), a bus position (1-4.2) or a device node.");
    }
  }
  if (r.if_permitted && r.command != "restore") {
    return usage_error("--if-permitted goes with restore only.");
  }
  if (auto bad = check_arguments(p)) {
    return std::move(*bad);
  }
  ParsedCommandLine run;
  run.request = std::move(r);
  return run;
}

}  // namespace

}  // namespace qorvane::cli
