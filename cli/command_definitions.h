#pragma once

#include <span>
#include <string_view>

namespace qorvane::cli {

// What the shell may offer for a value.
enum class Completion {
  kNone,        // free text
  kFile,        // a path
  kSimulation,  // a device type 0 to 6 or a scenario file
  kChoices,     // one of the listed words
  kCommand,     // the name of a command
};

// An option of the whole program. Options are accepted before or after the command.
struct OptionDefinition {
  std::string_view name;        // "--config"
  std::string_view value_name;  // "FILE"; empty for a flag
  std::string_view help;
  Completion completion = Completion::kNone;
};

// A positional argument of a command.
struct ArgumentDefinition {
  std::string_view name;  // "state"
  std::string_view help;
  std::span<const std::string_view>
      choices;  // the words the shell offers (also accepted: see help)
  bool required = false;
  Completion completion = choices.empty() ? Completion::kNone : Completion::kChoices;
};

struct CommandDefinition {
  std::string_view name;
  std::string_view summary;  // one line, for --help, completions and the manual
  std::string_view details;  // a paragraph for `help COMMAND` and the manual; may be empty
  std::span<const ArgumentDefinition> arguments;
};

// The one definition of qorvane-cli's commands and options: the parser, `help`, the manual
// page and the shell completions are all made from it.
std::span<const OptionDefinition> global_options();
std::span<const CommandDefinition> commands();
const CommandDefinition* find_command(std::string_view name);

// The program's one-line description and its exit statuses, for --help and the manual.
inline constexpr std::string_view kProgramSummary =
    "HDCP and audio control for USB HDMI capture boxes.";

struct ExitStatusDefinition {
  int code;
  std::string_view meaning;
};
std::span<const ExitStatusDefinition> exit_statuses();

}  // namespace qorvane::cli
