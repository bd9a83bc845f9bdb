#include "cli/reference_pages.h"

#include <vector>

#include "cli/command_definitions.h"

namespace qorvane::cli {
namespace {

constexpr std::string_view kSimulationChoices = "0 1 2 3 4 5 6";

// Text for a troff line: backslashes and a leading control character are made literal.
std::string troff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) {
    out.insert(0, "\\&");
  }
  return out;
}

std::string join(const std::vector<std::string>& words, std::string_view separator) {
  std::string out;
  for (const std::string& w : words) {
    out += (out.empty() ? "" : std::string(separator)) + w;
  }
  return out;
}

std::vector<std::string> command_words() {
  std::vector<std::string> words;
  for (const CommandDefinition& c : commands()) {
    words.emplace_back(c.name);
  }
  return words;
}

std::vector<std::string> option_words(bool with_value) {
  std::vector<std::string> words;
  for (const OptionDefinition& o : global_options()) {
    if (o.value_name.empty() != with_value) {
      words.emplace_back(o.name);
    }
  }
  return words;
}

std::vector<std::string> choice_words(const ArgumentDefinition& a) {
  if (a.completion == Completion::kCommand) {
    return command_words();
  }
  std::vector<std::string> words;
  for (const std::string_view w : a.choices) {
    words.emplace_back(w);
  }
  return words;
}

// Inside single quotes of a POSIX shell.
std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

// A description inside one of zsh's _arguments or _describe items (itself single-quoted).
std::string zsh_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ':' || c == '[' || c == ']' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

std::string usage_of(const CommandDefinition& c) {
  std::string usage = "\\fB" + troff(c.name) + "\\fR";
  for (const ArgumentDefinition& a : c.arguments) {
    usage += a.required ? " \\fI" + troff(a.name) + "\\fR" : " [\\fI" + troff(a.name) + "\\fR]";
  }
  return usage;
}

}  // namespace

std::string manual_page(std::string_view version, std::string_view date) {
  std::string m;
  m += ".\\\" Generated from qorvane-cli's command definitions; do not edit.\n";
  m += ".TH QORVANE\\-CLI 1 \"" + std::string(date) + "\" \"qorvane " + std::string(version) +
       "\" \"User Commands\"\n";
  std::string_view summary = kProgramSummary;
  summary.remove_suffix(summary.ends_with('.') ? 1 : 0);
  m += ".SH NAME\nqorvane\\-cli \\- " + troff(summary) + "\n";
  m += ".SH SYNOPSIS\n.B qorvane\\-cli\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR]\n";
  m += ".SH DESCRIPTION\n"
       "\\fBqorvane\\-cli\\fR switches the HDMI receiver's HDCP support of a USB HDMI capture "
       "box on or off, reads and sets its headphone, microphone and auxiliary volumes and "
       "mutes, and makes the box store its settings. What the user sets is kept per user and "
       "written to the box again by \\fBrestore\\fR (the dialog, \\fBqorvane\\fR(1), does the same "
       "when it starts or a box is plugged in).\n"
       ".PP\nThe boxes to look for are named in the settings file, \\fIsetting.cfg\\fR (see "
       "\\fBFILES\\fR). Options are taken before or after the command. Each run works on one box: "
       "the first connected box, as the dialog finds it, unless \\fB\\-\\-device\\fR names "
       "another.\n";
  m += ".SH QUICK START\n"
       "For a box that is not configured yet:\n"
       ".IP 1. 4\n"
       "Find it with \\fBlsusb\\fR: its line shows \\fBID 2e7a:0c01\\fR, the box's identity "
       "(vendor and product, VID:PID).\n"
       ".IP 2. 4\n"
       "Add the identity: \\fBqorvane\\-cli config add 2e7a:0c01\\fR, or write the lines "
       "\\fB\\%DevIDNum=1\\fR and \\fB\\%DevDrvID0=USB\\eVID_2E7A&PID_0C01\\fR into "
       "\\fI\\%~/.config/qorvane/setting.cfg\\fR.\n"
       ".IP 3. 4\n"
       "Install the udev rules, which let the user at the seat open the box and have it restored "
       "when it is plugged in: "
       "\\fBqorvane\\-cli udev\\-rules | sudo tee /etc/udev/rules.d/70\\-qorvane.rules\\fR, then "
       "\\fBsudo udevadm control \\-\\-reload && sudo udevadm trigger\\fR.\n"
       ".IP 4. 4\n"
       "Plug the box in again and run \\fBqorvane\\-cli status\\fR. \\fBqorvane\\-cli list\\fR "
       "shows each connected box with its device type (\\fBtype 5\\fR); \\fBcapabilities\\fR "
       "tells what that type takes.\n"
       ".PP\n"
       "What the user sets (in the dialog, or with \\fBhdcp\\fR, \\fBvolume\\fR and "
       "\\fBmute\\fR) is kept for that box: each box keeps its own values, found by its serial "
       "number, or by its identity and bus position when it has none, under "
       "\\fI$XDG_STATE_HOME/qorvane/\\fR (by default \\fI~/.local/state/qorvane/\\fR). When "
       "the box is plugged in, and for the boxes already plugged in at login, the user unit "
       "\\fBqorvane\\-restore@.service\\fR runs \\fBrestore\\fR for it: only the values the "
       "user chose are written, the others stay as the box has them.\n";
  m += ".SH COMMANDS\n";
  for (const CommandDefinition& c : commands()) {
    m += ".TP\n" + usage_of(c) + "\n" + troff(c.summary) + ".";
    if (!c.details.empty()) {
      m += " " + troff(c.details);
    }
    m += "\n";
    for (const ArgumentDefinition& a : c.arguments) {
      m += ".RS\n.TP\n\\fI" + troff(a.name) + "\\fR\n" + troff(a.help) + ".\n.RE\n";
    }
  }
  m += ".SH OPTIONS\n";
  for (const OptionDefinition& o : global_options()) {
    m += ".TP\n\\fB" + troff(o.name) + "\\fR";
    if (!o.value_name.empty()) {
      m += " \\fI" + troff(o.value_name) + "\\fR";
    }
    m += "\n" + troff(o.help) + ".\n";
  }
  m += ".SH JSON OUTPUT\n"
       "With \\fB\\-\\-json\\fR each run prints one JSON object on standard output: "
       "\\fB\"schema\"\\fR (the version of the format), \\fB\"command\"\\fR, \\fB\"ok\"\\fR, the "
       "command's values and, when \\fB\"ok\"\\fR is false, an \\fB\"error\"\\fR object with a "
       "stable \\fB\"code\"\\fR and the \\fB\"message\"\\fR. The format is described in "
       "\\fIjson.md\\fR and, as a JSON Schema, in \\fIqorvane\\-cli.schema.json\\fR, both "
       "installed with the documentation (\\fI/usr/share/doc/qorvane/\\fR from the package).\n";
  m += ".SH EXIT STATUS\n";
  for (const ExitStatusDefinition& e : exit_statuses()) {
    m += ".TP\n.B " + std::to_string(e.code) + "\n" + troff(e.meaning) + ".\n";
  }
  m += ".SH FILES\n"
       ".TP\n.I setting.cfg\n"
       "The settings file: the first of \\fB\\-\\-config\\fR \\fIFILE\\fR, "
       "\\fI./setting.cfg\\fR, \\fI$XDG_CONFIG_HOME/qorvane/setting.cfg\\fR (by default "
       "\\fI~/.config/qorvane/\\fR), each \\fI$XDG_CONFIG_DIRS/qorvane/setting.cfg\\fR (by "
       "default \\fI/etc/xdg/qorvane/\\fR) and the installed sample. "
       "\\fBqorvane\\-cli config\\fR tells which one is used and which of its lines are "
       "ignored.\n"
       ".TP\n.I $XDG_STATE_HOME/qorvane/\n"
       "The user's stored values (HDCP choice, volumes, mutes), one file per box (by default "
       "\\fI~/.local/state/qorvane/\\fR), named by the box's serial number, else its bus "
       "position; \\fBstatus\\fR names the one that applies. A restore writes only these "
       "values; a value never stored is left as the box holds it.\n"
       ".TP\n.I $XDG_RUNTIME_DIR/qorvane/\n"
       "The locks that let several programs share a box, and the simulated boxes of "
       "\\fB\\-\\-simulate\\fR with their own stored values.\n";
  m += ".SH ENVIRONMENT\n"
       ".TP\n.B QORVANE_TRACE\n"
       "When set to 1, the device layer's trace texts go to standard error, as with "
       "\\fB\\-\\-trace\\fR.\n"
       ".TP\n.BR XDG_CONFIG_HOME \", \" XDG_CONFIG_DIRS \", \" XDG_RUNTIME_DIR\n"
       "Where the files above are looked for.\n";
  m += ".SH EXAMPLES\n"
       ".TP\n.B qorvane\\-cli hdcp off\n"
       "Switch HDCP off on the first box and keep the choice.\n"
       ".TP\n.B qorvane\\-cli list\n"
       "Show the connected boxes; then, for example, "
       "\\fBqorvane\\-cli \\-\\-device 1 status\\fR.\n"
       ".TP\n.B qorvane\\-cli volume mic +1\n"
       "One step louder, never beyond the channel's range.\n"
       ".TP\n.B qorvane\\-cli \\-\\-simulate 6 status \\-\\-json\n"
       "Try everything on a simulated box of device type 6.\n"
       ".TP\n.B qorvane\\-cli udev\\-rules | sudo tee /etc/udev/rules.d/70\\-qorvane.rules\n"
       "Let the user at the seat reach the configured boxes.\n";
  m += ".SH SEE ALSO\n.BR qorvane (1)\n";
  return m;
}

std::string bash_completion() {
  std::string b;
  b += "# bash completion for qorvane-cli. Generated from its command definitions.\n";
  b += "_qorvane_cli() {\n";
  b += "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n";
  b += "  local commands=" + single_quoted(join(command_words(), " ")) + "\n";
  std::vector<std::string> all = option_words(false);
  for (const std::string& o : option_words(true)) {
    all.push_back(o);
  }
  b += "  local options=" + single_quoted(join(all, " ")) + "\n";
  b += "  case $prev in\n";
  for (const OptionDefinition& o : global_options()) {
    if (o.value_name.empty()) {
      continue;
    }
    b += "    " + std::string(o.name) + ")\n";
    switch (o.completion) {
      case Completion::kFile:
        b += "      COMPREPLY=($(compgen -f -- \"$cur\")); compopt -o filenames 2>/dev/null\n";
        break;
      case Completion::kSimulation:
        b += "      COMPREPLY=($(compgen -W '" + std::string(kSimulationChoices) +
             "' -- \"$cur\") $(compgen -f -- \"$cur\")); compopt -o filenames 2>/dev/null\n";
        break;
      default:
        b += "      COMPREPLY=()\n";
    }
    b += "      return ;;\n";
  }
  b += "  esac\n";
  b += "  if [[ $cur == -* ]]; then\n"
       "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
       "    return\n"
       "  fi\n";
  b += "  # The command is the first word that is neither an option nor an option's value.\n";
  b += "  local i command= argument=0\n"
       "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
       "    case ${COMP_WORDS[i]} in\n"
       "      " +
       join(option_words(true), "|") +
       ") ((i++)) ;;\n"
       "      -*) ;;\n"
       "      *) if [[ -z $command ]]; then command=${COMP_WORDS[i]}; else ((argument++)); fi ;;\n"
       "    esac\n"
       "  done\n";
  b += "  if [[ -z $command ]]; then\n"
       "    COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
       "    return\n"
       "  fi\n";
  b += "  local words=\n";
  b += "  case $command:$argument in\n";
  for (const CommandDefinition& c : commands()) {
    for (std::size_t i = 0; i < c.arguments.size(); ++i) {
      const std::vector<std::string> words = choice_words(c.arguments[i]);
      if (!words.empty()) {
        b += "    " + std::string(c.name) + ":" + std::to_string(i) +
             ") words=" + single_quoted(join(words, " ")) + " ;;\n";
      }
    }
  }
  b += "  esac\n";
  b += "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n";
  b += "}\n";
  b += "complete -F _qorvane_cli qorvane-cli\n";
  return b;
}

std::string zsh_completion() {
  std::string z;
  z += "#compdef qorvane-cli\n";
  z += "# zsh completion for qorvane-cli. Generated from its command definitions.\n\n";
  std::string options;
  for (const OptionDefinition& o : global_options()) {
    std::string item = std::string(o.name) + "[" + zsh_text(o.help) + "]";
    if (!o.value_name.empty()) {
      item += ":" + zsh_text(o.value_name) + ":";
      switch (o.completion) {
        case Completion::kFile:
          item += "_files";
          break;
        case Completion::kSimulation:
          item += "{_alternative \"types:device type:(" + std::string(kSimulationChoices) +
                  ")\" \"files:scenario file:_files\"}";
          break;
        default:
          item += " ";
      }
    }
    options += "    " + single_quoted(item) + " \\\n";
  }
  z += "_qorvane_cli() {\n";
  z += "  local curcontext=$curcontext state line ret=1\n";
  z += "  local -a commands options\n";
  z += "  options=(\n" + options + "  )\n";
  z += "  commands=(\n";
  for (const CommandDefinition& c : commands()) {
    z += "    " + single_quoted(std::string(c.name) + ":" + zsh_text(c.summary)) + "\n";
  }
  z += "  )\n";
  z += "  _arguments -C $options '1:command:->command' '*::argument:->argument' && ret=0\n";
  z += "  case $state in\n";
  z += "    command) _describe -t commands 'qorvane-cli command' commands && ret=0 ;;\n";
  z += "    argument)\n";
  z += "      case $words[1] in\n";
  for (const CommandDefinition& c : commands()) {
    z += "        " + std::string(c.name) + ") _arguments $options";
    for (std::size_t i = 0; i < c.arguments.size(); ++i) {
      const ArgumentDefinition& a = c.arguments[i];
      const std::vector<std::string> words = choice_words(a);
      std::string item = std::to_string(i + 1) + ":" + zsh_text(a.name) + ":";
      item += words.empty() ? " " : "(" + join(words, " ") + ")";
      z += " " + single_quoted(item);
    }
    z += " && ret=0 ;;\n";
  }
  z += "      esac ;;\n";
  z += "  esac\n";
  z += "  return ret\n";
  z += "}\n\n";
  z += "_qorvane_cli \"$@\"\n";
  return z;
}

std::string fish_completion() {
  std::string f;
  f += "# fish completion for qorvane-cli. Generated from its command definitions.\n\n";
  f += "# True when the command line so far has COMMAND followed by INDEX arguments (the\n"
       "# command is the first word that is neither an option nor an option's value).\n";
  f += "function __qorvane_cli_at --argument-names command index\n"
       "    set -l words (commandline -opc)\n"
       "    set -e words[1]\n"
       "    set -l found\n"
       "    set -l count 0\n"
       "    set -l skip 0\n"
       "    for w in $words\n"
       "        if test $skip -eq 1\n"
       "            set skip 0\n"
       "            continue\n"
       "        end\n"
       "        switch $w\n"
       "            case " +
       join(option_words(true), " ") +
       "\n"
       "                set skip 1\n"
       "            case '-*'\n"
       "            case '*'\n"
       "                if test -z \"$found\"\n"
       "                    set found $w\n"
       "                else\n"
       "                    set count (math $count + 1)\n"
       "                end\n"
       "        end\n"
       "    end\n"
       "    test \"$found\" = \"$command\" -a \"$count\" = \"$index\"\n"
       "end\n\n";
  f += "complete -c qorvane-cli -f\n";
  for (const CommandDefinition& c : commands()) {
    f += "complete -c qorvane-cli -n '__qorvane_cli_at \"\" 0' -a " + std::string(c.name) + " -d " +
         single_quoted(c.summary) + "\n";
  }
  for (const OptionDefinition& o : global_options()) {
    f += "complete -c qorvane-cli -l " + std::string(o.name.substr(2));
    if (!o.value_name.empty()) {
      f += " -r";
      if (o.completion == Completion::kFile) {
        f += " -F";
      } else if (o.completion == Completion::kSimulation) {
        f += " -F -a " + single_quoted(kSimulationChoices);
      }
    }
    f += " -d " + single_quoted(o.help) + "\n";
  }
  for (const CommandDefinition& c : commands()) {
    for (std::size_t i = 0; i < c.arguments.size(); ++i) {
      const std::vector<std::string> words = choice_words(c.arguments[i]);
      if (words.empty()) {
        continue;
      }
      f += "complete -c qorvane-cli -n '__qorvane_cli_at " + std::string(c.name) + " " +
           std::to_string(i) + "' -a " + single_quoted(join(words, " ")) + " -d " +
           single_quoted(c.arguments[i].name) + "\n";
    }
  }
  return f;
}

}  // namespace qorvane::cli
