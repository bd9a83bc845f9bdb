#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/platform_host.h"

namespace CLI {
class App;
}

namespace qorvane::app {

// The two dialog programs: the Qt one (with the simulator panel, pictures in any format Qt
// writes, Qt's own options passed through) and the Windows one (BMP pictures).
enum class DialogToolkit { kQt, kWin32 };

// What the dialog programs' command line says.
struct DialogOptions {
  std::string config;  // empty: the first settings file found
  std::string simulate;
  bool fresh_box = false;
  std::string screenshot;        // save a picture of the dialog and quit
  std::string panel_screenshot;  // Qt: the dialog and the simulator panel
  std::string report_state;      // keep the dialog's state report in this file
  bool quit_when_shown = false;

  // --config as DialogStartup::start takes it.
  std::optional<std::filesystem::path> config_path() const;
  HostOptions host_options() const { return HostOptions{simulate, fresh_box}; }
};

// The dialog program's command line, with every option bound to `options` (which must outlive
// it): the one definition of the options and their help texts for both programs. Parse it
// with CLI11 as usual; what it refuses or answers itself (--help) ends the program.
std::unique_ptr<CLI::App> dialog_command_line(DialogOptions& options, DialogToolkit toolkit);

}  // namespace qorvane::app
