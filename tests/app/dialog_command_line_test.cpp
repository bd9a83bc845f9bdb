// The dialog programs' one definition of their command line.
#include "app/dialog_command_line.h"

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qorvane::app {
namespace {

// Parses `args` (after the program's name) as the program of `toolkit` does; false when the
// command line is refused or answered (--help, --version).
bool parse(DialogToolkit toolkit, std::vector<const char*> args, DialogOptions& options) {
  const auto cli = dialog_command_line(options, toolkit);
  args.insert(args.begin(), "qorvane");
  try {
    cli->parse(static_cast<int>(args.size()), args.data());
    return true;
  } catch (const CLI::ParseError&) {
    return false;
  }
}

TEST(DialogCommandLine, BothProgramsReadTheSharedOptions) {
  for (const DialogToolkit toolkit : {DialogToolkit::kQt, DialogToolkit::kWin32}) {
    SCOPED_TRACE(toolkit == DialogToolkit::kQt ? "Qt" : "Win32");
    DialogOptions o;
    ASSERT_TRUE(
        parse(toolkit,
              {"--config", "my.cfg", "--simulate", "box.json", "--fresh-box", "--screenshot",
               "shot.png", "--report-state", "state.txt", "--quit-when-shown"},
              o));
    EXPECT_EQ(o.config_path(), std::optional<std::filesystem::path>("my.cfg"));
    EXPECT_EQ(o.host_options().simulate, "box.json");
    EXPECT_TRUE(o.host_options().fresh_box);
    EXPECT_EQ(o.screenshot, "shot.png");
    EXPECT_EQ(o.report_state, "state.txt");
    EXPECT_TRUE(o.quit_when_shown);

    DialogOptions none;
    ASSERT_TRUE(parse(toolkit, {}, none));
    EXPECT_EQ(none.config_path(), std::nullopt);  // the settings file is looked for
    EXPECT_TRUE(none.host_options().simulate.empty());
    EXPECT_FALSE(none.host_options().fresh_box);
  }
}

// What only one program has: the Qt program's simulator panel picture, its --version without
// a display and Qt's own options passed through; the Windows program refuses them all.
TEST(DialogCommandLine, WhatOnlyTheQtProgramTakes) {
  struct Case {
    std::vector<const char*> args;
    bool qt;
    bool win32;
  };
  const Case cases[] = {
      {{"--panel-screenshot", "both.png"}, true, false},
      {{"-platform", "offscreen"}, true, false},
      {{"--no-such-option"}, true, false},
      {{"--simulate"}, false, false},  // a value is needed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    DialogOptions qt;
    DialogOptions win32;
    EXPECT_EQ(parse(DialogToolkit::kQt, c.args, qt), c.qt);
    EXPECT_EQ(parse(DialogToolkit::kWin32, c.args, win32), c.win32);
  }
  DialogOptions qt;
  ASSERT_TRUE(parse(DialogToolkit::kQt, {"--panel-screenshot", "both.png"}, qt));
  EXPECT_EQ(qt.panel_screenshot, "both.png");

  const char* version[] = {"qorvane", "--version"};
  EXPECT_THROW(dialog_command_line(qt, DialogToolkit::kQt)->parse(2, version), CLI::CallForVersion);
  DialogOptions win32;
  EXPECT_THROW(dialog_command_line(win32, DialogToolkit::kWin32)->parse(2, version),
               CLI::ExtrasError);
}

// --help lists what a person uses; the options for tests and measurements stay out of it.
TEST(DialogCommandLine, HelpShowsThePeoplesOptions) {
  for (const DialogToolkit toolkit : {DialogToolkit::kQt, DialogToolkit::kWin32}) {
    DialogOptions options;
    const std::string help = dialog_command_line(options, toolkit)->help();
    for (const char* shown : {"--config", "--simulate", "--fresh-box", "--screenshot",
                              "HDCP and audio control for USB HDMI capture boxes"}) {
      EXPECT_NE(help.find(shown), std::string::npos) << shown << " in\n" << help;
    }
    for (const char* hidden : {"--report-state", "--quit-when-shown", "--panel-screenshot"}) {
      EXPECT_EQ(help.find(hidden), std::string::npos) << hidden << " in\n" << help;
    }
    // The Windows program saves its pictures as BMP files and says so.
    EXPECT_EQ(help.find("(a BMP file)") != std::string::npos, toolkit == DialogToolkit::kWin32);
  }
}

}  // namespace
}  // namespace qorvane::app
