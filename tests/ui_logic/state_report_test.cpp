// The dialog's state report (--report-state), which the tests driving either real program read.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/ui_logic/recording_view.h"
#include "ui/logic/dialog_ids.h"
#include "ui/logic/dialog_state_report.h"

namespace qorvane::ui {
namespace {

namespace fs = std::filesystem;

TEST(StateReport, KeysAndLinesAsTheDrivingTestsReadThem) {
  testing::RecordingView view;
  view.setControlText(item::kCaption, "Qorvane HDMI");
  view.setChecked(item::kHdcpCheck, true);
  view.enableControl(item::kHeadphoneIcon, false);
  view.setSliderPosition(item::kMicSlider, 7);
  view.setChecked(item::kAuxMute, true);
  DialogStateReport report = stateReportOf(view);
  report.hdcp_rect = ReportRect{180, 98, 300, 20};
  const std::string dialog =
      "caption=Qorvane HDMI\n"
      "hdcp_enabled=1\n"
      "hdcp_checked=1\n"
      "headphone_icon_enabled=0\n"
      "volume_headphone=0\n"
      "muted_headphone=0\n"
      "volume_mic=7\n"
      "muted_mic=0\n"
      "volume_aux=0\n"
      "muted_aux=1\n"
      "hdcp_rect=180 98 300 20\n"
      "save_rect=\n";  // a control that is not there has an empty place
  EXPECT_EQ(stateReportText(report), dialog);

  // The Qt program adds the simulator panel's controls once it shows the panel.
  DialogStateReport with_panel = report;
  with_panel.panel = DialogStateReport::Panel{ReportRect{10, 20, 30, 40}, std::nullopt};
  EXPECT_EQ(stateReportText(with_panel),
            dialog + "panel_plug_rect=10 20 30 40\npanel_headset_rect=\n");

  // The Windows program adds the simulated box's own HDCP value.
  DialogStateReport with_box = report;
  with_box.box_hdcp = 0;
  EXPECT_EQ(stateReportText(with_box), dialog + "box_hdcp=0\n");
}

class StateReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string onDisk() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  const fs::path dir_ =
      fs::temp_directory_path() /
      ("qorvane_state_report_" +
       std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  const fs::path path_ = dir_ / "state.txt";
};

// A report the file could not take is written at the next chance, even when it has not
// changed meanwhile; one the file already holds is not written again.
TEST_F(StateReportFileTest, AFailedWriteIsTriedAgain) {
  DialogStateReport report;
  report.caption = "first";
  fs::create_directory(path_);  // something in the way
  StateReportFile file(path_);
  file.update(report);
  ASSERT_TRUE(fs::is_directory(path_));

  fs::remove(path_);
  file.update(report);
  EXPECT_EQ(onDisk(), stateReportText(report));

  std::ofstream(path_, std::ios::binary) << "changed by hand";
  file.update(report);
  EXPECT_EQ(onDisk(), "changed by hand");
  report.caption = "second";
  file.update(report);
  EXPECT_EQ(onDisk(), stateReportText(report));
}

}  // namespace
}  // namespace qorvane::ui
