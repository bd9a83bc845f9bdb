/*
 * Defines the command line of both dialog programs in one place. The toolkit argument decides
 * which options exist and how some help texts read; parsing is left to the caller. The parsed
 * values land in DialogOptions, whose config_path and host_options then hand them on in the form
 * that start-up takes.
 */
#include "app/dialog_command_line.h"

#include <CLI/CLI.hpp>

#include "app/build_info.h"
#include "app/simulator_guide.h"

namespace qorvane::app {

std::optional<std::filesystem::path> DialogOptions::config_path() const {
  // An empty string stands for no --config and must become nullopt, because an engaged path would
  // count as a file the user named.
  return config.empty() ? std::nullopt : std::optional<std::filesystem::path>(config);
}

std::unique_ptr<CLI::App> dialog_command_line(DialogOptions& options, DialogToolkit toolkit) {
  const bool qt = toolkit == DialogToolkit::kQt;
  auto cli = std::make_unique<CLI::App>(
      "Qorvane: HDCP and audio control for USB HDMI capture boxes.", "qorvane");
  // CLI11 keeps a reference to the bound field and writes it during the parse, so an option that
  // is not given leaves the default from DialogOptions.
  cli->add_option("--config", options.config,
                  "settings file naming the boxes to look for (default: the first found of the "
                  "places 'qorvane-cli config' lists)");
  cli->add_option("--simulate", options.simulate,
                  std::string("run on simulated boxes: a device type 0 to 6, or a JSON "
                              "scenario file (see ") +
                      kSimulatorGuide + ")");
  cli->add_flag("--fresh-box", options.fresh_box,
                "with --simulate: start from a box in its factory state");
  cli->add_option("--screenshot", options.screenshot,
                  qt ? "save a picture of the dialog to FILE and quit"
                     : "save a picture of the dialog to FILE (a BMP file) and quit");
  // For the documentation and for tests that drive the real program; not shown in --help.
  if (qt) {
    // Registered for Qt only, so the other program refuses it as an unknown option. The empty
    // group name is what hides an option from --help.
    cli->add_option("--panel-screenshot", options.panel_screenshot,
                    "with --simulate: save a picture of the dialog and the simulator panel to "
                    "FILE and quit")
        ->group("");
  }
  cli->add_option("--report-state", options.report_state,
                  "keep FILE up to date with the caption, a few controls' states and where the "
                  "controls to click are")
      ->group("");
  cli->add_flag("--quit-when-shown", options.quit_when_shown,
                qt ? "print when the dialog first painted itself on screen, then quit (for "
                     "start-up measurements)"
                   : "quit as soon as the dialog is on screen (for start-up measurements)")
      ->group("");
  // Without allow_extras CLI11 ends the parse with an error on arguments it does not know, which
  // would stop Qt's options before Qt sees them.
  if (qt) {
    // Answered before the toolkit starts, so without a display.
    cli->set_version_flag("--version", build_info::version_line("qorvane"));
    cli->allow_extras();  // Qt's own options (-platform, ...) pass through
  }
  return cli;
}

}  // namespace qorvane::app
