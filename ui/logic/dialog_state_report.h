#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "ui/logic/dialog_view.h"

// What an outside test needs to drive the dialog's windows and follow the dialog
// (--report-state): one "key=value" a line, the same keys from both dialog programs.
namespace qorvane::ui {

// Where a control is in its window, for a click: "x y width height".
struct ReportRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct DialogStateReport {
  std::string caption;
  bool hdcp_enabled = false;
  bool hdcp_checked = false;
  bool headphone_icon_enabled = false;
  // Each channel's slider position and mute check box, in channel order.
  std::array<int, 3> volumes{};
  std::array<bool, 3> mute_checked{};
  std::optional<ReportRect> hdcp_rect;  // nullopt: the control is missing (an empty value)
  std::optional<ReportRect> save_rect;
  // The simulator panel, once it is shown: its first box's controls.
  struct Panel {
    std::optional<ReportRect> plug_rect;
    std::optional<ReportRect> headset_rect;
  };
  std::optional<Panel> panel;
  std::optional<int> box_hdcp;  // the first simulated box's own HDCP value, where reported
};

// The dialog's own part of the report, read from its view; the places of the controls, the
// panel and the box are the toolkit's to add.
DialogStateReport stateReportOf(const DialogView& view);

// The report's text, its lines in a fixed order; a panel or box value that is absent gives no
// line.
std::string stateReportText(const DialogStateReport& report);

// The report's file, replaced whole (readers never see half of one) whenever the report
// changes.
class StateReportFile {
 public:
  explicit StateReportFile(std::filesystem::path path) : path_(std::move(path)) {}

  // Writes `report` unless the file already holds it; a write that fails is tried again at
  // the next call.
  void update(const DialogStateReport& report);

 private:
  std::filesystem::path path_;
  std::string written_;
};

}  // namespace qorvane::ui
