#include "cli/command_definitions.h"

#include <array>

namespace qorvane::cli {
namespace {

constexpr std::array<std::string_view, 2> kOnOff = {"on", "off"};
constexpr std::array<std::string_view, 3> kChannels = {"headphone", "mic", "aux"};
constexpr std::array<std::string_view, 0> kNoChoices = {};

constexpr std::array kOptions = {
    OptionDefinition{"--config", "FILE",
                     "the settings file naming the boxes to look for (default: the first of "
                     "./setting.cfg, $XDG_CONFIG_HOME/qorvane/setting.cfg, each "
                     "$XDG_CONFIG_DIRS/qorvane/setting.cfg and the installed sample; see the "
                     "config command)",
                     Completion::kFile},
    OptionDefinition{"--device", "BOX",
                     "the box to work on when several are connected: its index in the list "
                     "command's output, its identity VID:PID (the first box of it), its bus "
                     "position (such as 1-4.2) or one of its device nodes (such as "
                     "/dev/hidraw3); default: the first box, as the dialog finds it",
                     Completion::kNone},
    OptionDefinition{"--simulate", "BOX",
                     "run on simulated boxes: a device type 0 to 6, or a JSON scenario file",
                     Completion::kSimulation},
    OptionDefinition{"--fresh-box", "",
                     "with --simulate: start from a box in its factory state instead of the one "
                     "earlier runs left behind"},
    OptionDefinition{"--wire-log", "FILE", "append every device transfer to FILE as JSON Lines",
                     Completion::kFile},
    OptionDefinition{"--if-permitted", "",
                     "with restore: a box this user may not open is left to the user at the "
                     "seat, with one line on standard error and exit status 0 (for the unit "
                     "that restores a box when it is plugged in, which runs in every logged-in "
                     "user's session)"},
    OptionDefinition{"--json", "",
                     "print one JSON object per run: \"ok\", and on failure an \"error\" object "
                     "with a stable \"code\""},
    OptionDefinition{"--trace", "", "print the device layer's trace texts to standard error"},
    OptionDefinition{"--version", "", "print the version and the git revision, and exit"},
    OptionDefinition{"--help", "", "print the usage, and exit"},
};

constexpr std::array kHdcpArguments = {
    ArgumentDefinition{"state",
                       "on or off (also 1/0, true/false, yes/no, in any case); without it, the "
                       "current setting is read",
                       kOnOff},
};
constexpr std::array kVolumeArguments = {
    ArgumentDefinition{"channel", "headphone, mic or aux", kChannels, true},
    ArgumentDefinition{"step",
                       "the new step (headphone 0-27, mic 0-14, aux 0-6), or +N / -N to change "
                       "the current step by N, kept within the channel's range; without it, the "
                       "current step is read",
                       kNoChoices},
};
constexpr std::array kMuteArguments = {
    ArgumentDefinition{"channel", "headphone, mic or aux", kChannels, true},
    ArgumentDefinition{"state",
                       "on (muted) or off (also 1/0, true/false, yes/no, in any case); without "
                       "it, the current state is read",
                       kOnOff},
};
constexpr std::array<std::string_view, 1> kConfigActions = {"add"};
constexpr std::array kConfigArguments = {
    ArgumentDefinition{"action",
                       "add: add the box's identity to your settings file; without it, the "
                       "settings in use are shown",
                       kConfigActions},
    ArgumentDefinition{"identity",
                       "with add: the box's VID:PID in hexadecimal as lsusb prints it "
                       "(2e7a:0c01), also 0x2e7a:0x0c01 or VID_2E7A&PID_0C01, in any case",
                       kNoChoices},
};
constexpr std::array kHelpArguments = {
    ArgumentDefinition{"command", "the command to explain", kNoChoices, false,
                       Completion::kCommand},
};

constexpr std::array kCommands = {
    CommandDefinition{"list",
                      "every connected box of the configured identities",
                      "Lists each connected box with its index, identity, device type, product "
                      "name, serial number, bus position and device nodes, then the configured "
                      "identities. The index, identity, bus position or a node selects the box "
                      "with --device.",
                      {}},
    CommandDefinition{"status",
                      "device type, model code, HDCP, volumes, mutes and jacks",
                      "Reads everything the box's device type can tell. A value the box could "
                      "not be asked shows as unknown (null in JSON), and the run fails.",
                      {}},
    CommandDefinition{"capabilities",
                      "what the box's device type supports",
                      "HDCP reads and writes, the save command, which audio channels have a "
                      "volume and a mute and their ranges, and which jacks can be read.",
                      {}},
    CommandDefinition{"hdcp", "read the HDCP key setting, or switch it and store it",
                      "Switching also stores the choice for the next restore, whatever the box "
                      "answered. The value printed is the one read back from the box.",
                      kHdcpArguments},
    CommandDefinition{"volume", "read a volume step, or set and store it",
                      "Setting also stores the step for the next restore. The value printed is "
                      "the one read back from the box.",
                      kVolumeArguments},
    CommandDefinition{"mute", "read a mute state, or set and store it",
                      "Setting also stores the state for the next restore. The value printed is "
                      "the one read back from the box.",
                      kMuteArguments},
    CommandDefinition{"save",
                      "make the box store its settings (HID-only box)",
                      "Only the HID-only box (device type 6) has a save command; the others "
                      "keep their settings by themselves.",
                      {}},
    CommandDefinition{"restore",
                      "write the stored settings to the box, as at start-up",
                      "Sends the stored HDCP choice, volumes and mutes to the box, as the dialog "
                      "does when it starts or when a box is plugged in.",
                      {}},
    CommandDefinition{"default",
                      "\"Set as default\": apply Enable_HDCP_KEY of the settings file to the box",
                      "",
                      {}},
    CommandDefinition{"config",
                      "which settings file is used, its boxes, its HDCP default and what in it "
                      "is ignored; config add VID:PID adds a box",
                      "Touches no box. 'config add VID:PID' adds the identity to your own "
                      "settings file (the --config file, else "
                      "$XDG_CONFIG_HOME/qorvane/setting.cfg) as the next DevDrvID line and "
                      "raises DevIDNum, keeping every other line as it is. A missing file is "
                      "made; when another file was in use (such as /etc/xdg/qorvane/setting.cfg) "
                      "the new one starts with its boxes and HDCP default, so they keep working. "
                      "An identity already configured is refused with exit status 2, a file "
                      "that already names 20 identities with 4; nothing is changed then.",
                      kConfigArguments},
    CommandDefinition{"udev-rules",
                      "print udev rules that let the logged-in user reach the configured boxes",
                      "The rules name the settings file they were made from. Install them as "
                      "/etc/udev/rules.d/70-qorvane.rules.",
                      {}},
    CommandDefinition{"help", "explain a command, or the whole program", "", kHelpArguments},
};

constexpr std::array kExitStatuses = {
    ExitStatusDefinition{0,
                         "done (with --if-permitted, also a restore left undone because this "
                         "user may not open the box)"},
    ExitStatusDefinition{1,
                         "the box did not take or answer the command (refused, timed out, busy, "
                         "unplugged during it, or not a command its device type takes)"},
    ExitStatusDefinition{2,
                         "usage error (also config add of an identity that is already "
                         "configured: nothing is changed)"},
    ExitStatusDefinition{3, "no configured box (or not the one asked for) is connected"},
    ExitStatusDefinition{4,
                         "any other failure (a box this user may not open, a box that is "
                         "plugged in but not recognised, a file that cannot be used or, with "
                         "config add, takes no more identities)"},
    ExitStatusDefinition{5,
                         "the box took the value, but it could not be stored for the next "
                         "restore"},
};

}  // namespace

std::span<const OptionDefinition> global_options() { return kOptions; }
std::span<const CommandDefinition> commands() { return kCommands; }
std::span<const ExitStatusDefinition> exit_statuses() { return kExitStatuses; }

const CommandDefinition* find_command(std::string_view name) {
  for (const CommandDefinition& c : kCommands) {
    if (c.name == name) {
      return &c;
    }
  }
  return nullptr;
}

}  // namespace qorvane::cli
